// Splitting a mapped combined list back into originator properties and
// recipient rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gateway/flow/recipient_split.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/util.h"

using namespace zel::mapi;

namespace {

SPropValue Str(ULONG tag, const char* s) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.lpszA = const_cast<LPSTR>(s);
  return v;
}
SPropValue Lng(ULONG tag, LONG l) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.l = l;
  return v;
}

// A mapped row: 11 columns, name and entry identifier given.
std::vector<SPropValue> Row(const char* name, const char* id) {
  std::vector<SPropValue> v(cMappingColumns, Lng(CHANGE_PROP_TYPE(PR_ADDRTYPE, PT_ERROR), MAPI_E_NOT_FOUND));
  v[kColDisplayName] = Str(PR_DISPLAY_NAME, name);
  v[kColAddrType] = Str(PR_ADDRTYPE, "ZEL");
  if (id) {
    v[kColEntryId].ulPropTag = PR_ENTRYID;
    v[kColEntryId].Value.bin = {static_cast<ULONG>(std::strlen(id)), reinterpret_cast<LPBYTE>(const_cast<char*>(id))};
  }
  v[kColProxyAddresses] = Lng(0x65FF0003, 0);
  return v;
}

LPADRLIST Build(ULONG replies, ULONG recips, bool withOriginal) {
  ULONG n = 13 + replies + recips + (withOriginal ? 1 : 0);
  LPADRLIST list = nullptr;
  EXPECT_EQ(zel::flow::HrAllocAdrList(n, &list), S_OK);
  ULONG at = 0;
  for (ULONG i = 0; i < 13; ++i) {
    auto v = Row(i == 0 ? "Sender" : "x", i == 0 ? "SID" : nullptr);
    zel::flow::HrSetAdrListRow(at++, cMappingColumns, v.data(), list);
  }
  const char* replyNames[] = {"R1", "R2"};
  const char* replyIds[] = {"ABC", "WXYZ"};
  for (ULONG i = 0; i < replies; ++i) {
    auto v = Row(replyNames[i], replyIds[i]);
    zel::flow::HrSetAdrListRow(at++, cMappingColumns, v.data(), list);
  }
  for (ULONG i = 0; i < recips; ++i) {
    auto v = Row(i == 0 ? "To0" : "To1", "RID");
    zel::flow::HrSetAdrListRow(at++, cMappingColumns, v.data(), list);
  }
  if (withOriginal) {
    auto v = Row("Orig", "OID");
    v[kColRecipientNumber] = Lng(PR_GATEWAY_RECIPIENT_NUMBER, 1);
    zel::flow::HrSetAdrListRow(at++, cMappingColumns, v.data(), list);
  }
  return list;
}

TEST(SplitAddressees, OriginatorGroupsReplyListAndOriginalRecipient) {
  AdrList list(Build(2, 2, true));
  ULONG cProps = 0;
  LPSPropValue props = nullptr;
  LPADRLIST recips = nullptr;
  ASSERT_EQ(HrSplitMessageAddressees(nullptr, 13, 2, 2, list.get(), &cProps, &props, &recips), S_OK);
  PropArray ownedProps(props);
  AdrList ownedRecips(recips);
  ASSERT_EQ(cProps, 70u);
  EXPECT_EQ(props[0].ulPropTag, PR_SENDER_NAME);
  EXPECT_STREQ(props[0].Value.lpszA, "Sender");
  EXPECT_EQ(props[1].ulPropTag, PR_SENDER_ADDRTYPE);
  EXPECT_EQ(props[3].ulPropTag, CHANGE_PROP_TYPE(PR_SENDER_SEARCH_KEY, PT_ERROR));
  EXPECT_EQ(props[4].ulPropTag, PR_SENDER_ENTRYID);
  EXPECT_EQ(props[21].ulPropTag, PR_NULL);  // group 4 has no address type
  EXPECT_EQ(props[65].ulPropTag, PR_REPLY_RECIPIENT_NAMES);
  EXPECT_STREQ(props[65].Value.lpszA, "R1;R2");
  ASSERT_EQ(props[69].ulPropTag, PR_REPLY_RECIPIENT_ENTRIES);
  const std::string flat("\x02\0\0\0\x10\0\0\0\x03\0\0\0ABC\0\x04\0\0\0WXYZ", 24);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(props[69].Value.bin.lpb), props[69].Value.bin.cb), flat);
  ASSERT_EQ(recips->cEntries, 2u);
  EXPECT_STREQ(recips->aEntries[0].rgPropVals[0].Value.lpszA, "To0");
  EXPECT_EQ(PROP_TYPE(recips->aEntries[0].rgPropVals[kColOriginalDisplayName].ulPropTag), PT_ERROR);
  EXPECT_EQ(recips->aEntries[1].rgPropVals[kColOriginalDisplayName].ulPropTag, PR_ORIGINAL_DISPLAY_NAME);
  EXPECT_STREQ(recips->aEntries[1].rgPropVals[kColOriginalDisplayName].Value.lpszA, "Orig");
  EXPECT_EQ(recips->aEntries[1].rgPropVals[kColOriginalEntryId].ulPropTag, PR_ORIGINAL_ENTRYID);
  EXPECT_EQ(recips->aEntries[1].rgPropVals[kColProxyAddresses].ulPropTag, PR_NULL);
}

TEST(SplitAddressees, NoRepliesGiveErrorValuesAndBadCountsFail) {
  AdrList list(Build(0, 1, false));
  ULONG cProps = 0;
  LPSPropValue props = nullptr;
  LPADRLIST recips = nullptr;
  ASSERT_EQ(HrSplitMessageAddressees(nullptr, 13, 0, 1, list.get(), &cProps, &props, &recips), S_OK);
  PropArray ownedProps(props);
  AdrList ownedRecips(recips);
  EXPECT_EQ(props[65].ulPropTag, CHANGE_PROP_TYPE(PR_REPLY_RECIPIENT_NAMES, PT_ERROR));
  EXPECT_EQ(props[69].ulPropTag, CHANGE_PROP_TYPE(PR_REPLY_RECIPIENT_ENTRIES, PT_ERROR));
  LPSPropValue p2 = nullptr;
  LPADRLIST r2 = nullptr;
  EXPECT_EQ(HrSplitMessageAddressees(nullptr, 12, 0, 1, list.get(), &cProps, &p2, &r2), E_INVALIDARG);
  EXPECT_EQ(HrSplitMessageAddressees(nullptr, 13, 0, 2, list.get(), &cProps, &p2, &r2), E_INVALIDARG);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(r2, nullptr);
}

}  // namespace
