// Shared set-up of the processing tests (see processing_fixture.h); no tests of its own.
#include "gateway/flow/tests/processing_fixture.h"

#include "gateway/flow/outbound.h"

#include <cstring>

#include "gateway/mapi_session.h"
#include "gateway/profile.h"
#include "platform/mapi/store.h"
#include "platform/win32/registry.h"

namespace processing_test {

namespace {
// Runs each processing test inside a real gateway MAPI session and gives it helpers to build
// messages, run an outbound pass and look at the result. SetUp installs the doubles, the service
// states and the registry parameters, then starts the session and borrows its store, folders and
// address book. The helpers work on those borrowed objects, so they need a SetUp that got that
// far. Folders, in-progress lists and gateway state outlive a single test, which is why SetUp
// clears them. Helpers that read report a failure through their return value, while those that
// change something fail the test.
DWORD AllRunning(LPCSTR, LPCSTR, DWORD* state) {
  *state = SERVICE_RUNNING;
  return 0;
}
// Creates the key on the first call and opens it on later ones, so the parameters gather under one
// key. The service name in the path has to match the one SetUp starts the session for.
void SetParameter(const char* name, const char* value) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\GW1\\Parameters", 0, nullptr, 0, KEY_WRITE,
                  nullptr, &key, nullptr);
  // The size of a REG_SZ value includes its closing zero: "ZEL" is written as 4 bytes.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(strlen(value) + 1));
  RegCloseKey(key);
}
}  // namespace

void ProcessingFixture::SetUp() {
  UseDoubles();
  SetServiceStateSource(AllRunning);
  SetParameter("HomeDSA", "SERVER1");
  SetParameter("SiteDN", "/o=Org/ou=Site");
  SetParameter("CommonName", "ZEL");
  SetParameter("ObjectGUID", kGatewayObjectGuid);
  ASSERT_EQ(HrStartMapiSessionFor("GW1", FALSE), S_OK);
  // Set only once the session runs. A failed ASSERT above leaves SetUp at once, but TearDown still
  // runs and must then not stop a session that never started.
  started_ = true;
  store_ = ComPtr<IMsgStore>::Borrow(GetStore());
  mtsIn_ = ComPtr<IMAPIFolder>::Borrow(GetMtsInFolder());
  mtsOut_ = ComPtr<IMAPIFolder>::Borrow(GetMtsOutFolder());
  addrBook_ = ComPtr<IAddrBook>::Borrow(GetAddressBook());
  EmptyFolder(mtsIn_.get());
  EmptyFolder(mtsOut_.get());
  ClearLists();
  State() = GatewayState{};
}

void ProcessingFixture::TearDown() {
  ClearLists();
  // The borrowed pointers go before the session they came from is stopped.
  store_.reset();
  mtsIn_.reset();
  mtsOut_.reset();
  addrBook_.reset();
  if (started_) HrStopMapiSession();
  SetServiceStateSource(nullptr);
}

std::string ProcessingFixture::OneOff(const char* name, const char* type, const char* address) {
  ULONG size = 0;
  LPENTRYID id = nullptr;
  EXPECT_EQ(addrBook_->CreateOneOff(const_cast<LPSTR>(name), const_cast<LPSTR>(type), const_cast<LPSTR>(address), 0,
                                    &size, &id),
            S_OK);
  // The identifier is binary and holds zero bytes, so it is copied by size; after that the MAPI
  // buffer can be freed.
  std::string bytes(reinterpret_cast<const char*>(id), size);
  MAPIFreeBuffer(id);
  return bytes;
}

void ProcessingFixture::SetRecipients(IMessage* message, const std::vector<Recipient>& recipients) {
  std::vector<std::vector<SPropValue>> rows;
  std::vector<std::string> ids;
  // An SPropValue holds a pointer, not the bytes. The identifiers therefore stay in ids until
  // ScDupPropset has copied the row that refers to them.
  ids.reserve(recipients.size());
  for (const Recipient& r : recipients) ids.push_back(OneOff(r.name.c_str(), r.type.c_str(), r.address.c_str()));
  LPVOID p = nullptr;
  // One entry more than needed, so that an empty recipient list still allocates room for a row.
  ASSERT_EQ(MAPIAllocateBuffer(CbNewADRLIST(static_cast<ULONG>(recipients.size() + 1)), &p), S_OK);
  auto* list = static_cast<LPADRLIST>(p);
  list->cEntries = 0;
  for (size_t i = 0; i < recipients.size(); ++i) {
    const Recipient& r = recipients[i];
    std::vector<SPropValue> row = {Str(PR_DISPLAY_NAME, r.name.c_str()), Str(PR_ADDRTYPE, r.type.c_str()),
                                   Str(PR_EMAIL_ADDRESS, r.address.c_str()), Bin(PR_ENTRYID, ids[i]),
                                   Lng(PR_RECIPIENT_TYPE, MAPI_TO)};
    row.insert(row.end(), r.extra.begin(), r.extra.end());
    LPSPropValue copy = nullptr;
    // Each row becomes one MAPI block of its own, as FreePadrlist expects when it frees the rows
    // and then the list.
    ASSERT_EQ(ScDupPropset(static_cast<int>(row.size()), row.data(), MAPIAllocateBuffer, &copy), S_OK);
    list->aEntries[list->cEntries].ulReserved1 = 0;
    list->aEntries[list->cEntries].cValues = static_cast<ULONG>(row.size());
    list->aEntries[list->cEntries].rgPropVals = copy;
    ++list->cEntries;
  }
  // Flags of 0 replace the whole recipient table. The message is not saved here; that is left to
  // the caller.
  EXPECT_EQ(message->ModifyRecipients(0, list), S_OK);
  FreePadrlist(list);
}

void ProcessingFixture::RunOutboundPass() {
  ComPtr<IMAPITable> table;
  ASSERT_EQ(mtsOut_->GetContentsTable(0, table.put()), S_OK);
  SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
  LPSRowSet rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(table.get(), LPSPropTagArrayOf(columns), nullptr, nullptr, 0, &rows), S_OK);
  // The record only lends the rows to the callback: they are freed below, after it has returned.
  HandlerRecord record{};
  record.ulKind = kMailHandler;
  record.lpRows = rows;
  EXPECT_EQ(ProcessOutboundMessages(&record), 0);
  FreeProws(rows);
}

std::string ProcessingFixture::StringProp(IMAPIProp* object, ULONG tag) {
  LPSPropValue v = nullptr;
  // A marker text, so that a test can tell a missing property from an empty one.
  if (FAILED(HrGetOneProp(object, tag, &v))) return "<none>";
  zel::mapi::MapiBuffer<SPropValue> owner(v);
  if (PROP_TYPE(tag) == PT_BINARY) return std::string(reinterpret_cast<const char*>(v->Value.bin.lpb), v->Value.bin.cb);
  return v->Value.lpszA;
}

bool ProcessingFixture::HasProp(IMAPIProp* object, ULONG tag) {
  LPSPropValue v = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &v))) return false;
  MAPIFreeBuffer(v);
  return true;
}

ULONG ProcessingFixture::RecipientCount(IMessage* message) {
  ComPtr<IMAPITable> table;
  ULONG count = 0;
  // A failure gives 9999 rather than 0, so it cannot pass for an empty table.
  if (FAILED(message->GetRecipientTable(0, table.put())) || FAILED(table->GetRowCount(0, &count))) return 9999;
  return count;
}

ULONG ProcessingFixture::ContentsCount(IMAPIFolder* folder) {
  ComPtr<IMAPITable> table;
  ULONG count = 0;
  if (FAILED(folder->GetContentsTable(0, table.put())) || FAILED(table->GetRowCount(0, &count))) return 9999;
  return count;
}

std::vector<ComPtr<IMessage>> ProcessingFixture::Messages(IMAPIFolder* folder) {
  std::vector<ComPtr<IMessage>> out;
  ComPtr<IMAPITable> table;
  if (FAILED(folder->GetContentsTable(0, table.put()))) return out;
  SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
  LPSRowSet rows = nullptr;
  if (FAILED(HrQueryAllRows(table.get(), LPSPropTagArrayOf(columns), nullptr, nullptr, 0, &rows))) return out;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SBinary& id = rows->aRow[i].lpProps[0].Value.bin;
    ULONG type = 0;
    ComPtr<IUnknown> object;
    // A message that cannot be opened is left out, so the result can be shorter than the folder.
    // On success the reference moves from object into the vector.
    if (SUCCEEDED(
            folder->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, MAPI_MODIFY, &type, object.put())))
      out.emplace_back(static_cast<IMessage*>(static_cast<IMAPIProp*>(object.release())));
  }
  FreeProws(rows);
  return out;
}

void ProcessingFixture::EmptyFolder(IMAPIFolder* folder) {
  ComPtr<IMAPITable> table;
  ASSERT_EQ(folder->GetContentsTable(0, table.put()), S_OK);
  SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
  LPSRowSet rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(table.get(), LPSPropTagArrayOf(columns), nullptr, nullptr, 0, &rows), S_OK);
  // The rows are a snapshot taken beforehand, so deleting messages does not disturb the loop. The
  // identifiers point into them, hence FreeProws comes last.
  for (ULONG i = 0; i < rows->cRows; ++i) {
    SBinary id = rows->aRow[i].lpProps[0].Value.bin;
    ENTRYLIST list{1, &id};
    folder->DeleteMessages(&list, 0, nullptr, 0);
  }
  FreeProws(rows);
}

}  // namespace processing_test
