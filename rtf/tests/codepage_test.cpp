// The library's character-set and family tables and HrConvertCodePage.
#include <gtest/gtest.h>

#include <string>

#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"
#include "rtf/codepage.h"

namespace {

// The result is copied out of the library's buffer, so a test can compare it after that buffer has
// been freed.
struct Converted {
  HRESULT hr;
  std::string bytes;
  bool terminated;  // two zero bytes after the counted ones
};

Converted Convert(UINT target, UINT source, const std::string& text) {
  LPBYTE out = nullptr;
  // A count that starts at 99 shows whether the call itself set it to 0 when it returned no
  // buffer.
  ULONG count = 99;
  Converted c;
  c.hr = HrConvertCodePage(target, &out, &count, source, reinterpret_cast<const BYTE*>(text.data()),
                           static_cast<ULONG>(text.size()), 0);
  if (out) {
    c.bytes.assign(reinterpret_cast<char*>(out), count);
    // The terminator lies outside the count. Two bytes are checked because a target of 1200 has
    // 16-bit units, so one zero byte would not end such a string.
    c.terminated = out[count] == 0 && out[count + 1] == 0;
    MAPIFreeBuffer(out);
  } else {
    c.terminated = false;
    EXPECT_EQ(count, 0u);
  }
  return c;
}

}  // namespace

TEST(RtfCodePage, CharsetTable) {
  struct Case {
    LONG charset;
    UINT codePage;
    ULONG kind;
  };
  // Code page 0 means that the character set names no page. Charset 2 gives 0 as well, but its
  // kind marks it as a symbol font, while 1, 77, 255 and -1 give neither page nor kind.
  const Case cases[] = {{0, 1252, kFontKindText},
                        {2, 0, kFontKindSymbolCharset},
                        {128, 932, kFontKindDoubleByte},
                        {129, 949, kFontKindDoubleByte},
                        {134, 936, kFontKindDoubleByte},
                        {136, 950, kFontKindDoubleByte},
                        {161, 1253, 0},
                        {162, 1254, 0},
                        {177, 1255, 0},
                        {178, 1256, 0},
                        {186, 1257, 0},
                        {204, 1251, 0},
                        {222, 874, 0},
                        {238, 1250, 0},
                        {1, 0, 0},
                        {77, 0, 0},
                        {255, 0, 0},
                        {-1, 0, 0}};
  for (const auto& c : cases) {
    const FontCodePage f = FontForCharset(c.charset);
    EXPECT_EQ(f.codePage, c.codePage) << c.charset;
    EXPECT_EQ(f.fontKind, c.kind) << c.charset;
  }
}

TEST(RtfCodePage, AnsiFamilies) {
  // Pairs of a code page and the ANSI page of the same script; 0 means no family, as for the
  // Unicode pages 1200 and 65001.
  const std::pair<UINT, UINT> cases[] = {
      {437, 1252},  {850, 1252},   {10000, 1252}, {10079, 1252}, {708, 1256}, {720, 1256},   {864, 1256},
      {737, 1253},  {869, 1253},   {10006, 1253}, {775, 1257},   {852, 1250}, {10029, 1250}, {855, 1251},
      {866, 1251},  {10007, 1251}, {857, 1254},   {10081, 1254}, {862, 1255}, {874, 874},    {942, 932},
      {10001, 932}, {936, 936},    {1361, 949},   {950, 950},    {1200, 0},   {65001, 0},    {20127, 0}};
  for (const auto& [cp, family] : cases) EXPECT_EQ(AnsiFamilyCodePage(cp), family) << cp;
  for (UINT cp : {932u, 936u, 949u, 950u}) EXPECT_TRUE(IsDoubleByteCodePage(cp));
  // 1361 belongs to the 949 family above, yet it is not itself reported as double-byte.
  for (UINT cp : {1252u, 1361u, 65001u}) EXPECT_FALSE(IsDoubleByteCodePage(cp));
}

TEST(RtfCodePage, Conversions) {
  struct Case {
    UINT target, source;
    std::string in, out;
    HRESULT hr;
  };
  // Byte 0x80 in 1252 is the euro sign U+20AC, hence AC 20 in little-endian order. A character the
  // target lacks becomes one question mark: 0xE8 of 1250, and also the two-byte pair 93 FA of 932.
  // Strings with embedded zeros need their explicit length.
  const Case cases[] = {
      {1200, 1252, "A\xE9\x80", std::string("A\0\xE9\0\xAC\x20", 6), S_OK},
      {1252, 1200, std::string("A\0\xE9\0\xAC\x20", 6), "A\xE9\x80", S_OK},
      {1252, 1250, "\xE9\xE8\x8A", "\xE9?\x8A", S_OK},
      {850, 1252, "\xE9\xC4", "\x82\x8E", S_OK},
      {932, 1252, "ab", "ab", S_OK},
      {1252, 932,
       "\x93\xFA"
       "a",
       "?a", S_OK},
      // An invalid page is the ANSI code page, and the result says so.
      {1200, 4711, "\xE9", std::string("\xE9\0", 2), S_FALSE},
      {4711, 1200, std::string("\xE9\0", 2), "\xE9", S_FALSE},
      {4711, 850, "\x82", "\xE9", S_FALSE},
      {1252, 1252, "", "", S_OK},
  };
  for (const auto& c : cases) {
    const Converted r = Convert(c.target, c.source, c.in);
    EXPECT_EQ(r.hr, c.hr) << c.target << " " << c.source;
    EXPECT_EQ(r.bytes, c.out) << c.target << " " << c.source;
    // This holds for the empty input too, which must therefore give a buffer with just the
    // terminator and not a null pointer.
    EXPECT_TRUE(r.terminated) << c.target << " " << c.source;
  }
}

TEST(RtfCodePage, FailedConversionLeavesNothing) {
  const long live = zel::mapi::LiveBufferCount();
  // Neither output starts out cleared, so the checks below prove that the failing call resets
  // both.
  LPBYTE out = reinterpret_cast<LPBYTE>(1);
  ULONG count = 5;
  zel::mapi::FailAllocationAfter(1);
  EXPECT_EQ(HrConvertCodePage(1200, &out, &count, 1252, reinterpret_cast<const BYTE*>("ab"), 2, 0),
            MAPI_E_NOT_ENOUGH_MEMORY);
  zel::mapi::FailAllocationAfter(0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(zel::mapi::LiveBufferCount(), live);
}
