// The MAPI start and stop of the gateway service (mapi_session.h).
#include "gateway/mapi_session.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gateway/gateway_entries.h"
#include "gateway/gateway_flow.h"
#include "gateway/profile.h"
#include "gateway/service_control.h"
#include "gateway/service_events.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/mapi_init.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"

namespace {

using zel::mapi::ComPtr;

// Brings up one MAPI session for the process and keeps it in the global g, which the accessors at
// the end read without locking. HrStartGateway runs StartSteps by way of HrStartMapiSession and
// then the gateway's own initialisation; when a step fails, UndoStart releases what had been
// reached. Once the advise is in place, new mail in MTS-OUT arrives at OnNewMail, which sets the
// event. HrStopGateway shuts the gateway down before it ends the session, so the store and folders
// are still open during that shutdown.
constexpr BYTE kDirectoryProviderId[16] = {0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A,
                                           0xB4, 0xB9, 0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82};
constexpr ULONG kDirectoryContainerTag = 0xFFFD0003;
// Marks the absence of an advise. Zero is not used for this, so a connection number of 0 would
// still be unadvised.
constexpr ULONG kNoConnection = static_cast<ULONG>(-1);

// The MAPI part of the gateway service state.
struct MapiState {
  // initialised and loggedOn record which calls succeeded, so that MAPIUninitialize and Logoff run
  // only to match a successful MAPIInitialize and MAPILogonEx.
  bool initialised = false;
  bool loggedOn = false;
  LPMAPISESSION session = nullptr;
  LPMDB store = nullptr;
  LPMAPIFOLDER root = nullptr;
  LPMAPIFOLDER mtsIn = nullptr;
  LPMAPIFOLDER mtsOut = nullptr;
  LPADRBOOK addrBook = nullptr;
  ULONG galSize = 0;
  // A MAPI buffer of galSize bytes owned by this state; the two are set and cleared together.
  LPENTRYID gal = nullptr;
  LPABCONT galContainer = nullptr;
  ULONG connection = kNoConnection;
  HANDLE newMail = nullptr;
  CRITICAL_SECTION mailLock{};
  CRITICAL_SECTION fileLock{};
  // True while both critical sections are initialised; it guards against initialising or deleting
  // them twice.
  bool locks = false;
  HANDLE mailThread = nullptr;
  HANDLE fileThread = nullptr;
};
MapiState g;

template <typename T>
void ReleaseInto(T*& p) {
  // Clearing the pointer after the release makes a second pass harmless, which lets the cleanup
  // run after a start that stopped at any step.
  if (p) p->Release();
  p = nullptr;
}

// The advise sink: calls a function with its context for each notification batch.
class CallbackSink final : public zel::mapi::RefCounted<IMAPIAdviseSink> {
 public:
  using Callback = ULONG (*)(LPVOID, ULONG, LPNOTIFICATION);
  // The context is stored as given and never freed here; the one sink created below passes null.
  CallbackSink(Callback callback, LPVOID context) : callback_(callback), context_(context) {}
  ULONG OnNotify(ULONG count, LPNOTIFICATION notifications) override {
    return callback_(context_, count, notifications);
  }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IMAPIAdviseSink; }

 private:
  Callback callback_;
  LPVOID context_;
};

// Reads a binary store value that must come back with exactly its tag.
HRESULT ReadFolderId(LPMDB store, ULONG tag, zel::mapi::MapiBuffer<SPropValue>& out) {
  LPSPropValue value = nullptr;
  HRESULT hr = HrGetOneProp(store, tag, &value);
  // The caller's buffer takes the value before the result is tested, so it is freed on failure
  // too.
  out.reset(value);
  return SUCCEEDED(hr) && value && value->ulPropTag == tag ? S_OK : E_FAIL;
}

HRESULT OpenFolder(LPMAPIFOLDER root, const SPropValue& id, LPMAPIFOLDER* folder) {
  ULONG type = 0;
  LPUNKNOWN object = nullptr;
  HRESULT hr = root->OpenEntry(id.Value.bin.cb, reinterpret_cast<LPENTRYID>(id.Value.bin.lpb), nullptr,
                               MAPI_MODIFY | MAPI_DEFERRED_ERRORS, &type, &object);
  if (FAILED(hr)) return hr;
  // OpenEntry returns whatever object the identifier names. The type is tested before the
  // downcast, and an object of another kind is released because the caller never sees it.
  if (type != MAPI_FOLDER) {
    object->Release();
    return E_FAIL;
  }
  *folder = static_cast<LPMAPIFOLDER>(object);
  return S_OK;
}

// Undoes a failed start: the advise first, MAPI itself last.
void UndoStart() {
  // Unadvise comes before the event is closed, since OnNewMail sets that event.
  if (g.connection != kNoConnection && g.store) g.store->Unadvise(g.connection);
  g.connection = kNoConnection;
  if (g.newMail) CloseHandle(g.newMail);
  g.newMail = nullptr;
  ReleaseInto(g.galContainer);
  ReleaseInto(g.addrBook);
  ReleaseInto(g.mtsIn);
  ReleaseInto(g.mtsOut);
  ReleaseInto(g.root);
  ReleaseInto(g.store);
  MAPIFreeBuffer(g.gal);
  g.gal = nullptr;
  g.galSize = 0;
  // The objects obtained through the session are released before the logoff, and the session
  // pointer itself only after it.
  if (g.loggedOn && g.session) g.session->Logoff(0, 0, 0);
  ReleaseInto(g.session);
  g.loggedOn = false;
  if (g.initialised) MAPIUninitialize();
  g.initialised = false;
}

// Names the failing step of the start and passes its result on.
HRESULT Failed(const char* step, const std::string& reason, HRESULT hr) {
  ReportStartFailure(step, reason, hr);
  return hr;
}

// Steps 3 to 16 of the start; the caller deletes the profile and undoes a failure.
HRESULT StartSteps(LPCSTR serviceName, BOOL serviceMode, char* profileName, bool* profileCreated) {
  char path[512];
  // snprintf returns the length it needed without the terminator. A result of 511 just fits the
  // 512 bytes, while 512 means that the last character was cut off and is refused, so a truncated
  // key path is never opened.
  if (std::snprintf(path, sizeof path, kServiceParametersKey, serviceName) >= static_cast<int>(sizeof path))
    return Failed("service parameters", "the service name is too long", E_FAIL);
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS)
    return Failed("service parameters", std::string("HKLM\\") + path + " cannot be opened (is the gateway installed?)",
                  HRESULT_FROM_WIN32(static_cast<DWORD>(rc)));
  DWORD type = 0, size = 0;
  LPSTR homeDsa = nullptr;
  HRESULT hr = HrReadRegString(key, "HomeDSA", &type, &size, &homeDsa);
  RegCloseKey(key);
  // Owns the home server name until the function returns; it is still needed for the services
  // check and its failure message after the key is closed.
  zel::mapi::MapiBuffer<char> ownHome(homeDsa);
  if (FAILED(hr) || type != REG_SZ) return Failed("service parameters", "HomeDSA is missing or not REG_SZ", E_FAIL);
  std::string stopped;
  if (FAILED(hr = HrCheckExchangeServicesOn(homeDsa, &stopped)))
    return Failed("Exchange services", stopped + " is not running on the home server " + homeDsa, hr);

  // An auto-reset event, initially unset: one SetEvent releases one waiter, and several before a
  // wait count as one. It is created ahead of the advise so that the first notification finds it.
  g.newMail = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (g.newMail == nullptr) return Failed("new-mail event", "cannot be created", E_FAIL);

  MAPIINIT_0 init{MAPI_INIT_VERSION, serviceMode ? MAPI_NT_SERVICE : 0};
  if (FAILED(hr = MAPIInitialize(&init))) return Failed("MAPI", "MAPIInitialize failed", hr);
  g.initialised = true;

  // 261 is the size of the profileName buffer in HrStartMapiSessionFor; the two must change
  // together.
  if (FAILED(hr = HrMakeProfileName(serviceName, 261, profileName)))
    return Failed("gateway profile", "no profile name can be made", hr);
  hr = HrSetupTempProfile(serviceName, profileName);  // names its own failing step
  if (FAILED(hr) && hr != E_ACCESSDENIED) return hr;
  *profileCreated = SUCCEEDED(hr);  // an existing profile is used as it is and kept

  // MAPI_NEW_SESSION keeps the logon from joining a session that already exists, and MAPI_NO_MAIL
  // keeps the MAPI spooler out of it. No window or dialog flag is given, so the logon has to
  // succeed from the profile alone.
  ULONG flags = MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL | (serviceMode ? MAPI_NT_SERVICE : 0);
  if (FAILED(hr = MAPILogonEx(0, profileName, nullptr, flags, &g.session)))
    return Failed("MAPI logon", std::string("the profile \"") + profileName + "\" refused the logon", hr);
  g.loggedOn = true;

  ULONG storeIdSize = 0;
  LPENTRYID storeId = nullptr;
  if (FAILED(hr = HrFindDefaultStore(g.session, &storeIdSize, &storeId)))
    return Failed("message store", "the profile has no default store", hr);
  // Needed only to open the store; freed on every return from here on.
  zel::mapi::MapiBuffer<ENTRYID> ownStoreId(storeId);
  if (FAILED(hr = g.session->OpenMsgStore(0, storeIdSize, storeId, nullptr,
                                          MDB_NO_DIALOG | MDB_WRITE | MAPI_DEFERRED_ERRORS, &g.store)))
    return Failed("message store", "the default store cannot be opened", hr);

  ULONG objectType = 0;
  LPUNKNOWN root = nullptr;
  // An empty entry identifier asks the store for its root folder, through which both MTS folders
  // are then opened.
  if (FAILED(hr = g.store->OpenEntry(0, nullptr, nullptr, MAPI_MODIFY | MAPI_DEFERRED_ERRORS, &objectType, &root)))
    return Failed("message store", "the root folder cannot be opened", hr);
  g.root = static_cast<LPMAPIFOLDER>(root);

  zel::mapi::MapiBuffer<SPropValue> inId, outId;
  // The store itself names the two folders by entry identifier, so no search by display name is
  // needed. outId is used again for the advise.
  if (FAILED(ReadFolderId(g.store, PR_GW_MTSIN_ENTRYID, inId)) ||
      FAILED(ReadFolderId(g.store, PR_GW_MTSOUT_ENTRYID, outId)))
    return Failed("message store", "the store names no MTS-IN or MTS-OUT folder", E_FAIL);
  if (FAILED(hr = OpenFolder(g.root, *inId, &g.mtsIn)) || FAILED(hr = OpenFolder(g.root, *outId, &g.mtsOut)))
    return Failed("message store", "MTS-IN or MTS-OUT cannot be opened", hr);

  if (FAILED(hr = g.session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &g.addrBook)))
    return Failed("address book", "cannot be opened", hr);
  if (FAILED(hr = HrFindGalEntryId(g.addrBook, &g.galSize, &g.gal)))
    return Failed("global address list", "the address book lists none", hr);

  ComPtr<IMAPIAdviseSink> sink(new CallbackSink(OnNewMail, nullptr));
  // The advise is limited to MTS-OUT by its entry identifier and to fnevNewMail. The store holds
  // its own reference to the sink, so the local one may go when the function returns.
  hr = g.store->Advise(outId->Value.bin.cb, reinterpret_cast<LPENTRYID>(outId->Value.bin.lpb), fnevNewMail, sink.get(),
                       &g.connection);
  if (FAILED(hr)) {
    // Resets the number whatever Advise left in it, so that UndoStart does not unadvise a
    // connection that was never made.
    g.connection = kNoConnection;
    return Failed("message store", "no new-mail notification on MTS-OUT", hr);
  }
  LPUNKNOWN gal = nullptr;
  if (FAILED(hr = g.addrBook->OpenEntry(g.galSize, g.gal, nullptr, MAPI_DEFERRED_ERRORS, &objectType, &gal)))
    return Failed("global address list", "cannot be opened", hr);
  if (objectType != MAPI_ABCONT) {
    gal->Release();
    return Failed("global address list", "is not an address book container", E_FAIL);
  }
  g.galContainer = static_cast<LPABCONT>(gal);
  return S_OK;
}

}  // namespace

HRESULT HrStartMapiSession() {
  // HrGetServiceName requires a buffer of at least 257 bytes.
  char serviceName[257] = {};
  HrGetServiceName(serviceName);
  return HrStartMapiSessionFor(serviceName, FServiceMode());
}

HRESULT HrStartMapiSessionFor(LPCSTR serviceName, BOOL serviceMode) {
  // The locks survive a failed start, because UndoStart leaves them alone; a further attempt
  // reuses them. HrStopMapiSession deletes them.
  if (!g.locks) {
    InitializeCriticalSection(&g.mailLock);
    InitializeCriticalSection(&g.fileLock);
    g.locks = true;
  }
  char profileName[261] = {};
  bool profileCreated = false;
  HRESULT hr = StartSteps(serviceName, serviceMode, profileName, &profileCreated);
  // The temporary profile is removed whether or not the start succeeded, since only the logon
  // needs it. This comes before UndoStart, while MAPI is still initialised. A profile that existed
  // beforehand leaves profileCreated false and is kept.
  if (profileCreated) HrDeleteProfile(profileName);
  if (FAILED(hr)) UndoStart();
  return hr;
}

// Each release is guarded by its own pointer or flag, so this may follow a failed start or an
// earlier stop. A handle that fails to close does not interrupt the sequence; it only turns the
// final result into E_FAIL.
HRESULT HrStopMapiSession() {
  bool closeFailed = false;
  if (g.connection != kNoConnection && g.store) g.store->Unadvise(g.connection);
  g.connection = kNoConnection;
  if (g.newMail && !CloseHandle(g.newMail)) closeFailed = true;
  g.newMail = nullptr;
  // Closing a thread handle neither ends the thread nor waits for it. The handler threads must be
  // done before this call, because the folders and locks they use go away below.
  for (HANDLE* thread : {&g.mailThread, &g.fileThread}) {
    if (*thread && !CloseHandle(*thread)) closeFailed = true;
    *thread = nullptr;
  }
  ReleaseInto(g.mtsIn);
  ReleaseInto(g.mtsOut);
  ReleaseInto(g.root);
  ReleaseInto(g.store);
  MAPIFreeBuffer(g.gal);
  g.gal = nullptr;
  g.galSize = 0;
  ReleaseInto(g.galContainer);
  ReleaseInto(g.addrBook);
  if (g.loggedOn && g.session) g.session->Logoff(0, 0, 0);
  ReleaseInto(g.session);
  g.loggedOn = false;
  if (g.initialised) MAPIUninitialize();
  g.initialised = false;
  if (g.locks) {
    DeleteCriticalSection(&g.mailLock);
    DeleteCriticalSection(&g.fileLock);
    g.locks = false;
  }
  return closeFailed ? E_FAIL : S_OK;
}

// Returns ZEL_E_NOT_FOUND when the stores table is empty and E_FAIL when it has rows but none is
// marked as default. On success the caller owns the copied identifier.
HRESULT HrFindDefaultStore(LPMAPISESSION session, ULONG* entryIdSize, LPENTRYID* entryId) {
  *entryIdSize = 0;
  *entryId = nullptr;
  ComPtr<IMAPITable> table;
  if (FAILED(session->GetMsgStoresTable(0, table.put()))) return E_FAIL;
  ULONG count = 0;
  if (FAILED(table->GetRowCount(0, &count))) return E_FAIL;
  if (count == 0) return ZEL_E_NOT_FOUND;
  zel::mapi::TagArray columns;
  // SetColumns fixes the column order, which is why the loop can read PR_DEFAULT_STORE at index 0
  // and PR_ENTRYID at index 1.
  if (FAILED(zel::mapi::MakeTagArray({PR_DEFAULT_STORE, PR_ENTRYID}, columns)) ||
      FAILED(table->SetColumns(columns.get(), 0)) || FAILED(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr)))
    return E_FAIL;
  LPSRowSet rows = nullptr;
  if (FAILED(table->QueryRows(static_cast<LONG>(count), 0, &rows))) return E_FAIL;
  zel::mapi::RowSet own(rows);
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* v = rows->aRow[i].lpProps;
    // A property the provider does not supply comes back under an error tag, so the tags are
    // compared before the values are used.
    if (rows->aRow[i].cValues < 2 || v[0].ulPropTag != PR_DEFAULT_STORE || !v[0].Value.b ||
        v[1].ulPropTag != PR_ENTRYID)
      continue;
    LPVOID copy = nullptr;
    if (FAILED(MAPIAllocateBuffer(v[1].Value.bin.cb, &copy))) return E_OUTOFMEMORY;
    std::memcpy(copy, v[1].Value.bin.lpb, v[1].Value.bin.cb);
    *entryIdSize = v[1].Value.bin.cb;
    *entryId = static_cast<LPENTRYID>(copy);
    return S_OK;
  }
  return E_FAIL;
}

HRESULT HrFindGalEntryId(LPADRBOOK addrBook, ULONG* entryIdSize, LPENTRYID* entryId) {
  *entryIdSize = 0;
  *entryId = nullptr;
  ULONG type = 0;
  LPUNKNOWN object = nullptr;
  HRESULT hr = addrBook->OpenEntry(0, nullptr, nullptr, MAPI_DEFERRED_ERRORS, &type, &object);
  if (FAILED(hr)) return hr;
  // Holds the only reference to the container; root below is the same object under its proper type
  // and must not be released separately.
  ComPtr<IUnknown> own(object);
  if (type != MAPI_ABCONT) return E_FAIL;
  auto* root = static_cast<LPABCONT>(object);
  ComPtr<IMAPITable> table;
  // CONVENIENT_DEPTH lists containers at every level below the root, not just its direct children.
  if (FAILED(hr = root->GetHierarchyTable(CONVENIENT_DEPTH | MAPI_DEFERRED_ERRORS, table.put()))) return hr;

  // Both conditions must hold: the row comes from the provider with this identifier, and its
  // container number is 0. The restriction structures live on the stack and point at each other,
  // so they must outlast the query.
  SPropValue provider{};
  provider.ulPropTag = PR_AB_PROVIDER_ID;
  provider.Value.bin = {sizeof kDirectoryProviderId, const_cast<LPBYTE>(kDirectoryProviderId)};
  SPropValue container{};
  container.ulPropTag = kDirectoryContainerTag;
  container.Value.l = 0;
  SRestriction both[2] = {};
  both[0].rt = RES_PROPERTY;
  both[0].res.resProperty = {RELOP_EQ, PR_AB_PROVIDER_ID, &provider};
  both[1].rt = RES_PROPERTY;
  both[1].res.resProperty = {RELOP_EQ, kDirectoryContainerTag, &container};
  SRestriction restriction{};
  restriction.rt = RES_AND;
  restriction.res.resAnd = {2, both};
  zel::mapi::TagArray columns;
  if (FAILED(hr = zel::mapi::MakeTagArray({PR_ENTRYID}, columns))) return hr;
  LPSRowSet rows = nullptr;
  if (FAILED(hr = HrQueryAllRows(table.get(), columns.get(), &restriction, nullptr, 0, &rows))) return hr;
  zel::mapi::RowSet ownRows(rows);
  // The match has to be unique: no row and two rows both give E_FAIL, so an ambiguous list is
  // never picked by chance.
  if (rows->cRows != 1) return E_FAIL;
  const SPropValue& id = rows->aRow[0].lpProps[0];
  if (id.ulPropTag != PR_ENTRYID) return ZEL_E_NOT_FOUND;
  LPVOID copy = nullptr;
  if (FAILED(MAPIAllocateBuffer(id.Value.bin.cb, &copy))) return E_OUTOFMEMORY;
  std::memcpy(copy, id.Value.bin.lpb, id.Value.bin.cb);
  *entryIdSize = id.Value.bin.cb;
  *entryId = static_cast<LPENTRYID>(copy);
  return S_OK;
}

// The notifications are not examined; the event only tells a waiter to look at the table again.
// Ten messages in one batch therefore set it once.
ULONG OnNewMail(LPVOID, ULONG, LPNOTIFICATION) {
  if (g.newMail) SetEvent(g.newMail);
  return 0;
}

HRESULT HrStartGateway(HINSTANCE, HINSTANCE, HWND, LPSTR) {
  HRESULT hr = HrStartMapiSession();
  // The gateway's initialisation runs only on a working session. If it fails, the session stays
  // open until HrStopMapiSession ends it.
  if (SUCCEEDED(hr)) hr = GatewayEntriesInUse().HrGatewayInit();
  if (FAILED(hr)) {
    // The exit codes are recorded before the stop is signalled, so they are in place when the stop
    // is acted on.
    SetExitCodes(1359, 0);
    SignalStop();
  }
  return hr;
}

HRESULT HrStopGateway() {
  HRESULT hr = GatewayEntriesInUse().HrGatewayShutdown();
  // The session ends also after a shutdown that could not archive all.
  HRESULT stopped = HrStopMapiSession();
  // An error from the shutdown takes precedence; the result of ending the session counts only when
  // the shutdown succeeded.
  if (SUCCEEDED(hr)) hr = stopped;
  if (FAILED(hr)) {
    SetExitCodes(1359, 0);
    SignalStop();
  }
  return hr;
}

// The accessors lend pointers without adding a reference, so callers must not release them or keep
// them past the stop. Before a start and after a stop the object pointers are null.
LPMAPISESSION GetSession() { return g.session; }
LPMDB GetStore() { return g.store; }
LPMAPIFOLDER GetRootFolder() { return g.root; }
LPMAPIFOLDER GetMtsInFolder() { return g.mtsIn; }
LPMAPIFOLDER GetMtsOutFolder() { return g.mtsOut; }
ULONG GetGalEntryIdSize() { return g.galSize; }
LPENTRYID GetGalEntryId() { return g.gal; }
LPADRBOOK GetAddressBook() { return g.addrBook; }
LPABCONT GetGalContainer() { return g.galContainer; }
HANDLE GetNewMailEvent() { return g.newMail; }
// The address is never null, even while the lock is uninitialised; it may be entered only between
// HrStartMapiSession and HrStopMapiSession.
LPCRITICAL_SECTION GetMailTableLock() { return &g.mailLock; }
LPCRITICAL_SECTION GetFileListingLock() { return &g.fileLock; }
// The state takes over the handle, which HrStopMapiSession closes. A handle stored earlier is
// overwritten without being closed.
void SetMailHandlerThread(HANDLE thread) { g.mailThread = thread; }
HANDLE GetMailHandlerThread() { return g.mailThread; }
void SetFileHandlerThread(HANDLE thread) { g.fileThread = thread; }
HANDLE GetFileHandlerThread() { return g.fileThread; }
