// The settings block writer against blocks written out by hand, and blocks
// written and read back.
#include "admin/settings_block_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gateway/settings_block.h"
#include "gateway/tests/settings_block_fixture.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/prop_values.h"

namespace {

using zel::testing::Hex;

// Checks the settings block writer against exact bytes, against counted sizes and by reading its
// output back. The small makers here build tagged property values, GatewaySettingsValues lines up
// the settings of a gateway, and Write calls the writer and copies its result into a Written. On
// failure Write also checks that both outputs were cleared, so the tests for refused values and
// failed allocation get that check with each call. The last test hands the written bytes to the
// parser and then writes the parsed values again.
SPropValue Long(ULONG id, LONG v) { return zel::mapi::LongValue(PROP_TAG(PT_LONG, id), v); }
SPropValue Bool(ULONG id, bool v) { return zel::mapi::BoolValue(PROP_TAG(PT_BOOLEAN, id), v); }
SPropValue String(ULONG id, const char* s) { return zel::mapi::StringValue(PROP_TAG(PT_STRING8, id), s); }

// The values stand in identifier order and must agree with GatewayBlockFixture byte for byte, so a
// change here needs the same change there. The round trip test also relies on there being 17 of
// them.
std::vector<SPropValue> GatewaySettingsValues() {
  return {Bool(1, 1),
          Bool(2, 1),
          Long(3, 2),
          Long(4, 3),
          Long(5, 10),
          Long(6, 20),
          Long(7, 1000),
          Long(8, 0),
          Long(9, -1),
          Long(10, 60000),
          String(11, "ZEL"),
          String(12, "System Administrator"),
          String(13, "sysadmin"),
          String(14, "C:\\GW\\OUT\\"),
          String(15, "C:\\GW\\IN\\"),
          String(16, "ZELIN"),
          String(17, "ZELOUT")};
}

// bytes is a copy of the block and stays empty when hr is a failure.
struct Written {
  HRESULT hr = E_FAIL;
  std::vector<BYTE> bytes;
};

Written Write(LPCWSTR name, const std::vector<SPropValue>& values) {
  Written w;
  // Both outputs start with junk, so a failing writer that leaves them untouched is caught by the
  // checks below. The pointer value 1 is only compared in that case, not followed.
  ULONG size = 99;
  LPBYTE block = reinterpret_cast<LPBYTE>(1);
  w.hr = HrWriteExtensionData(name, static_cast<ULONG>(values.size()), values.data(), &size, &block);
  if (SUCCEEDED(w.hr)) {
    w.bytes.assign(block, block + size);
    // The block is copied first and freed here, so callers have no MAPI buffer to release.
    MAPIFreeBuffer(block);
  } else {
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
  }
  return w;
}

TEST(SettingsBlockWriter, GatewaySettingsGiveTheBlockByteForByte) {
  Written w = Write(u"ZEL3Data", GatewaySettingsValues());
  ASSERT_EQ(w.hr, S_OK);
  EXPECT_EQ(w.bytes, zel::testing::GatewayBlockFixture());
}

TEST(SettingsBlockWriter, MultiValuedAndWideValuesByteForByte) {
  LPSTR strings[] = {const_cast<LPSTR>("ab"), const_cast<LPSTR>("c")};
  BYTE item[] = {1, 2, 3};
  // An entry of length 0 may have a null pointer. RefusedValues covers the opposite case, a length
  // without bytes.
  SBinary items[] = {{3, item}, {0, nullptr}};
  std::vector<SPropValue> v(3);
  v[0].ulPropTag = PROP_TAG(PT_MV_STRING8, 1);
  v[0].Value.MVszA = {2, strings};
  v[1].ulPropTag = PROP_TAG(PT_MV_BINARY, 2);
  v[1].Value.MVbin = {2, items};
  v[2].ulPropTag = PROP_TAG(PT_UNICODE, 3);
  v[2].Value.lpszW = const_cast<LPWSTR>(u"hi");
  Written w = Write(u"X", v);
  ASSERT_EQ(w.hr, S_OK);
  EXPECT_EQ(w.bytes, zel::testing::MixedBlockFixture());
}

TEST(SettingsBlockWriter, HeaderOnlyBlocks) {
  // Count 0: the header alone.
  Written empty = Write(u"ZEL3Data", {});
  ASSERT_EQ(empty.hr, S_OK);
  // The name takes 18 bytes with its NUL, the signature 4, and two further 32-bit fields 8, which
  // makes 30. The last field is the number of values, here 0.
  EXPECT_EQ(empty.bytes, Hex("5A00 4500 4C00 3300 4400 6100 7400 6100 0000 10101010 01000000 00000000"));
  // A null name is the empty name: one UTF-16 NUL, header of 14 bytes.
  Written unnamed = Write(nullptr, {Long(1, 5)});
  ASSERT_EQ(unnamed.hr, S_OK);
  // A value takes 16 bytes: the tag, four zero bytes, and eight bytes of data. PT_LONG is 3, so
  // the tag 0x00010003 appears as 03 00 01 00, and the number 5 fills only half of its eight
  // bytes.
  EXPECT_EQ(unnamed.bytes, Hex("0000 10101010 01000000 01000000  03000100 00000000 05000000 00000000"));
}

TEST(SettingsBlockWriter, FixedSizeValuesKeepTheirEightBytes) {
  SPropValue i8{};
  i8.ulPropTag = PROP_TAG(PT_I8, 1);
  i8.Value.li.QuadPart = 0x0102030405060708LL;
  SPropValue null{};
  null.ulPropTag = PR_NULL;  // identifier 0 is the rule for PT_NULL
  SPropValue guid{};
  GUID g = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
  guid.ulPropTag = PROP_TAG(PT_CLSID, 2);
  guid.Value.lpguid = &g;
  Written w = Write(u"", {i8, null, guid});
  ASSERT_EQ(w.hr, S_OK);
  // The integer fills its eight bytes in little-endian order. The GUID does not fit there, so its
  // record holds the offset 0x30 = 48 instead: three records of 16 bytes, counted from the first
  // record and not from the start of the block. The first three GUID fields are swapped to
  // little-endian, while its last eight bytes keep their order.
  EXPECT_EQ(w.bytes, Hex("0000 10101010 01000000 03000000"
                         "14000100 00000000 08070605 04030201"
                         "01000000 00000000 00000000 00000000"
                         "48000200 00000000 30000000 00000000"
                         "44332211 66558877 99AABBCC DDEEFF00"));
}

TEST(SettingsBlockWriter, CountedSizes) {
  LPSTR strings[] = {const_cast<LPSTR>("abc"), const_cast<LPSTR>("")};
  SHORT shorts[] = {1, 2, 3};
  BYTE bytes[9] = {};
  SBinary items[] = {{9, bytes}, {1, bytes}};
  // Each value costs 16 bytes plus its data, rounded up to a multiple of 8. ZEL needs 4 bytes with
  // its NUL and takes 8, System Administrator needs 21 and takes 24, and eight characters need 9
  // and take 16. A long fits in the record itself.
  struct Case {
    const char* what;
    SPropValue value;
    ULONG size;
  } cases[] = {
      {"ZEL", String(1, "ZEL"), 16 + 8},
      {"System Administrator", String(1, "System Administrator"), 16 + 24},
      {"seven characters", String(1, "1234567"), 16 + 8},
      {"eight characters", String(1, "12345678"), 16 + 16},
      {"long", Long(1, 7), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ULONG size = 0;
    EXPECT_EQ(HrCountPropBytes(1, &c.value, &size), S_OK);
    EXPECT_EQ(size, c.size);
  }
  SPropValue mv[4] = {};
  mv[0].ulPropTag = PROP_TAG(PT_MV_STRING8, 1);  // 8 + 4 + 1 = 13, rounded once: 16
  mv[0].Value.MVszA = {2, strings};
  mv[1].ulPropTag = PROP_TAG(PT_MV_I2, 2);  // 6 -> 8
  mv[1].Value.MVi = {3, shorts};
  // Two entries of 8 bytes come first, and then each item is rounded by itself: 9 becomes 16 and 1
  // becomes 8. The strings above are rounded once, as a whole.
  mv[2].ulPropTag = PROP_TAG(PT_MV_BINARY, 3);  // 16 + 16 + 8
  mv[2].Value.MVbin = {2, items};
  mv[3].ulPropTag = PROP_TAG(PT_BINARY, 4);  // empty: no data
  ULONG size = 0;
  EXPECT_EQ(HrCountPropBytes(4, mv, &size), S_OK);
  // 64 for the four records and 64 for their data, 128 in all. The empty binary adds only its
  // record.
  EXPECT_EQ(size, 4 * 16u + 16 + 8 + 40);
  // The size pointer may be null, which turns the call into a mere check of the values.
  EXPECT_EQ(HrCountPropBytes(4, mv, nullptr), S_OK);
}

TEST(SettingsBlockWriter, RefusedValues) {
  // Zeroed apart from the tag, so it has a count of 0, which the writer refuses for a multi-valued
  // type.
  SPropValue mvEmpty{};
  mvEmpty.ulPropTag = PROP_TAG(PT_MV_LONG, 1);
  SPropValue binaryNull{};
  binaryNull.ulPropTag = PROP_TAG(PT_BINARY, 1);
  binaryNull.Value.bin.cb = 4;
  SPropValue nullWithId{};
  nullWithId.ulPropTag = PROP_TAG(PT_NULL, 1);
  SPropValue unknown{};
  unknown.ulPropTag = PROP_TAG(0x0099, 1);
  LPSTR holes[] = {const_cast<LPSTR>("a"), nullptr};
  SPropValue mvHole{};
  mvHole.ulPropTag = PROP_TAG(PT_MV_STRING8, 1);
  mvHole.Value.MVszA = {2, holes};
  struct Case {
    const char* what;
    SPropValue value;
  } cases[] = {
      {"identifier 0xFFFF", Long(0xFFFF, 1)},
      {"PT_LONG with identifier 0", Long(0, 1)},
      {"PT_NULL with identifier 1", nullWithId},
      {"null string", String(1, nullptr)},
      {"empty multi-valued", mvEmpty},
      {"binary without bytes", binaryNull},
      {"unknown type", unknown},
      {"multi-valued string with a null entry", mvHole},
  };
  // Taken before the loop, so that the comparison at the end shows that no refused call left a
  // buffer behind.
  long live = zel::mapi::LiveBufferCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bad value comes second, so the check has to go through the whole array, and one bad
    // value refuses the block even when the first is good.
    std::vector<SPropValue> values = {Long(1, 1), c.value};
    EXPECT_EQ(HrCountPropBytes(2, values.data(), nullptr), E_INVALIDARG);
    Written w = Write(u"ZEL3Data", values);
    EXPECT_EQ(w.hr, E_INVALIDARG);
  }
  EXPECT_EQ(zel::mapi::LiveBufferCount(), live);
}

TEST(SettingsBlockWriter, AllocationFailureLeavesNoBuffer) {
  zel::mapi::FailAllocationAfter(1);
  Written w = Write(u"ZEL3Data", GatewaySettingsValues());
  // Reset right after the call, before the result is checked, because the setting is not tied to
  // this test and the tests that follow need to allocate.
  zel::mapi::FailAllocationAfter(0);
  EXPECT_EQ(w.hr, MAPI_E_NOT_ENOUGH_MEMORY);
}

TEST(SettingsBlockRoundTrip, EveryTypeReadsBackAsWritten) {
  // The lengths matter: an empty string in the middle, and a last one whose NUL takes it to nine
  // bytes, past a multiple of eight.
  LPSTR strings[] = {const_cast<LPSTR>("one"), const_cast<LPSTR>(""), const_cast<LPSTR>("three!!!")};
  LPWSTR wides[] = {const_cast<LPWSTR>(u"\u00e9t\u00e9"), const_cast<LPWSTR>(u"x")};
  BYTE b1[] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  SBinary items[] = {{9, b1}, {0, nullptr}, {1, b1}};
  double doubles[] = {1.5, -2.25};
  LONG longs[] = {1, -2, 3};
  GUID g = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  GUID guids[] = {g, {5, 6, 7, {0}}};
  BYTE single[] = {0xAB};

  std::vector<SPropValue> v = GatewaySettingsValues();
  // Appends a value whose identifier is its position plus one. The first one added follows the 17
  // settings and gets 18, and the twelfth gets 29.
  auto add = [&](ULONG type, auto fill) {
    SPropValue p{};
    p.ulPropTag = PROP_TAG(type, static_cast<ULONG>(v.size() + 1));
    fill(p.Value);
    v.push_back(p);
  };
  add(PT_MV_STRING8, [&](PV& x) { x.MVszA = {3, strings}; });
  add(PT_MV_UNICODE, [&](PV& x) { x.MVszW = {2, wides}; });
  add(PT_MV_BINARY, [&](PV& x) { x.MVbin = {3, items}; });
  add(PT_MV_DOUBLE, [&](PV& x) { x.MVdbl = {2, doubles}; });
  add(PT_MV_LONG, [&](PV& x) { x.MVl = {3, longs}; });
  add(PT_MV_CLSID, [&](PV& x) { x.MVguid = {2, guids}; });
  add(PT_CLSID, [&](PV& x) { x.lpguid = &g; });
  add(PT_BINARY, [&](PV& x) { x.bin = {1, single}; });
  add(PT_BINARY, [&](PV& x) { x.bin = {0, nullptr}; });
  add(PT_UNICODE, [&](PV& x) { x.lpszW = const_cast<LPWSTR>(u"wide"); });
  add(PT_SYSTIME, [&](PV& x) { x.ft = {0x89ABCDEF, 0x01234567}; });
  add(PT_DOUBLE, [&](PV& x) { x.dbl = 3.75; });

  Written w = Write(u"ZEL3Data", v);
  ASSERT_EQ(w.hr, S_OK);
  ULONG count = 0;
  LPSPropValue read = nullptr;
  ASSERT_EQ(HrParseExtensionData(static_cast<ULONG>(w.bytes.size()), w.bytes.data(), nullptr, &count, &read), S_OK);
  // Frees the parsed array when the test ends. The strings and arrays read below are reached
  // through it, so it must last until the second write is done.
  zel::mapi::MapiBuffer<SPropValue> owner(read);
  ASSERT_EQ(count, v.size());
  for (ULONG i = 0; i < count; ++i) EXPECT_EQ(read[i].ulPropTag, v[i].ulPropTag) << i;

  GatewaySettings s;
  // The reader finds its settings although twelve values it does not use follow them.
  ASSERT_EQ(HrGetGatewaySettings(count, read, &s), S_OK);
  EXPECT_EQ(s.msInboundIdle, -1);
  EXPECT_STREQ(s.lpszPostmasterName, "System Administrator");

  // Skips the 17 gateway settings, so x[n] is the value of the nth add call, counted from 0. A
  // call inserted in between shifts each index after it.
  const SPropValue* x = read + 17;
  EXPECT_STREQ(x[0].Value.MVszA.lppszA[0], "one");
  EXPECT_STREQ(x[0].Value.MVszA.lppszA[1], "");
  EXPECT_STREQ(x[0].Value.MVszA.lppszA[2], "three!!!");
  EXPECT_EQ(std::u16string(x[1].Value.MVszW.lppszW[0]), u"\u00e9t\u00e9");
  EXPECT_EQ(std::u16string(x[1].Value.MVszW.lppszW[1]), u"x");
  ASSERT_EQ(x[2].Value.MVbin.cValues, 3u);
  EXPECT_EQ(std::memcmp(x[2].Value.MVbin.lpbin[0].lpb, b1, 9), 0);
  EXPECT_EQ(x[2].Value.MVbin.lpbin[1].cb, 0u);
  EXPECT_EQ(x[2].Value.MVbin.lpbin[2].lpb[0], 9);
  EXPECT_EQ(x[3].Value.MVdbl.lpdbl[1], -2.25);
  EXPECT_EQ(x[4].Value.MVl.lpl[1], -2);
  EXPECT_EQ(std::memcmp(&x[5].Value.MVguid.lpguid[1], &guids[1], sizeof(GUID)), 0);
  EXPECT_EQ(std::memcmp(x[6].Value.lpguid, &g, sizeof(GUID)), 0);
  EXPECT_EQ(x[7].Value.bin.lpb[0], 0xAB);
  EXPECT_EQ(x[8].Value.bin.cb, 0u);
  EXPECT_EQ(std::u16string(x[9].Value.lpszW), u"wide");
  EXPECT_EQ(x[10].Value.ft.dwHighDateTime, 0x01234567u);
  EXPECT_EQ(x[11].Value.dbl, 3.75);

  // Writing what was read gives the same bytes.
  Written again = Write(u"ZEL3Data", std::vector<SPropValue>(read, read + count));
  ASSERT_EQ(again.hr, S_OK);
  // Comparing whole blocks also covers what the single checks above leave out, such as padding and
  // offsets.
  EXPECT_EQ(again.bytes, w.bytes);
}

}  // namespace
