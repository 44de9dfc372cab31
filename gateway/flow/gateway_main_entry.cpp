// The gateway's start, the worker's body and the shutdown, with the
// gateway's shared state that they set up and free.
#include <strings.h>

#include <cstring>

#include "gateway/conversion_engine.h"
#include "gateway/directory_access.h"
#include "gateway/event_log.h"
#include "gateway/flow/domains.h"
#include "gateway/flow/gateway_main.h"
#include "gateway/flow/mts_id.h"
#include "gateway/gateway_flow.h"
#include "gateway/gateway_mapi.h"
#include "gateway/handlers.h"
#include "gateway/mapi_helpers.h"
#include "gateway/perf_counters.h"
#include "gateway/service_control.h"
#include "gateway/service_events.h"
#include "gateway/settings_block.h"
#include "gateway/string_conversion.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/tags.h"
#include "platform/win32/errors.h"
#include "platform/win32/sync.h"

using zel::mapi::ComPtr;
using zel::mapi::MapiBuffer;

namespace {

constexpr DWORD kHandlerEndPoll = 100;  // ms between tests that the handlers have ended

// Written by the start (main thread) and the worker before any pool thread
// runs; read without lock afterwards.
struct GatewayState {
  // The two lists keep pointers to these locks, so the lists must be emptied and detached before
  // the locks are deleted. locksMade tells whether they are initialised at present.
  CRITICAL_SECTION inboundLock;
  CRITICAL_SECTION outboundLock;
  bool locksMade = false;
  HANDLE eventSource = nullptr;
  ConversionEngine* engine = nullptr;
  LPSPropValue settingsValues = nullptr;  // the reader's one buffer; the settings point into it
  // Its texts point into settingsValues, except the two directories, which are redirected to the
  // own buffers below once those exist.
  GatewaySettings settings;
  ULONG inboundPacing = 0;
  ULONG outboundPacing = 0;
  LPSTR inboundDirectory = nullptr;  // own buffers, ending in "\"
  LPSTR outboundDirectory = nullptr;
  // Outlives the other settings: FreeSettings leaves it alone because the shutdown archives after
  // the worker has ended.
  LPSTR archiveDirectory = nullptr;
  LPWSTR inboundPoint = nullptr;
  LPWSTR outboundPoint = nullptr;
  bool countersStarted = false;
  std::string siteDn;  // from the own object's name, at the start
};
GatewayState g_gateway;

}  // namespace

// Keeps the pointer as given and does not release it. A null session is accepted here and answered
// with E_INVALIDARG by both calls.
MapiSessionAccess::MapiSessionAccess(LPMAPISESSION session) : session_(session) {}
HRESULT MapiSessionAccess::QueryIdentity(ULONG* cb, LPENTRYID* id) {
  return session_ ? session_->QueryIdentity(cb, id) : E_INVALIDARG;
}
HRESULT MapiSessionAccess::OpenEntry(ULONG cb, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type, LPUNKNOWN* object) {
  return session_ ? session_->OpenEntry(cb, id, iid, flags, type, object) : E_INVALIDARG;
}

namespace {

// Clears the caller's pointer as well, so a second call on the same field does nothing and no
// accessor hands out a freed buffer.
void FreeBuffer(auto*& p) {
  if (p) MAPIFreeBuffer(p);
  p = nullptr;
}

// The common end of a fatal failure: the exit code is set first, then the stop is requested that
// GatewayMainWith waits for.
void FailGateway() {
  SetExitCodes(kExitFatalGatewayError, 0);
  SignalStop();
}

// The distinguished name the session's identity names, or why there is none.
std::string IdentityName(GatewaySessionAccess* session) {
  ULONG cb = 0;
  LPENTRYID id = nullptr;
  HRESULT hr = session->QueryIdentity(&cb, &id);
  // Owns the entry id before the result is tested, so it is freed on both returns. An empty name
  // stands for every kind of failure.
  MapiBuffer<ENTRYID> owner(id);
  std::string dn;
  if (FAILED(hr) || !zel::dapi::DirParseEntryId(cb, id, &dn)) return {};
  return dn;
}

// Reports the step and always returns a failure code. Callers also come here when hr is merely not
// S_OK; a warning such as S_FALSE would pass their own callers' FAILED test, so it is turned into
// E_FAIL.
HRESULT Failed(const char* step, const std::string& reason, HRESULT hr) {
  ReportStartFailure(step, reason, hr);
  return FAILED(hr) ? hr : E_FAIL;
}

// The own object opened, or the start's failure named.
HRESULT HrOpenOwnObjectReported(GatewaySessionAccess* session, IMAPIProp** own) {
  // The identity is asked for again only after a failure, to put the name into the report. The
  // order of the tests runs from no name at all, through a name the directory lacks, to any other
  // error.
  HRESULT hr = HrOpenOwnDirObject(session, own);
  if (SUCCEEDED(hr)) return hr;
  std::string dn = IdentityName(session);
  if (dn.empty()) return Failed("gateway's directory object", "the session names no directory object", hr);
  if (hr == MAPI_E_NOT_FOUND)
    return Failed("gateway's directory object", dn + " is not in the directory (is the gateway installed?)", hr);
  return Failed("gateway's directory object", dn + " cannot be opened", hr);
}

// A copy of text two bytes longer, ending in "\".
HRESULT HrDirectoryCopy(LPCSTR text, LPSTR* copy) {
  *copy = nullptr;
  // A missing text fails here, since strlen must not be given null.
  if (text == nullptr) return E_FAIL;
  size_t size = std::strlen(text) + 1;
  LPVOID block = nullptr;
  // Size already counts the terminator. "C:\GW\IN" has 8 characters, so size is 9 and the block 11
  // bytes; with the "\" added the text takes 10 of them.
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(size + 2), &block))) return E_OUTOFMEMORY;
  std::memcpy(block, text, size);
  *copy = static_cast<LPSTR>(block);
  AppendBackslash(*copy);
  return S_OK;
}

// Copies the terminator too. The caller frees the result with MAPIFreeBuffer; on failure *copy is
// left untouched.
HRESULT HrTextCopy(const std::string& text, LPSTR* copy) {
  LPVOID block = nullptr;
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(text.size() + 1), &block))) return E_OUTOFMEMORY;
  std::memcpy(block, text.c_str(), text.size() + 1);
  *copy = static_cast<LPSTR>(block);
  return S_OK;
}

// The values of the last "ZEL3Data" block of the own object's
// Extension-Data (one MAPI buffer).
HRESULT HrReadSettingsBlock(GatewaySessionAccess* session, ULONG* count, LPSPropValue* values) {
  *count = 0;
  *values = nullptr;
  ComPtr<IMAPIProp> own;
  HRESULT hr = HrOpenOwnObjectReported(session, own.put());
  if (FAILED(hr)) return hr;
  const char* step = "settings block";
  ULONG tag = 0;
  // The property's id is found at run time from the directory's mapping, so the tag cannot be a
  // constant. Anything but S_OK counts as not mapped.
  hr = HrGetAttrPropId(own.get(), DIR_LID_EXTENSION_DATA, &tag);
  if (hr != S_OK) return Failed(step, "the directory does not map Extension-Data", hr);
  // Only the id of the mapped tag is kept; the type is forced to PT_MV_BINARY, the one the test
  // after GetProps expects.
  SizedSPropTagArray(1, tags) = {1, {CHANGE_PROP_TYPE(tag, PT_MV_BINARY)}};
  ULONG got = 0;
  LPSPropValue data = nullptr;
  hr = own->GetProps(LPSPropTagArrayOf(tags), 0, &got, &data);
  // Owns the values until the function returns; block points into them and must not be used later.
  MapiBuffer<SPropValue> dataOwner(data);
  if (FAILED(hr)) return Failed(step, "Extension-Data of the gateway's object cannot be read", hr);
  // GetProps can succeed with a PT_ERROR entry in place of a missing property, so the type of the
  // returned value has to be tested too.
  if (got != 1 || data == nullptr || PROP_TYPE(data->ulPropTag) != PT_MV_BINARY)
    return Failed(step, "the gateway's object has no Extension-Data", E_FAIL);
  const SBinary* block = FindSettingsBlock(data->Value.MVbin);
  if (block == nullptr) return Failed(step, "Extension-Data holds no ZEL3Data block", E_FAIL);
  LPSTR name = nullptr;
  hr = HrReadExtensionData(block->cb, block->lpb, &name, count, values);
  // The block's name is not needed; only the values go to the caller. It is freed before the
  // result is tested, so a damaged block does not leak it.
  FreeBuffer(name);
  if (FAILED(hr)) return Failed(step, "the ZEL3Data block is damaged", hr);
  // More values than needed are accepted, fewer are not. The short set is freed and both outputs
  // are cleared, because values is the shared settingsValues and would otherwise keep pointing to
  // freed memory.
  if (*count < kGatewaySettingCount) {
    std::string reason = "the ZEL3Data block holds " + std::to_string(*count) + " values, 17 are needed";
    FreeBuffer(*values);
    *count = 0;
    return Failed(step, reason, E_FAIL);
  }
  return S_OK;
}

// Steps 4 to 7 of the worker: the settings taken, the handlers started.
HRESULT HrTakeSettingsAndStart(ULONG count, LPSPropValue values, HANDLER_CALLBACK inbound, HANDLER_CALLBACK outbound) {
  // A reference to the shared settings, so they are filled in place. A later failure leaves them
  // partly taken, and EndGatewayWork clears them.
  GatewaySettings& s = g_gateway.settings;
  HRESULT hr = HrGetGatewaySettings(count, values, &s);
  if (FAILED(hr)) return Failed("settings block", "a text setting (positions 10 to 16) is not a string", hr);
  std::string problem;
  // Runs before the signed settings are cast to unsigned below and before any handler sees them.
  if (FAILED(hr = HrValidateGatewaySettings(s, &problem))) return Failed("settings block", problem, hr);
  g_gateway.inboundPacing = static_cast<ULONG>(s.msInboundPacing);
  g_gateway.outboundPacing = static_cast<ULONG>(s.msOutboundPacing);
  // Buffers made before a failure are not freed on the way out; they are already in the shared
  // state, where FreeSettings finds them.
  if (FAILED(HrAnsiToWide(s.lpszInboundPoint, &g_gateway.inboundPoint)) ||
      FAILED(HrAnsiToWide(s.lpszOutboundPoint, &g_gateway.outboundPoint)))
    return Failed("settings block", "a conversion point cannot be converted", E_FAIL);
  if (FAILED(HrDirectoryCopy(s.lpszInboundDirectory, &g_gateway.inboundDirectory)) ||
      FAILED(HrDirectoryCopy(s.lpszOutboundDirectory, &g_gateway.outboundDirectory)))
    return Failed("settings block", "no memory for the directories", E_OUTOFMEMORY);
  // From here the settings and the accessors name the same strings, both ending in "\". The
  // replaced texts belong to settingsValues and go with it.
  s.lpszInboundDirectory = g_gateway.inboundDirectory;
  s.lpszOutboundDirectory = g_gateway.outboundDirectory;
  FreeBuffer(g_gateway.archiveDirectory);  // kept from an earlier run until its shutdown
  if (FAILED(HrTextCopy(ArchiveDirectoryFor(g_gateway.outboundDirectory), &g_gateway.archiveDirectory)))
    return Failed("settings block", "no memory for the archive directory", E_OUTOFMEMORY);

  // Only the value 1 starts the handler; the same holds for the mail handler below. With both off
  // the worker still starts and waits for the stop.
  if (s.fInboundEnabled == 1) {
    hr = HrStartFileHandler(g_gateway.inboundPacing, s.msInboundIdle, static_cast<ULONG>(s.cInboundBatch),
                            static_cast<ULONG>(s.cInboundThreads), s.lpszAddressType, "*.TXT",
                            g_gateway.inboundDirectory, inbound);
    // The mail handler is not started either.
    if (FAILED(hr))
      return Failed(
          "file handler",
          std::string("the inbound directory ") + g_gateway.inboundDirectory + " cannot be watched (does it exist?)",
          hr);
  }
  // A failure here leaves the file handler running. The caller then requests the stop, and
  // EndGatewayWork waits for that handler before it frees what it uses.
  if (s.fOutboundEnabled == 1) {
    hr = HrStartMailHandler(g_gateway.outboundPacing, s.msOutboundIdle, static_cast<ULONG>(s.cOutboundBatch),
                            static_cast<ULONG>(s.cOutboundThreads), s.lpszAddressType, g_gateway.outboundDirectory,
                            outbound);
    if (FAILED(hr)) return Failed("mail handler", "its thread cannot be started", hr);
  }
  // Reached only when each enabled handler has started, so the event is not written for a partial
  // start.
  ReportGatewayEvent(kEventGatewayStarted, {g_gateway.inboundDirectory, g_gateway.outboundDirectory});
  return S_OK;
}

// May run only when no handler is left, since the pool threads read these buffers without lock.
// Calling it after a partial start is fine: fields never filled are null and skipped.
void FreeSettings() {
  FreeBuffer(g_gateway.inboundPoint);
  FreeBuffer(g_gateway.outboundPoint);
  FreeBuffer(g_gateway.inboundDirectory);
  FreeBuffer(g_gateway.outboundDirectory);
  FreeBuffer(g_gateway.settingsValues);
  // The settings' texts pointed into the buffers just freed, so the whole block is reset and the
  // accessors return its initial values.
  g_gateway.settings = GatewaySettings{};
  g_gateway.inboundPacing = g_gateway.outboundPacing = 0;
}

}  // namespace

// The accessors below hand out the shared pointers themselves. Callers must not free them or keep
// them past the end of the work, when FreeSettings clears most of them.
HANDLE GetGatewayEventSource() { return g_gateway.eventSource; }
LPCSTR GetInboundDirectory() { return g_gateway.inboundDirectory; }
LPCSTR GetOutboundDirectory() { return g_gateway.outboundDirectory; }
LPCSTR GetArchiveDirectory() { return g_gateway.archiveDirectory; }
ULONG GetInboundPacing() { return g_gateway.inboundPacing; }
ULONG GetOutboundPacing() { return g_gateway.outboundPacing; }
LPSTR GetGatewayAddressType() { return g_gateway.settings.lpszAddressType; }
LPCSTR GetPostmasterName() { return g_gateway.settings.lpszPostmasterName; }
LPCSTR GetPostmasterAddress() { return g_gateway.settings.lpszPostmasterAddress; }
LPCWSTR GetInboundConversionPoint() { return g_gateway.inboundPoint; }
LPCWSTR GetOutboundConversionPoint() { return g_gateway.outboundPoint; }
// Never null: an empty string until HrReadLocalX400Domain has set the name.
LPCSTR GetGatewaySiteDn() { return g_gateway.siteDn.c_str(); }

HRESULT HrReadLocalX400Domain(GatewaySessionAccess* session, LPSTR* domain) {
  *domain = nullptr;
  {
    // The inner scope releases the own object before the site's object is opened.
    ComPtr<IMAPIProp> own;
    HRESULT hr = HrOpenOwnObjectReported(session, own.put());
    if (FAILED(hr)) return hr;
    // A side effect of reading the domain: the site name is kept even when a later step of this
    // function fails.
    g_gateway.siteDn = SiteDnOf(IdentityName(session));
  }
  ComPtr<IMAPIProp> site;
  HRESULT hr = HrOpenSiteAddressing(session, site.put());
  const char* step = "site addressing";
  if (FAILED(hr)) return Failed(step, SiteAddressingDn(IdentityName(session)) + " cannot be opened", hr);
  ULONG tag = 0;
  // Here the mapped tag is used with the type it comes with; the result must then prove to be a
  // multi-valued 8-bit string.
  hr = HrGetAttrPropId(site.get(), DIR_LID_GATEWAY_PROXY, &tag);
  if (hr != S_OK) return Failed(step, "the directory does not map the site's proxy addresses", hr);
  SizedSPropTagArray(1, tags) = {1, {tag}};
  ULONG got = 0;
  LPSPropValue proxies = nullptr;
  hr = site->GetProps(LPSPropTagArrayOf(tags), 0, &got, &proxies);
  MapiBuffer<SPropValue> proxiesOwner(proxies);
  if (FAILED(hr)) return Failed(step, "the site's proxy addresses cannot be read", hr);
  // A PT_ERROR entry and a list without values both count as no proxy addresses.
  if (got != 1 || proxies == nullptr || PROP_TYPE(proxies->ulPropTag) != PT_MV_STRING8 ||
      proxies->Value.MVszA.cValues == 0)
    return Failed(step, "the site has no proxy addresses", E_FAIL);
  for (ULONG i = 0; i < proxies->Value.MVszA.cValues; ++i) {
    LPCSTR proxy = proxies->Value.MVszA.lppszA[i];
    // Compares without regard to case, so "x400:" matches as well. The first match decides: if it
    // cannot be parsed, the function fails and does not try later ones.
    if (proxy != nullptr && ::strncasecmp(proxy, "X400:", 5) == 0) {
      std::string copy(proxy);
      hr = HrParseX400Domain(copy.c_str(), ":;", domain);
      return FAILED(hr) ? Failed(step, "the site's X400 proxy " + copy + " cannot be read", hr) : hr;
    }
  }
  return Failed(step, "the site has no X400 proxy address", E_FAIL);
}

HRESULT HrGatewayInitWith(GatewaySessionAccess* session) {
  // A critical section must not be initialised twice. The shutdown clears the flag, so a start
  // after it makes the locks anew.
  if (!g_gateway.locksMade) {
    InitializeCriticalSection(&g_gateway.inboundLock);
    InitializeCriticalSection(&g_gateway.outboundLock);
    g_gateway.locksMade = true;
  }
  *GetInboundList() = InProgressList{&g_gateway.inboundLock, nullptr};
  *GetOutboundList() = InProgressList{&g_gateway.outboundLock, nullptr};
  ResetMtsIdCounter();
  // The session objects are read through the session's accessors, which
  // stay valid until the MAPI stop; nothing is copied here.

  LPSTR domain = nullptr;
  HRESULT hr = HrReadLocalX400Domain(session, &domain);  // names its own failing step
  if (SUCCEEDED(hr)) {
    // The domain's buffer is handed on and not freed here; HrGatewayShutdown takes the domain back
    // out by setting null.
    SetLocalX400Domain(domain);
    hr = HrRegisterEventSource(kGatewayEventSource, nullptr, kGatewayEventMessageFile, nullptr, nullptr,
                               &g_gateway.eventSource);
    if (FAILED(hr)) Failed("event source", "\"ZEL\" cannot be registered", hr);
  }
  // Each step runs only if hr is still a success, so the first failure reaches the common end
  // below with its own code.
  if (SUCCEEDED(hr) && g_gateway.eventSource != nullptr) {
    hr = HrCreateConversionEngine(&g_gateway.engine);
    if (FAILED(hr))
      Failed("conversion libraries",
             "the registrations under HKLM\\SOFTWARE\\Classes\\MAPI Conversions "
             "cannot all be loaded (the events before this one name them)",
             hr);
  }
  // The steps above only report; the exit code and the stop request are set once, here.
  if (FAILED(hr)) FailGateway();
  return hr;
}

HRESULT HrStartGatewayWork(GatewaySessionAccess* session, HANDLER_CALLBACK inbound, HANDLER_CALLBACK outbound) {
  // Counters that cannot start are only missed, not a reason to stop.
  g_gateway.countersStarted = SUCCEEDED(HrPerfInit(0, kPerfObjectClass, kPerfServiceName, kPerfObjectTitleOffset,
                                                   kPerfDetailLevel, kPerfDefaultCounter, 4, kGatewayPerfCounters));
  ULONG count = 0;
  // Stored straight into the shared state, because the settings go on pointing into this buffer
  // until FreeSettings releases it.
  HRESULT hr = HrReadSettingsBlock(session, &count, &g_gateway.settingsValues);
  if (SUCCEEDED(hr)) hr = HrTakeSettingsAndStart(count, g_gateway.settingsValues, inbound, outbound);
  if (FAILED(hr)) FailGateway();
  return hr;
}

void EndGatewayWork() {
  // The pool threads read the settings to the end of their last batch.
  while (CountRunningHandlers() > 0) Sleep(kHandlerEndPoll);
  // The counters end only if their start succeeded, and not before the last handler is gone.
  if (g_gateway.countersStarted) HrPerfShutdown();
  g_gateway.countersStarted = false;
  FreeSettings();
}

void GatewayMainWith(GatewaySessionAccess* session, HANDLER_CALLBACK inbound, HANDLER_CALLBACK outbound) {
  // The result can be ignored: a failure has already requested the stop, so the wait below returns
  // and the usual cleanup still runs.
  HrStartGatewayWork(session, inbound, outbound);
  DWORD which = 0;
  // Without the wait the handlers would never be told to end.
  if (FAILED(HrWaitForStop(INFINITE, &which))) FailGateway();
  EndGatewayWork();
}

HRESULT HrGatewayInit() {
  // Lives only for this call; the start keeps no pointer to it.
  MapiSessionAccess session(GetSession());
  return HrGatewayInitWith(&session);
}

HRESULT HrArchiveInbound() {
  // A gateway that never took its settings has nothing to archive.
  if (g_gateway.archiveDirectory == nullptr || GetInboundList()->lock == nullptr) return S_OK;
  // Called without the lock, which HrArchiveInboundTo takes itself.
  return HrArchiveInboundTo(GetInboundList(), g_gateway.archiveDirectory);
}

HRESULT HrArchiveOutbound() {
  // A folder that was not opened, or a list without a lock because the start never ran or the
  // shutdown already did, means there is nothing to move and counts as success.
  if (GetRootFolder() == nullptr || GetMtsOutFolder() == nullptr || GetOutboundList()->lock == nullptr) return S_OK;
  return HrArchiveOutboundFrom(GetRootFolder(), GetMtsOutFolder(), GetOutboundList());
}

// Takes the state down in dependency order: the archives need the lists, the locks and the archive
// directory, so these go last. The fields are cleared as they are released, which lets a later
// start begin afresh.
HRESULT HrGatewayShutdown() {
  DestroyConversionEngine(g_gateway.engine);
  g_gateway.engine = nullptr;
  CloseEventSource();
  g_gateway.eventSource = nullptr;
  SetLocalX400Domain(nullptr);
  // Both archives run whatever the other did; a failure (each reported as
  // it happens) is the shutdown's result.
  HRESULT archived = HrArchiveInbound();
  if (FAILED(HrArchiveOutbound())) archived = E_FAIL;
  if (g_gateway.locksMade) {
    // Whatever the archives left on the lists is freed, then the lists are detached, and only then
    // are the locks they pointed to deleted.
    FreeListItems(GetInboundList());
    FreeListItems(GetOutboundList());
    *GetInboundList() = InProgressList{nullptr, nullptr};
    *GetOutboundList() = InProgressList{nullptr, nullptr};
    DeleteCriticalSection(&g_gateway.inboundLock);
    DeleteCriticalSection(&g_gateway.outboundLock);
    g_gateway.locksMade = false;
  }
  // HrArchiveInbound has used it by now; null makes a further call of it return at once.
  FreeBuffer(g_gateway.archiveDirectory);
  return archived;
}
