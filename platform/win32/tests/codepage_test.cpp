// Code-page conversions behave as the platform's do for the calls the kit makes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/win32/codepage.h"

namespace {

// Checks the conversions between byte strings and UTF-16, the lead-byte test and the error codes
// of refused calls. The two helpers here work with a pair of calls: one with no output buffer to
// learn the size, one to convert into a string of exactly that size. The tests compare the results
// with known characters, and call the functions directly where sizes, short buffers or errors
// matter.
std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
  int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  // With n at 0 the second call would pass an output size of 0 and so be another size query.
  if (n > 0) {
    EXPECT_EQ(MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
  }
  return out;
}

std::string ToBytes(UINT cp, const std::u16string& wide, BOOL* usedDefault = nullptr,
                    const char* defaultChar = nullptr) {
  // usedDefault goes to both calls, so the caller sees what the last one stored.
  int n = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, defaultChar, usedDefault);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0) {
    EXPECT_EQ(
        WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, defaultChar, usedDefault),
        n);
  }
  return out;
}

}  // namespace

TEST(CodePage, SystemPagesAreFixed) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 437u);
  for (UINT cp : {437u, 850u, 874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u,
                  1258u, 10000u, 65001u})
    EXPECT_TRUE(IsValidCodePage(cp)) << cp;
  // 0 is CP_ACP, which the conversions take as an alias but which is no page of its own; 1200 is
  // UTF-16, which they refuse too.
  for (UINT cp : {0u, 1200u, 4711u, 99999u}) EXPECT_FALSE(IsValidCodePage(cp)) << cp;
}

TEST(CodePage, SingleBytePagesToUtf16) {
  struct Case {
    UINT cp;
    std::string bytes;
    std::u16string wide;
  };
  const Case cases[] = {
      {1252, "A\xE9\x80\x99", u"A\u00E9\u20AC\u2122"},
      {1250, "\xE8\xB9", u"\u010D\u0105"},
      {1251, "\xC0\xFF", u"\u0410\u044F"},
      {437, "\x82\x9B\xDB", u"\u00E9\u00A2\u2588"},
      {850, "\x9B\xD5", u"\u00F8\u0131"},
      {CP_ACP, "\xFC", u"\u00FC"},
      {CP_OEMCP, "\x81", u"\u00FC"},
      {CP_UTF8, "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      // Bytes 1252 leaves undefined keep their own number.
      {1252, "\x81\x8D", u"\u0081\u008D"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToWide(c.cp, c.bytes), c.wide) << c.cp;
}

TEST(CodePage, DoubleBytePages) {
  // The literal is split because a hex escape takes every hex digit that follows: \x7BA would be
  // read as one escape.
  EXPECT_EQ(ToWide(932,
                   "\x93\xFA\x96\x7B"
                   "A"),
            u"\u65E5\u672C"
            u"A");
  EXPECT_EQ(ToWide(936, "\xD6\xD0"), u"\u4E2D");
  EXPECT_EQ(ToWide(949, "\xC7\xD1"), u"\uD55C");
  EXPECT_EQ(ToWide(950, "\xA4\xA4"), u"\u4E2D");
  EXPECT_EQ(ToBytes(932, u"\u65E5\u672C"), "\x93\xFA\x96\x7B");
  // A lead byte without its trail at the end is not a character.
  EXPECT_EQ(ToWide(932, "A\x93"), u"A\uFFFD");
}

TEST(CodePage, LeadBytesOf932) {
  // An int counter, since a BYTE could never reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    // 0xA0 to 0xDF lie between the two ranges and are not leads, so a plain test for 0x81 and
    // above would not do.
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(IsDBCSLeadByteEx(932, static_cast<BYTE>(b)) != FALSE, lead) << b;
  }
  EXPECT_TRUE(IsDBCSLeadByteEx(936, 0xD6));
  EXPECT_TRUE(IsDBCSLeadByteEx(950, 0xA4));
  EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x93));
  // Uses the system ANSI page, 1252, which has no lead bytes.
  EXPECT_FALSE(IsDBCSLeadByte(0x93));
  // 0xC3 starts a UTF-8 sequence, but that does not make it a double-byte lead.
  EXPECT_FALSE(IsDBCSLeadByteEx(CP_UTF8, 0xC3));
}

TEST(CodePage, SizeQueriesAndShortBuffers) {
  const char text[] = "Gr\xFC\xDF";
  EXPECT_EQ(MultiByteToWideChar(1252, 0, text, 4, nullptr, 0), 4);
  // -1: the terminating NUL is converted and counted.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, text, -1, nullptr, 0), 5);
  char16_t small[2] = {u'x', u'x'};
  SetLastError(0);
  // Four characters do not fit in two units: the result is 0, yet the first has been written, so a
  // failed call can't be taken to leave the buffer untouched.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, text, 4, small, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[0], u'G');

  const char16_t wide[] = u"\u00C4\u20AC";
  EXPECT_EQ(WideCharToMultiByte(1252, 0, wide, -1, nullptr, 0, nullptr, nullptr), 3);
  // 2 bytes for U+00C4 and 3 for U+20AC; no NUL, as the length is given.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 2, nullptr, 0, nullptr, nullptr), 5);
  char one[1];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 2, one, 1, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char16_t out[8];
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "\xC4", 1, out, 8), 1);
  EXPECT_EQ(out[0], u'\u00C4');
}

TEST(CodePage, DefaultCharForUnmappable) {
  BOOL used = FALSE;
  EXPECT_EQ(ToBytes(1252, u"a\u4E2Db", &used), "a?b");
  EXPECT_TRUE(used);
  // Preset to TRUE to show that the call clears the flag when everything maps.
  used = TRUE;
  EXPECT_EQ(ToBytes(1252, u"ab", &used), "ab");
  EXPECT_FALSE(used);
  // U+00E9 exists in 1250 and becomes 0xE9; only the other character turns into the caller's #.
  EXPECT_EQ(ToBytes(1250, u"\u00E9\u4E2D", &used, "#"), "\xE9#");
  EXPECT_TRUE(used);
  // A character outside the basic plane is one character, one default char.
  EXPECT_EQ(ToBytes(437, u"x\U0001F600y"), "x?y");
}

TEST(CodePage, RefusedCalls) {
  char16_t out[4];
  char bytes[4];
  struct Case {
    const char* what;
    std::function<int()> call;
    DWORD error;
  };
  // Each case gives one thing to refuse, with a stated size large enough that a short buffer can't
  // be the cause.
  const Case cases[] = {
      {"unknown page", [&] { return MultiByteToWideChar(4711, 0, "a", 1, out, 4); }, ERROR_INVALID_PARAMETER},
      {"UTF-16 page", [&] { return MultiByteToWideChar(1200, 0, "a", 1, out, 4); }, ERROR_INVALID_PARAMETER},
      {"no source bytes", [&] { return MultiByteToWideChar(1252, 0, "a", 0, out, 4); }, ERROR_INVALID_PARAMETER},
      {"null source", [&] { return MultiByteToWideChar(1252, 0, nullptr, 1, out, 4); }, ERROR_INVALID_PARAMETER},
      {"null output", [&] { return MultiByteToWideChar(1252, 0, "a", 1, nullptr, 4); }, ERROR_INVALID_PARAMETER},
      {"composite", [&] { return MultiByteToWideChar(1252, MB_COMPOSITE, "a", 1, out, 4); }, ERROR_INVALID_FLAGS},
      {"UTF-8 flags", [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, out, 4); },
       ERROR_INVALID_FLAGS},
      {"bad UTF-8", [&] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3(", 2, out, 4); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"undefined 932 byte", [&] { return MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "\xA0", 1, out, 4); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"unknown target", [&] { return WideCharToMultiByte(4711, 0, u"a", 1, bytes, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"no source units", [&] { return WideCharToMultiByte(1252, 0, u"a", 0, bytes, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"default char with UTF-8", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 4, "?", nullptr); },
       ERROR_INVALID_PARAMETER},
      {"unknown flag", [&] { return WideCharToMultiByte(1252, 0x1, u"a", 1, bytes, 4, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {"lone surrogate",
       [&] { return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", 1, bytes, 4, nullptr, nullptr); },
       ERROR_NO_UNICODE_TRANSLATION},
  };
  for (const auto& c : cases) {
    // Cleared so that an error left by the case before can't pass for this one.
    SetLastError(0);
    EXPECT_EQ(c.call(), 0) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}
