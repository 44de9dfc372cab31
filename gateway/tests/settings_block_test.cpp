// The settings block reader against blocks written out by hand.
#include "gateway/settings_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gateway/tests/settings_block_fixture.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"

namespace {

using zel::testing::GatewayBlockFixture;
using zel::testing::Hex;
using zel::testing::MixedBlockFixture;

// Runs the settings block reader on byte blocks written by hand and checks what comes out, then
// the rules that turn those values into gateway settings. Parse makes the reader call for most
// tests and hands the results to owning buffers, so that a test can compare the count of live
// buffers before and after. Bad blocks are mostly made by damaging one field of a good one. The
// settings check at the end needs no block and works on structures filled in directly.
struct Parsed {
  HRESULT hr = E_FAIL;
  // Starts at a value no block here holds: a refused parse must set the count to 0, and 99 would
  // show that it was left alone.
  ULONG count = 99;
  zel::mapi::MapiBuffer<SPropValue> values;
  zel::mapi::MapiBuffer<char16_t> name;
};

Parsed Parse(const std::vector<BYTE>& block) {
  Parsed p;
  // Both pointers start as 1, not null, so that the null checks after a refusal prove that the
  // reader cleared them. The reader has to write both on each path, since the owners below take
  // whatever is left here.
  LPSPropValue values = reinterpret_cast<LPSPropValue>(1);
  LPWSTR name = reinterpret_cast<LPWSTR>(1);
  p.hr = HrParseExtensionData(static_cast<ULONG>(block.size()), block.data(), &name, &p.count, &values);
  // From here the buffers belong to p and go when it does, so a test need not free them.
  p.values.reset(values);
  p.name.reset(name);
  return p;
}

TEST(SettingsBlockReader, GatewayBlockYieldsTheSeventeenValues) {
  // The inner scope is there for the second count: p has to be destroyed before it is taken, or
  // its own buffers would be counted as lost.
  long live = zel::mapi::LiveBufferCount();
  {
    Parsed p = Parse(GatewayBlockFixture());
    ASSERT_EQ(p.hr, S_OK);
    ASSERT_EQ(p.count, 17u);
    EXPECT_EQ(std::u16string(p.name.get()), u"ZEL3Data");
    const SPropValue* v = p.values.get();
    // A tag holds the identifier in its high 16 bits and the type in its low 16. The block's bytes
    // 0B 00 01 00, read low byte first, give 0x0001000B: identifier 1, type PT_BOOLEAN.
    EXPECT_EQ(v[0].ulPropTag, 0x0001000Bu);
    EXPECT_EQ(v[0].Value.b, 1);
    EXPECT_EQ(v[8].ulPropTag, 0x00090003u);
    EXPECT_EQ(v[8].Value.l, -1);
    EXPECT_EQ(v[9].Value.l, 60000);
    // Elements lie in identifier order, one below the identifier: v[10] is identifier 11. Its
    // block value 0x110 is an offset, which the reader has to turn into a pointer.
    EXPECT_STREQ(v[10].Value.lpszA, "ZEL");
    EXPECT_STREQ(v[11].Value.lpszA, "System Administrator");
    EXPECT_STREQ(v[13].Value.lpszA, "C:\\GW\\OUT\\");
    EXPECT_STREQ(v[16].Value.lpszA, "ZELOUT");

    GatewaySettings s;
    ASSERT_EQ(HrGetGatewaySettings(p.count, p.values.get(), &s), S_OK);
    EXPECT_EQ(s.fInboundEnabled, 1);
    EXPECT_EQ(s.fOutboundEnabled, 1);
    EXPECT_EQ(s.cInboundThreads, 2);
    EXPECT_EQ(s.cOutboundThreads, 3);
    EXPECT_EQ(s.cInboundBatch, 10);
    EXPECT_EQ(s.cOutboundBatch, 20);
    EXPECT_EQ(s.msInboundPacing, 1000);
    EXPECT_EQ(s.msOutboundPacing, 0);
    EXPECT_EQ(s.msInboundIdle, -1);
    EXPECT_EQ(s.msOutboundIdle, 60000);
    EXPECT_STREQ(s.lpszAddressType, "ZEL");
    EXPECT_STREQ(s.lpszPostmasterName, "System Administrator");
    EXPECT_STREQ(s.lpszPostmasterAddress, "sysadmin");
    // The inbound directory is the one called OUT and the outbound directory the one called IN, as
    // identifiers 14 and 15 hold them. A reader that swapped the pair to match the names would
    // fail here.
    EXPECT_STREQ(s.lpszInboundDirectory, "C:\\GW\\OUT\\");
    EXPECT_STREQ(s.lpszOutboundDirectory, "C:\\GW\\IN\\");
    EXPECT_STREQ(s.lpszInboundPoint, "ZELIN");
    EXPECT_STREQ(s.lpszOutboundPoint, "ZELOUT");
  }
  // Names, values and their chained strings are all freed.
  EXPECT_EQ(zel::mapi::LiveBufferCount(), live);
}

TEST(SettingsBlockReader, MultiValuedAndWideValues) {
  Parsed p = Parse(MixedBlockFixture());
  ASSERT_EQ(p.hr, S_OK);
  ASSERT_EQ(p.count, 3u);
  EXPECT_EQ(std::u16string(p.name.get()), u"X");
  const SPropValue* v = p.values.get();
  ASSERT_EQ(v[0].Value.MVszA.cValues, 2u);
  // The string "ab" takes offsets 56 to 58 with its NUL, so "c" starts at 59: items of a
  // multi-valued string need no alignment.
  EXPECT_STREQ(v[0].Value.MVszA.lppszA[0], "ab");
  EXPECT_STREQ(v[0].Value.MVszA.lppszA[1], "c");
  ASSERT_EQ(v[1].Value.MVbin.cValues, 2u);
  ASSERT_EQ(v[1].Value.MVbin.lpbin[0].cb, 3u);
  // Binary data has no terminator, so length and bytes are compared separately.
  EXPECT_EQ(std::memcmp(v[1].Value.MVbin.lpbin[0].lpb, "\x01\x02\x03", 3), 0);
  // An item of length 0 is accepted although its offset, 88, is where the next value's data
  // begins.
  EXPECT_EQ(v[1].Value.MVbin.lpbin[1].cb, 0u);
  EXPECT_EQ(std::u16string(v[2].Value.lpszW), u"hi");
}

// The block is a bare header: 18 bytes of name, then signature, version and count, 30 bytes in
// all. The name is still returned, but no value array.
TEST(SettingsBlockReader, CountZeroReadsAsNoValues) {
  Parsed p = Parse(Hex("5A00 4500 4C00 3300 4400 6100 7400 6100 0000 10101010 01000000 00000000"));
  EXPECT_EQ(p.hr, S_OK);
  EXPECT_EQ(p.count, 0u);
  EXPECT_EQ(p.values, nullptr);
  EXPECT_EQ(std::u16string(p.name.get()), u"ZEL3Data");
  // ... which the service then refuses for having fewer than 17 values.
  GatewaySettings s;
  EXPECT_EQ(HrGetGatewaySettings(p.count, p.values.get(), &s), E_FAIL);
}

// A malformed block is refused with E_FAIL and returns nothing.
struct Damage {
  // Shown by SCOPED_TRACE when a case fails, as the loop's line number alone would not tell which
  // one.
  const char* what;
  std::vector<BYTE> block;
};

// The block comes by value, so each case damages its own copy. The patch overwrites in place: at
// plus the patch's length must stay inside the block, because std::copy checks no bounds.
std::vector<BYTE> Patched(std::vector<BYTE> block, size_t at, std::string_view hex) {
  auto bytes = Hex(hex);
  std::copy(bytes.begin(), bytes.end(), block.begin() + at);
  return block;
}

std::vector<BYTE> Cut(std::vector<BYTE> block, size_t size) {
  block.resize(size);
  return block;
}

TEST(SettingsBlockReader, MalformedBlocksAreRefused) {
  const auto good = GatewayBlockFixture();
  // Element i has its tag at array + 16 * i and its value 8 bytes later. The offset of string 10,
  // for example, is at 30 + 160 + 8 = 198.
  const size_t array = 30;
  // Several cases sit just past a limit. A count of 0x19 is 25 elements or 400 bytes, where 368
  // follow the header. A count of 0xFFFFFFFF times 16 plus 30 wraps to 14 in 32 bits. Offset 0x170
  // is 368, the very end, with no room for a NUL. Cutting one byte removes only padding after
  // "ZELOUT", and the block is refused all the same.
  const Damage cases[] = {
      {"signature 0x10101011", Patched(good, 18, "11101010")},
      {"version 2", Patched(good, 22, "02000000")},
      {"version 0", Patched(good, 22, "00000000")},
      {"count beyond the block", Patched(good, 26, "19000000")},
      {"count 0xFFFFFFFF", Patched(good, 26, "FFFFFFFF")},
      {"relocated size one byte beyond", Cut(good, good.size() - 1)},
      {"string offset outside", Patched(good, array + 10 * 16 + 8, "00100000")},
      {"string offset at the end", Patched(good, array + 16 * 16 + 8, "70010000")},
      {"unknown type", Patched(good, array, "99000100")},
      {"one byte", Hex("00")},
      {"name without NUL", Hex("5A00 4500 4C00")},
      {"odd byte after the name", Hex("5A00 45")},
      {"header cut short", Cut(good, 29)},
      {"signature cut short", Cut(good, 20)},
      {"string without NUL",
       Hex("5800 0000 10101010 01000000 01000000  1E000100 00000000 10000000 00000000  41424344")},
      {"wide string without NUL",
       Hex("5800 0000 10101010 01000000 01000000  1F000100 00000000 10000000 00000000  41004200")},
      {"binary beyond the block",
       Hex("5800 0000 10101010 01000000 01000000  02010100 00000000 09000000 10000000  0102030405060708")},
      {"multi-valued array beyond the block",
       Hex("5800 0000 10101010 01000000 01000000  03100100 00000000 03000000 10000000  0100000002000000")},
      {"multi-valued binary item outside",
       Hex("5800 0000 10101010 01000000 01000000  02110100 00000000 01000000 10000000  02000000 FFFFFF7F")},
      {"multi-valued string pointing outside",
       Hex("5800 0000 10101010 01000000 01000000  1E100100 00000000 01000000 10000000  00010000 00000000")},
  };
  // One count spans all cases: when a fault is found after something was allocated, the reader
  // must free it itself, since the caller gets only null pointers.
  long live = zel::mapi::LiveBufferCount();
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed p = Parse(c.block);
    EXPECT_EQ(p.hr, E_FAIL);
    EXPECT_EQ(p.count, 0u);
    EXPECT_EQ(p.values, nullptr);
    EXPECT_EQ(p.name, nullptr);
  }
  EXPECT_EQ(zel::mapi::LiveBufferCount(), live);
}

// E_INVALIDARG tells a caller's mistake from the E_FAIL of a malformed block. The block is the
// good one, so its content cannot be the cause.
TEST(SettingsBlockReader, NullArgumentsAreRefused) {
  auto block = GatewayBlockFixture();
  ULONG count = 0;
  LPSPropValue values = nullptr;
  EXPECT_EQ(HrParseExtensionData(static_cast<ULONG>(block.size()), nullptr, nullptr, &count, &values), E_INVALIDARG);
  EXPECT_EQ(HrParseExtensionData(static_cast<ULONG>(block.size()), block.data(), nullptr, nullptr, &values),
            E_INVALIDARG);
}

TEST(SettingsBlockReader, AllocationFailureReturnsNothing) {
  auto block = GatewayBlockFixture();
  long live = zel::mapi::LiveBufferCount();
  // Each round sets the failure for a different n, to reach different stages of the parse. A parse
  // that made too few allocations to meet the failure would succeed and fail the test.
  for (ULONG n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    zel::mapi::FailAllocationAfter(n);
    Parsed p = Parse(block);
    // Switched off before the checks, so that the failure does not carry over into later
    // allocations.
    zel::mapi::FailAllocationAfter(0);
    EXPECT_EQ(p.hr, MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(p.values, nullptr);
    EXPECT_EQ(p.name, nullptr);
  }
  EXPECT_EQ(zel::mapi::LiveBufferCount(), live);
}

// HrReadExtensionData gives the name as char text, where HrParseExtensionData gives the 16-bit
// characters of the block.
TEST(SettingsBlockReader, ReadGivesTheNameInTheSystemCodePage) {
  auto block = GatewayBlockFixture();
  LPSTR name = nullptr;
  ULONG count = 0;
  LPSPropValue values = nullptr;
  ASSERT_EQ(HrReadExtensionData(static_cast<ULONG>(block.size()), block.data(), &name, &count, &values), S_OK);
  zel::mapi::MapiBuffer<char> nameOwner(name);
  zel::mapi::MapiBuffer<SPropValue> valuesOwner(values);
  EXPECT_STREQ(name, "ZEL3Data");
  EXPECT_EQ(count, 17u);
  // Without a name asked for, only the values come back.
  LPSPropValue again = nullptr;
  ASSERT_EQ(HrReadExtensionData(static_cast<ULONG>(block.size()), block.data(), nullptr, &count, &again), S_OK);
  // No owner holds this array, so it is freed by hand; the strings chained to it go with it.
  MAPIFreeBuffer(again);
}

TEST(SettingsBlockReader, FewerThanSeventeenValuesOrAStringPositionOfAnotherType) {
  // The same block claiming 16 values still parses, but is not a gateway's.
  auto block = GatewayBlockFixture();
  // Byte 26 is the low byte of the count. String offsets count from the start of the array, not
  // from its end, so the strings are still found with one element fewer.
  block[26] = 16;
  Parsed p = Parse(block);
  ASSERT_EQ(p.hr, S_OK);
  GatewaySettings s;
  EXPECT_EQ(HrGetGatewaySettings(p.count, p.values.get(), &s), E_FAIL);

  Parsed q = Parse(GatewayBlockFixture());
  ASSERT_EQ(q.hr, S_OK);
  // The identifier stays 12 and only the type changes, so this is refused for the type alone.
  // Without that check a number could be taken for a string pointer.
  q.values.get()[kSettingPostmasterName].ulPropTag = PROP_TAG(PT_LONG, 12);
  EXPECT_EQ(HrGetGatewaySettings(q.count, q.values.get(), &s), E_FAIL);
}

TEST(SettingsBlockReader, TheLastBlockOfTheExactNameIsUsed) {
  auto first = GatewayBlockFixture();
  auto second = GatewayBlockFixture();
  // Byte 70 is the low byte of element 2's value, which goes from 2 to 7.
  second[30 + 2 * 16 + 8] = 7;  // a different thread count
  auto lower = Hex("7A00 6500 6C00 3300 6400 6100 7400 6100 0000 10101010 01000000 00000000");  // zel3data
  // This name is "ZEL3DataX": a comparison that stopped after the eight expected characters would
  // take it.
  auto longer = Hex("5A00 4500 4C00 3300 4400 6100 7400 6100 5800 0000 10101010 01000000 00000000");
  // Four bytes without a NUL: the search must stay within the item's size.
  auto shortValue = Hex("5A00 4500");
  SBinary items[] = {{static_cast<ULONG>(first.size()), first.data()},
                     {static_cast<ULONG>(second.size()), second.data()},
                     {static_cast<ULONG>(lower.size()), lower.data()},
                     {static_cast<ULONG>(longer.size()), longer.data()},
                     {static_cast<ULONG>(shortValue.size()), shortValue.data()}};
  SBinaryArray all{5, items};
  // Items 0 and 1 both match and the later one wins. The three after them differ in case, in
  // length or by being cut short, so they must not displace it.
  EXPECT_EQ(FindSettingsBlock(all), &items[1]);
  SBinaryArray none{1, &items[2]};
  EXPECT_EQ(FindSettingsBlock(none), nullptr);
  SBinaryArray onlyLonger{2, &items[3]};
  EXPECT_EQ(FindSettingsBlock(onlyLonger), nullptr);
}

}  // namespace

// Each refusal must also name the setting, its value and its range, so the text is compared in
// full.
TEST(GatewaySettingsCheck, NumbersOutsideTheAdministratorPagesRangesAreRefused) {
  auto good = [] {
    // Pacing is not set here and keeps what a new GatewaySettings holds; the first check below
    // shows that this is accepted.
    GatewaySettings s;
    s.cInboundThreads = s.cOutboundThreads = 4;
    s.cInboundBatch = s.cOutboundBatch = 1;
    s.msInboundIdle = s.msOutboundIdle = -1;
    return s;
  };
  std::string problem;
  EXPECT_EQ(HrValidateGatewaySettings(good(), &problem), S_OK);
  struct Case {
    void (*change)(GatewaySettings&);
    const char* problem;
  } cases[] = {
      {[](GatewaySettings& s) { s.cInboundThreads = 0; }, "setting 2 (inbound pool threads) is 0, not 1 to 20"},
      {[](GatewaySettings& s) { s.cOutboundThreads = 21; }, "setting 3 (outbound pool threads) is 21, not 1 to 20"},
      {[](GatewaySettings& s) { s.cInboundBatch = 0; },
       "setting 4 (inbound files per batch) is 0, not 1 to 4294967295"},
      {[](GatewaySettings& s) { s.msOutboundPacing = 300001; },
       "setting 7 (outbound pacing) is 300001, not 0 to 300000"},
      {[](GatewaySettings& s) { s.msInboundPacing = -1; }, "setting 6 (inbound pacing) is -1, not 0 to 300000"},
  };
  for (const Case& c : cases) {
    // Starting from good values each time leaves one setting wrong, so the message can only be
    // about that one.
    GatewaySettings s = good();
    c.change(s);
    EXPECT_EQ(HrValidateGatewaySettings(s, &problem), E_INVALIDARG) << c.problem;
    EXPECT_EQ(problem, c.problem);
  }
  // At the edges: 20 threads, pacing 300000, idle 0, a batch of 4294967295.
  GatewaySettings edge = good();
  edge.cInboundThreads = 20;
  edge.msOutboundPacing = 300000;
  edge.msOutboundIdle = 0;
  // The batch size is judged as an unsigned number: -1 has the bits of 4294967295, the top of the
  // range, which leaves 0 as the one value refused.
  edge.cOutboundBatch = -1;
  EXPECT_EQ(HrValidateGatewaySettings(edge, &problem), S_OK);
  // Any idle interval the page can store starts the service.
  for (LONG idle : {-1, 0, -2, 60000, static_cast<LONG>(0x80000000)}) {
    GatewaySettings any = good();
    // The last value of the list is -2147483648 as a LONG. Pacing refuses -1, but idle has no
    // lower limit.
    any.msInboundIdle = any.msOutboundIdle = idle;
    EXPECT_EQ(HrValidateGatewaySettings(any, &problem), S_OK) << idle;
  }
}
