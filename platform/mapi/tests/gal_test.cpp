// The session address book's global address list: ResolveNames and
// PrepareRecips over the entry table.
#include <gtest/gtest.h>

#include <string>

#include "platform/dapi/directory.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/gal.h"
#include "platform/mapi/session.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"

using namespace zel::mapi;

namespace {

// Every test starts from the same three entries and an open address book. Both Bobs share the
// proxy ZEL:BOB, so a lookup by that address has two matches, while their EX addresses still tell
// them apart. gal_ is reached from the root container's hierarchy table and not built directly, so
// a break anywhere along that path fails SetUp before any test body runs.
class Gal : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearGalEntries();
    ASSERT_EQ(
        HrAddGalEntry({"Ann Smith", "EX", "/O=ORG/OU=SITE/CN=ASMITH", {"SMTP:ann@org.com", "ZEL:ASMITH"}, true, {}}),
        S_OK);
    // The fifth field is false here and true for the other two entries; the PrepareRecips test
    // reads it back as PR_SEND_RICH_INFO equal to 0.
    ASSERT_EQ(HrAddGalEntry({"Bob", "EX", "/O=ORG/OU=SITE/CN=BOB1", {"ZEL:BOB"}, false, {}}), S_OK);
    ASSERT_EQ(HrAddGalEntry({"Bob", "EX", "/O=ORG/OU=SITE/CN=BOB2", {"ZEL:BOB"}, true, {}}), S_OK);
    ASSERT_EQ(CreateSessionAddressBook(book_.put()), S_OK);
    // The root container's hierarchy table names the global address list.
    ComPtr<IUnknown> root;
    ULONG type = 0;
    // A zero length with a null identifier asks for the root container.
    ASSERT_EQ(book_->OpenEntry(0, nullptr, nullptr, 0, &type, root.put()), S_OK);
    ComPtr<IMAPITable> hierarchy;
    ASSERT_EQ(static_cast<IABContainer*>(root.get())->GetHierarchyTable(0, hierarchy.put()), S_OK);
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(hierarchy.get(), nullptr, nullptr, nullptr, 0, &rows), S_OK);
    // id below points into these rows, so the owner has to live until OpenEntry has used the
    // identifier.
    RowSet owned(rows);
    LPSPropValue id = PpropFindProp(rows->aRow[0].lpProps, rows->aRow[0].cValues, PR_ENTRYID);
    ComPtr<IUnknown> gal;
    ASSERT_EQ(book_->OpenEntry(id->Value.bin.cb, reinterpret_cast<LPENTRYID>(id->Value.bin.lpb), nullptr, 0, &type,
                               gal.put()),
              S_OK);
    // release() hands the one reference over to gal_; using get() here would leave two owners for
    // a single reference.
    gal_.reset(static_cast<IABContainer*>(gal.release()));
  }
  // The entries live outside the fixture object, so they are cleared here as well as in SetUp to
  // keep them from reaching other tests.
  void TearDown() override { ClearGalEntries(); }

  ComPtr<IAddrBook> book_;
  ComPtr<IABContainer> gal_;
};

// Builds the list ResolveNames works on: one row per name, typed MAPI_TO. The list and each row's
// values are separate MAPI allocations, because a resolver replaces a row's values on their own.
// The caller owns the result and wraps it in AdrList.
LPADRLIST NameList(std::initializer_list<const char*> names) {
  LPADRLIST list = nullptr;
  ULONG n = static_cast<ULONG>(names.size());
  MAPIAllocateBuffer(CbNewADRLIST(n), reinterpret_cast<LPVOID*>(&list));
  list->cEntries = n;
  ULONG i = 0;
  for (const char* name : names) {
    SPropValue v[2]{};
    v[0].ulPropTag = PR_DISPLAY_NAME;
    v[0].Value.lpszA = const_cast<LPSTR>(name);
    v[1].ulPropTag = PR_RECIPIENT_TYPE;
    v[1].Value.l = MAPI_TO;
    // The copy takes the strings along, so v may go out of scope at the end of each turn and the
    // const_cast above never leads to a write into a literal.
    ScDupPropset(2, v, MAPIAllocateBuffer, &list->aEntries[i].rgPropVals);
    list->aEntries[i++].cValues = 2;
  }
  return list;
}

// Covers the three outcomes of an address lookup in a single call: one match, several matches and
// none.
TEST_F(Gal, ResolveNamesByAddressFindsOneOrMarksAmbiguous) {
  AdrList list(NameList({"SMTP:ANN@ORG.COM", "ZEL:BOB", "ZEL:NOBODY", "EX:/o=org/ou=site/cn=asmith"}));
  // Same layout as FlagList, a count followed by the flags, but with room for four; hence the cast
  // at the call.
  struct {
    ULONG cFlags;
    ULONG ulFlag[4];
  } flags = {4, {MAPI_UNRESOLVED, MAPI_UNRESOLVED, MAPI_UNRESOLVED, MAPI_UNRESOLVED}};
  // The last tag is one that no entry has, to show what a missing column turns into.
  SizedSPropTagArray(4, tags) = {4, {PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS, 0x65FF0003}};
  ASSERT_EQ(gal_->ResolveNames(LPSPropTagArrayOf(tags), EMS_AB_ADDRESS_LOOKUP, list.get(),
                               reinterpret_cast<LPFlagList>(&flags)),
            S_OK);
  // The first and last names differ in case from the stored addresses and still match. The last
  // one has no matching proxy: it is found by the entry's own type and address, EX plus the /O=ORG
  // path.
  EXPECT_EQ(flags.ulFlag[0], MAPI_RESOLVED);
  EXPECT_EQ(flags.ulFlag[1], MAPI_AMBIGUOUS);
  EXPECT_EQ(flags.ulFlag[2], MAPI_UNRESOLVED);
  EXPECT_EQ(flags.ulFlag[3], MAPI_RESOLVED);
  const ADRENTRY& r = list->aEntries[0];
  ASSERT_EQ(r.cValues, 5u);  // the four asked columns, then PR_RECIPIENT_TYPE
  EXPECT_STREQ(r.rgPropVals[0].Value.lpszA, "Ann Smith");
  EXPECT_STREQ(r.rgPropVals[1].Value.lpszA, "EX");
  EXPECT_STREQ(r.rgPropVals[2].Value.lpszA, "/O=ORG/OU=SITE/CN=ASMITH");
  // The identifier stays and the type 0003 becomes 000A, PT_ERROR, so a missing column still fills
  // its place.
  EXPECT_EQ(r.rgPropVals[3].ulPropTag, 0x65FF000Au);
  // The row came in with a display name and a recipient type. The name is replaced by the resolved
  // one and the type is kept behind the columns, which gives 4 + 1 = 5 values.
  EXPECT_EQ(r.rgPropVals[4].ulPropTag, PR_RECIPIENT_TYPE);
  // Rows that are ambiguous or not found keep the name as it was typed.
  EXPECT_STREQ(list->aEntries[1].rgPropVals[0].Value.lpszA, "ZEL:BOB");
  EXPECT_STREQ(list->aEntries[2].rgPropVals[0].Value.lpszA, "ZEL:NOBODY");
}

// Three kinds of row go in: a directory entry, a one-off address and a row without an identifier.
TEST_F(Gal, PrepareRecipsPutsAskedColumnsFirst) {
  std::string galId;
  ASSERT_EQ(HrGetGalEntryId("/O=ORG/OU=SITE/CN=BOB1", galId), S_OK);
  ULONG cbOneOff = 0;
  LPENTRYID oneOff = nullptr;
  ASSERT_EQ(book_->CreateOneOff(const_cast<LPSTR>("Carl"), const_cast<LPSTR>("ZEL"), const_cast<LPSTR>("CARL"), 0,
                                &cbOneOff, &oneOff),
            S_OK);
  // The cast only fits the owner's pointer type; the block holds an entry identifier, not property
  // values, and must never be read as such.
  PropArray oneOffOwned(reinterpret_cast<LPSPropValue>(oneOff));
  LPADRLIST raw = nullptr;
  MAPIAllocateBuffer(CbNewADRLIST(3), reinterpret_cast<LPVOID*>(&raw));
  AdrList list(raw);
  list->cEntries = 3;
  auto row = [&](ULONG i, ULONG cb, LPBYTE id) {
    SPropValue v[2]{};
    v[0].ulPropTag = PR_RESPONSIBILITY;
    v[0].Value.b = 1;
    v[1].ulPropTag = PR_ENTRYID;
    v[1].Value.bin = {cb, id};
    // With cb equal to 0 only the first value is copied, so row 2 carries PR_RESPONSIBILITY and no
    // PR_ENTRYID at all.
    ScDupPropset(cb ? 2 : 1, v, MAPIAllocateBuffer, &list->aEntries[i].rgPropVals);
    list->aEntries[i].cValues = cb ? 2 : 1;
  };
  row(0, static_cast<ULONG>(galId.size()), reinterpret_cast<LPBYTE>(galId.data()));
  row(1, cbOneOff, reinterpret_cast<LPBYTE>(oneOff));
  row(2, 0, nullptr);
  SizedSPropTagArray(5, tags) = {
      5, {PR_DISPLAY_NAME, PR_ADDRTYPE, PR_SEND_RICH_INFO, PR_RESPONSIBILITY, PR_EMS_AB_PROXY_ADDRESSES}};
  ASSERT_EQ(book_->PrepareRecips(0, LPSPropTagArrayOf(tags), list.get()), S_OK);
  const ADRENTRY& gal = list->aEntries[0];
  // Five asked columns plus the row's PR_ENTRYID make six. PR_RESPONSIBILITY was both asked for
  // and already present, and is counted once.
  ASSERT_EQ(gal.cValues, 6u);
  EXPECT_STREQ(gal.rgPropVals[0].Value.lpszA, "Bob");
  EXPECT_STREQ(gal.rgPropVals[1].Value.lpszA, "EX");
  EXPECT_EQ(gal.rgPropVals[2].Value.b, 0);
  EXPECT_EQ(gal.rgPropVals[3].ulPropTag, PR_RESPONSIBILITY);  // the row's own value
  ASSERT_EQ(gal.rgPropVals[4].ulPropTag, PR_EMS_AB_PROXY_ADDRESSES);
  EXPECT_STREQ(gal.rgPropVals[4].Value.MVszA.lppszA[0], "ZEL:BOB");
  EXPECT_EQ(gal.rgPropVals[5].ulPropTag, PR_ENTRYID);
  const ADRENTRY& off = list->aEntries[1];
  ASSERT_EQ(off.cValues, 6u);
  EXPECT_STREQ(off.rgPropVals[0].Value.lpszA, "Carl");
  EXPECT_STREQ(off.rgPropVals[1].Value.lpszA, "ZEL");
  // A one-off has no proxy addresses, so the column holds an error in place 4 and the later values
  // do not shift.
  EXPECT_EQ(off.rgPropVals[4].ulPropTag, CHANGE_PROP_TYPE(PR_EMS_AB_PROXY_ADDRESSES, PT_ERROR));
  EXPECT_EQ(list->aEntries[2].cValues, 1u);  // no entry identifier: unchanged
}

TEST_F(Gal, ListsTheDirectorysMailRecipientsAsTheyStandNow) {
  using zel::dapi::DirValue;
  // Written straight into the directory, as another process does.
  const char* mailbox = "/o=ORG/ou=SITE/cn=Recipients/cn=CAROL";
  const char* custom = "/o=ORG/ou=SITE/cn=Recipients/cn=DAN";
  ASSERT_EQ(zel::dapi::DirCreateObject(mailbox, "Mailbox"), ERROR_SUCCESS);
  ASSERT_EQ(zel::dapi::DirSetAttributes(mailbox, {{"Display-Name", {DirValue::Text("Carol Jones")}},
                                                  {"Proxy-Addresses", {DirValue::Text("ZEL:CAROL")}}}),
            ERROR_SUCCESS);
  ASSERT_EQ(zel::dapi::DirCreateObject(custom, "Remote-Address"), ERROR_SUCCESS);
  // DAN gets no Display-Name, which makes the listing fall back to the last name part of his
  // directory path.
  ASSERT_EQ(zel::dapi::DirSetAttributes(custom, {{"Target-Address", {DirValue::Text("ZEL:dan@switch")}}}),
            ERROR_SUCCESS);
  // An object that is no mail recipient, there to show that the list filters by class.
  ASSERT_EQ(zel::dapi::DirCreateObject("/o=ORG/ou=SITE/cn=Configuration/cn=Site-Addressing", "Site-Addressing"),
            ERROR_SUCCESS);

  AdrList list(NameList({"ZEL:carol", "ZEL:DAN@SWITCH"}));
  struct {
    ULONG cFlags;
    ULONG ulFlag[2];
  } flags = {2, {MAPI_UNRESOLVED, MAPI_UNRESOLVED}};
  SizedSPropTagArray(3, tags) = {3, {PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS}};
  ASSERT_EQ(gal_->ResolveNames(LPSPropTagArrayOf(tags), EMS_AB_ADDRESS_LOOKUP, list.get(),
                               reinterpret_cast<LPFlagList>(&flags)),
            S_OK);
  ASSERT_EQ(flags.ulFlag[0], MAPI_RESOLVED);
  EXPECT_STREQ(list->aEntries[0].rgPropVals[0].Value.lpszA, "Carol Jones");
  EXPECT_STREQ(list->aEntries[0].rgPropVals[1].Value.lpszA, "EX");
  EXPECT_STREQ(list->aEntries[0].rgPropVals[2].Value.lpszA, mailbox);
  ASSERT_EQ(flags.ulFlag[1], MAPI_RESOLVED);
  EXPECT_STREQ(list->aEntries[1].rgPropVals[0].Value.lpszA, "DAN");  // the common name
  // The type is the part of the target address before the colon, ZEL from ZEL:dan@switch, unlike
  // the mailbox above, which is listed as EX.
  EXPECT_STREQ(list->aEntries[1].rgPropVals[1].Value.lpszA, "ZEL");

  // Five recipients, not the site's configuration object.
  ComPtr<IMAPITable> contents;
  ASSERT_EQ(gal_->GetContentsTable(0, contents.put()), S_OK);
  ULONG count = 0;
  ASSERT_EQ(contents->GetRowCount(0, &count), S_OK);
  // Three entries from SetUp plus Carol and Dan.
  EXPECT_EQ(count, 5u);
  ClearGalEntries();
  // This delete succeeds after ClearGalEntries, so clearing leaves the object in place; without
  // the delete it would outlast the test.
  EXPECT_EQ(zel::dapi::DirDeleteObject("/o=ORG/ou=SITE/cn=Configuration/cn=Site-Addressing"), ERROR_SUCCESS);
}

}  // namespace
