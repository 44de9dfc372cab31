// The combined address list, mapping to the gateway type, the postmaster
// and resolution against the global address list.
#include "gateway/flow/recipient_mapping.h"

#include <gtest/gtest.h>

#include <string>

#include "gateway/flow/address_list.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/gal.h"
#include "platform/mapi/message.h"
#include "platform/mapi/prop_values.h"
#include "platform/mapi/session.h"
#include "platform/mapi/util.h"
#include "platform/win32/errors.h"

using namespace zel::mapi;

namespace {

using zel::mapi::BinaryValue;
using zel::mapi::LongValue;
using zel::mapi::StringValue;

// Checks how a message's addressees are gathered into one combined list, mapped to the gateway's
// address type, exchanged with the system's postmaster and resolved against the global address
// list. The entries of that address list are shared by the whole process, so the fixture clears
// them before and after each test and fills in the same four. The mapping tests build rows by
// column position, hand the list to one function that rewrites it in place, and read the same
// positions back. An AdrList owns each list built here and frees it when the test ends.
class Mapping : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearGalEntries();
    // The gateway's proxy stands second, behind an X400 one, so a mapping that looked only at the
    // first proxy would miss it. The entry's own type is SMTP, which lets the tests tell its
    // native address from the proxy.
    ASSERT_EQ(HrAddGalEntry({"Smith", "SMTP", "smith@org.com", {"X400:c=US;a= ;p=ORG;s=Smith", "ZEL:SMITH"}, true, {}}),
              S_OK);
    // A proxy without a colon has no type; it serves the failure case.
    ASSERT_EQ(HrAddGalEntry({"Bad", "EX", "/CN=BAD", {"nocolon"}, true, {}}), S_OK);
    // Two entries share one proxy, which makes a lookup of ZEL:TWIN ambiguous.
    ASSERT_EQ(HrAddGalEntry({"Twin", "EX", "/CN=TWIN1", {"ZEL:TWIN"}, true, {}}), S_OK);
    ASSERT_EQ(HrAddGalEntry({"Twin", "EX", "/CN=TWIN2", {"ZEL:TWIN"}, true, {}}), S_OK);
    ASSERT_EQ(CreateSessionAddressBook(book_.put()), S_OK);
  }
  void TearDown() override { ClearGalEntries(); }
  std::string GalId(const char* address) {
    std::string id;
    EXPECT_EQ(HrGetGalEntryId(address, id), S_OK);
    return id;
  }
  // Returns a bare pointer that the caller must put into an AdrList. The row is only as wide as v,
  // so it may have fewer columns than a mapped row.
  LPADRLIST OneRowList(std::vector<SPropValue> v) {
    LPADRLIST list = nullptr;
    EXPECT_EQ(zel::flow::HrAllocAdrList(1, &list), S_OK);
    EXPECT_EQ(zel::flow::HrSetAdrListRow(0, static_cast<ULONG>(v.size()), v.data(), list), S_OK);
    return list;
  }
  ComPtr<IAddrBook> book_;
};

std::string SearchKey(const ADRENTRY& row) {
  // Goes by position, so the row must already have the mapping columns. The bytes include the
  // key's closing zero: "ZEL:SMITH" gives 10 bytes.
  const SBinary& b = row.rgPropVals[kColSearchKey].Value.bin;
  return std::string(reinterpret_cast<const char*>(b.lpb), b.cb);
}

TEST_F(Mapping, ProxyOfGatewayTypeGivesOneOff) {
  std::string id = GalId("smith@org.com");
  // Only two properties go in. The mapping has to look the rest up through the entry identifier
  // and widen the row to the full set of columns.
  AdrList list(OneRowList({BinaryValue(PR_ENTRYID, id), LongValue(PR_RECIPIENT_TYPE, MAPI_TO)}));
  ASSERT_EQ(HrMapRecipsToGatewayType(book_.get(), "ZEL", list.get()), S_OK);
  const ADRENTRY& r = list->aEntries[0];
  ASSERT_GE(r.cValues, cMappingColumns);
  EXPECT_STREQ(r.rgPropVals[0].Value.lpszA, "Smith");
  EXPECT_STREQ(r.rgPropVals[1].Value.lpszA, "ZEL");
  EXPECT_STREQ(r.rgPropVals[2].Value.lpszA, "SMITH");
  EXPECT_EQ(SearchKey(r), std::string("ZEL:SMITH") + '\0');
  // The one-off identifier in the platform's layout: flags, UID, version,
  // flags word (rich information), then the three strings.
  const SBinary& e = r.rgPropVals[kColEntryId].Value.bin;
  std::string expected("\0\0\0\0\x81\x2B\x1F\xA4\xBE\xA3\x10\x19\x9D\x6E\x00\xDD\x01\x0F\x54\x02\0\0\0\0", 24);
  // 6, 4 and 6 bytes with their closing zeros make 16, so the identifier is 40 bytes long. Both
  // lengths are given explicitly because the zeros inside would end a plain C string.
  expected += std::string("Smith\0ZEL\0SMITH\0", 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.lpb), e.cb), expected);
  EXPECT_EQ(r.rgPropVals[kColRecipientNumber].ulPropTag, PR_GATEWAY_RECIPIENT_NUMBER);
  // The row came without a number and the mapping filled in 1.
  EXPECT_EQ(r.rgPropVals[kColRecipientNumber].Value.l, 1);
  EXPECT_EQ(r.rgPropVals[kColResponsibility].ulPropTag, PR_RESPONSIBILITY);
}

TEST_F(Mapping, ProxyWithoutTypeFailsAndRowWithoutEntryIdIsBlanked) {
  AdrList bad(OneRowList({BinaryValue(PR_ENTRYID, GalId("/CN=BAD"))}));
  // One malformed proxy fails the whole call; it is not passed over as a mere mismatch.
  EXPECT_EQ(HrMapRecipsToGatewayType(book_.get(), "ZEL", bad.get()), E_FAIL);
  // This is the shape HrGetMessageAddressees gives an addressee the message does not have. It is
  // no error: the row gets all its columns, and the name and entry identifier keep their property
  // but turn into error values.
  AdrList none(OneRowList({LongValue(PR_NULL, MAPI_E_NOT_FOUND), LongValue(PR_RECIPIENT_TYPE, MAPI_TO)}));
  ASSERT_EQ(HrMapRecipsToGatewayType(book_.get(), "ZEL", none.get()), S_OK);
  const ADRENTRY& r = none->aEntries[0];
  ASSERT_EQ(r.cValues, cMappingColumns);
  EXPECT_EQ(r.rgPropVals[0].ulPropTag, CHANGE_PROP_TYPE(PR_DISPLAY_NAME, PT_ERROR));
  EXPECT_EQ(r.rgPropVals[kColEntryId].ulPropTag, CHANGE_PROP_TYPE(PR_ENTRYID, PT_ERROR));
}

TEST_F(Mapping, MatchProxy) {
  // The type is compared without regard to case and must match as a whole, so ZELX is another type
  // although it begins with ZEL. An empty address still matches. A well-formed proxy of another
  // type is reported as not found, while one without a type or without a colon is an error.
  struct {
    const char* proxy;
    HRESULT hr;
    const char* address;
  } cases[] = {{"zel:SMITH", S_OK, "SMITH"},         {"ZEL:", S_OK, ""},      {"SMTP:a@b", ZEL_E_NOT_FOUND, nullptr},
               {"ZELX:a", ZEL_E_NOT_FOUND, nullptr}, {":a", E_FAIL, nullptr}, {"ZEL", E_FAIL, nullptr}};
  for (auto& c : cases) {
    LPSTR a = nullptr;
    EXPECT_EQ(HrMatchProxyPrefix("ZEL", c.proxy, &a), c.hr) << c.proxy;
    if (c.address) {
      EXPECT_STREQ(a, c.address);
    }
    // A match hands back a buffer that the caller has to free, even when the address is empty.
    if (a) MAPIFreeBuffer(a);
  }
}

TEST_F(Mapping, PostmasterBothWays) {
  for (const char* name : {".", "postmaster", "PM@GATE"}) {
    // All columns but the name are PR_NULL, so the name alone decides. It matches as a single dot,
    // as the postmaster's name or as the postmaster's address: PM@GATE equals pm@gate, since case
    // does not count.
    AdrList list(OneRowList(std::vector<SPropValue>(cMappingColumns, LongValue(PR_NULL, 0))));
    list->aEntries[0].rgPropVals[0] = StringValue(PR_DISPLAY_NAME, name);
    ASSERT_EQ(HrMapPostmasterToSystem(book_.get(), "Postmaster", "pm@gate", list.get()), S_OK);
    EXPECT_STREQ(list->aEntries[0].rgPropVals[1].Value.lpszA, "SYSTEM") << name;
    EXPECT_EQ(SearchKey(list->aEntries[0]), std::string("SYSTEM:SYSTEM ADMINISTRATOR") + '\0');
  }
  // The way back also ignores case, and takes name, type and address from the arguments.
  AdrList list(OneRowList(std::vector<SPropValue>(cMappingColumns, LongValue(PR_NULL, 0))));
  list->aEntries[0].rgPropVals[0] = StringValue(PR_DISPLAY_NAME, "system administrator");
  ASSERT_EQ(HrMapSystemToPostmaster(book_.get(), "ZEL", "Postmaster", "PM", list.get()), S_OK);
  EXPECT_STREQ(list->aEntries[0].rgPropVals[0].Value.lpszA, "Postmaster");
  EXPECT_STREQ(list->aEntries[0].rgPropVals[1].Value.lpszA, "ZEL");
  EXPECT_STREQ(list->aEntries[0].rgPropVals[2].Value.lpszA, "PM");
}

TEST_F(Mapping, ResolveInGalFoundAmbiguousUnknown) {
  ComPtr<IUnknown> root, galObj;
  ULONG type = 0;
  std::string galContainer(4, '\0');
  // The length is explicit because these bytes contain a zero. With the four zero bytes in front
  // the identifier is 21 bytes long.
  galContainer += std::string("\xDC\xA7\x40\xC8\xC0\x42\x10\x1A\xB4\xB9\x08\x00\x2B\x2F\xE1\x82\x01", 17);
  ASSERT_EQ(book_->OpenEntry(static_cast<ULONG>(galContainer.size()), reinterpret_cast<LPENTRYID>(galContainer.data()),
                             nullptr, 0, &type, galObj.put()),
            S_OK);
  LPADRLIST raw = nullptr;
  ASSERT_EQ(zel::flow::HrAllocAdrList(3, &raw), S_OK);
  AdrList list(raw);
  // One key with a single owner, one with two owners, and a row with no key at all.
  const char* keys[] = {"ZEL:SMITH", "ZEL:TWIN", nullptr};
  for (ULONG i = 0; i < 3; ++i) {
    std::vector<SPropValue> v(cMappingColumns, LongValue(PR_NULL, 0));
    v[0] = StringValue(PR_DISPLAY_NAME, "x");
    // Declared outside the condition below, so that the bytes are still there when the row is set.
    std::string key = keys[i] ? std::string(keys[i]) + '\0' : std::string();
    if (keys[i]) v[kColSearchKey] = BinaryValue(PR_SEARCH_KEY, key);
    ASSERT_EQ(zel::flow::HrSetAdrListRow(i, cMappingColumns, v.data(), list.get()), S_OK);
  }
  // The call succeeds although two of the three rows find no single entry; the outcome of a row is
  // in its column 10.
  ASSERT_EQ(HrResolveRecipsInGal(book_.get(), static_cast<IABContainer*>(galObj.get()), list.get()), S_OK);
  // The row now carries the entry's own address and identifier, not the proxy it was found by. The
  // search key is built from that address in upper case.
  EXPECT_STREQ(list->aEntries[0].rgPropVals[2].Value.lpszA, "smith@org.com");
  EXPECT_EQ(SearchKey(list->aEntries[0]), std::string("SMTP:SMITH@ORG.COM") + '\0');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(list->aEntries[0].rgPropVals[4].Value.bin.lpb),
                        list->aEntries[0].rgPropVals[4].Value.bin.cb),
            GalId("smith@org.com"));
  // Column 10 holds a long with the row's result: 0 for a row that was found, an error code
  // otherwise. Rows that were not resolved keep their old name.
  for (ULONG i = 0; i < 3; ++i) EXPECT_EQ(list->aEntries[i].rgPropVals[10].ulPropTag, 0x65FF0003u);
  EXPECT_EQ(list->aEntries[0].rgPropVals[10].Value.l, 0);
  EXPECT_EQ(list->aEntries[1].rgPropVals[10].Value.l, MAPI_E_AMBIGUOUS_RECIP);
  EXPECT_STREQ(list->aEntries[1].rgPropVals[0].Value.lpszA, "x");
  EXPECT_STREQ(list->aEntries[2].rgPropVals[0].Value.lpszA, "x");  // looked up as UNKNOWN:UNKNOWN
}

TEST_F(Mapping, CombinedListRowsAndCounts) {
  ComPtr<IMessage> m;
  ASSERT_EQ(CreateMemoryMessage(m.put()), S_OK);
  std::string sender = "SENDERID", orig = "ORIGID";
  SPropValue p = BinaryValue(PR_SENDER_ENTRYID, sender);
  ASSERT_EQ(HrSetOneProp(m.get(), &p), S_OK);
  // FLATENTRYLIST of two entries, 3 and 4 bytes, each padded to 4.
  std::string flat("\x02\0\0\0\x10\0\0\0\x03\0\0\0ABC\0\x04\0\0\0WXYZ", 24);
  p = BinaryValue(PR_REPLY_RECIPIENT_ENTRIES, flat);
  ASSERT_EQ(HrSetOneProp(m.get(), &p), S_OK);
  LPADRLIST raw = nullptr;
  ASSERT_EQ(zel::flow::HrAllocAdrList(2, &raw), S_OK);
  AdrList recips(raw);
  // Only the second recipient has an original entry identifier, so just one row is added for
  // original recipients.
  SPropValue r0[] = {StringValue(PR_DISPLAY_NAME, "A"), LongValue(PR_RECIPIENT_TYPE, MAPI_TO)};
  SPropValue r1[] = {StringValue(PR_DISPLAY_NAME, "B"), BinaryValue(PR_ORIGINAL_ENTRYID, orig),
                     LongValue(PR_RECIPIENT_TYPE, MAPI_CC)};
  ASSERT_EQ(zel::flow::HrSetAdrListRow(0, 2, r0, recips.get()), S_OK);
  ASSERT_EQ(zel::flow::HrSetAdrListRow(1, 3, r1, recips.get()), S_OK);
  ASSERT_EQ(m->ModifyRecipients(0, recips.get()), S_OK);

  LPADRLIST list = nullptr;
  ULONG cOrig = 0, cReply = 0, cRecip = 0;
  LPSRowSet rows = nullptr;
  // The list is laid out by position: originators, reply recipients, recipients, then original
  // recipients. The three counts cover the first groups and the remainder is the last: 18 - 13 - 2
  // - 2 = 1.
  ASSERT_EQ(HrGetMessageAddressees(m.get(), &list, &cOrig, &cReply, &cRecip, &rows), S_OK);
  AdrList owned(list);
  RowSet ownedRows(rows);
  EXPECT_EQ(cOrig, 13u);
  EXPECT_EQ(cReply, 2u);
  EXPECT_EQ(cRecip, 2u);
  ASSERT_EQ(list->cEntries, 13u + 2 + 2 + 1);
  EXPECT_EQ(list->aEntries[0].rgPropVals[0].ulPropTag, PR_ENTRYID);
  // An originator the message lacks still takes its row, so the later rows do not shift.
  EXPECT_EQ(list->aEntries[1].rgPropVals[0].ulPropTag, PR_NULL);
  EXPECT_EQ(list->aEntries[1].rgPropVals[0].Value.err, MAPI_E_NOT_FOUND);
  EXPECT_EQ(list->aEntries[12].rgPropVals[1].Value.l, MAPI_TO);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(list->aEntries[13].rgPropVals[0].Value.bin.lpb), 3), "ABC");
  EXPECT_EQ(list->aEntries[14].rgPropVals[0].Value.bin.cb, 4u);
  EXPECT_STREQ(list->aEntries[16].rgPropVals[0].Value.lpszA, "B");
  const ADRENTRY& o = list->aEntries[17];
  ASSERT_EQ(o.cValues, 3u);
  EXPECT_EQ(o.rgPropVals[1].ulPropTag, PR_GATEWAY_RECIPIENT_NUMBER);
  // The number is the zero-based position of the recipient this row belongs to: B is recipient 1.
  EXPECT_EQ(o.rgPropVals[1].Value.l, 1);

  // A damaged reply list is refused.
  std::string damaged("\x05\0\0\0\x10\0\0\0\x30\0\0\0", 12);
  // The first entry claims 48 bytes, but the value ends right after that length.
  p = BinaryValue(PR_REPLY_RECIPIENT_ENTRIES, damaged);
  ASSERT_EQ(HrSetOneProp(m.get(), &p), S_OK);
  // The failing call sets list to null. The earlier list is not lost by this, because owned still
  // holds it.
  EXPECT_EQ(HrGetMessageAddressees(m.get(), &list, &cOrig, &cReply, &cRecip, &rows), E_FAIL);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
