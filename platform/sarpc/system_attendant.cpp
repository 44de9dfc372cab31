// The System Attendant stand-in: routing table, proxy generation and its
// progress, answered over the directory.
#include "platform/sarpc/system_attendant.h"

#include <strings.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/dapi/directory.h"
#include "platform/win32/files.h"
#include "platform/win32/time.h"

namespace zel::sarpc {
namespace {

using zel::dapi::DirAttribute;
using zel::dapi::DirObject;
using zel::dapi::DirValue;

// Answers three procedures from the directory: one rewrites the routing table file before it
// replies, one starts proxy generation on a worker thread, and one reports how far that has come.
// Handle decodes the stub data, calls the matching method and encodes the result in the request's
// byte order. StartGeneration checks the types, makes the work list and starts Generate, which
// writes the proxies one recipient at a time. lock_ guards running_ and progress_, which the
// worker and the callers share, and at most one generation runs at a time.
constexpr DWORD kMaxTypes = 64;
constexpr char kSiteAddressingSuffix[] = "/cn=Configuration/cn=Site-Addressing";

bool Same(std::string_view a, std::string_view b) {
  // The sizes are compared first because views need not end in a NUL; strncasecmp then reads no
  // further than that size.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Same(text.substr(0, prefix.size()), prefix);
}

bool Recipient(const std::string& objectClass) {
  for (const char* c : {"Mailbox", "Remote-Address", "Distribution-List"})
    if (Same(objectClass, c)) return true;
  return false;
}

std::vector<DirObject> AllObjects() {
  std::vector<std::string> dns;
  std::vector<DirObject> objects;
  // A failed listing gives an empty list, and an object that cannot be read is left out, so
  // callers see neither as an error.
  if (zel::dapi::DirListObjects("", &dns) != ERROR_SUCCESS) return objects;
  for (const std::string& dn : dns) {
    DirObject o;
    if (zel::dapi::DirGetObject(dn, &o) == ERROR_SUCCESS) objects.push_back(std::move(o));
  }
  return objects;
}

std::string TextOf(const DirValue& v) { return v.bytes; }

std::string Alias(const DirObject& o) {
  if (const DirAttribute* a = o.Find("Mail-Nickname"); a && !a->values.empty() && !a->values[0].bytes.empty())
    return a->values[0].bytes;
  // Without a nickname the last name part serves: /o=X/cn=Recipients/cn=joe gives joe, the 4 being
  // the length of /cn=. A name without that part is used whole.
  size_t at = o.dn.rfind("/cn=");
  return at == std::string::npos ? o.dn : o.dn.substr(at + 4);
}

// The status travels as stub data in a normal response. The 0 in front says that the call itself
// did not fault.
ServerAnswer Status(const DataRep& rep, DWORD status) {
  NdrWriter w(rep.bigEndian);
  w.Put32(status);
  return {0, w.Bytes()};
}

void ReplaceFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path temp = path;
  temp += ".new";
  {
    // The inner scope closes the stream, and so flushes it, before the rename puts the new file in
    // the old one's place.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
}

// The proxies to write: each recipient below each site that has a site
// proxy of one of the types, in the order found.
std::vector<ProxyWork> ProxyWorkList(const std::vector<std::string>& types) {
  std::vector<ProxyWork> work;
  std::vector<DirObject> objects = AllObjects();
  for (const std::string& type : types) {
    for (const DirObject& addressing : objects) {
      if (!Same(addressing.objectClass, "Site-Addressing")) continue;
      std::string_view dn = addressing.dn;
      size_t suffix = sizeof kSiteAddressingSuffix - 1;
      // The name must be longer than the suffix, so that the site is never empty. For instance,
      // /o=X/ou=Y/cn=Configuration/cn=Site-Addressing yields the site /o=X/ou=Y.
      if (dn.size() <= suffix || !Same(dn.substr(dn.size() - suffix), kSiteAddressingSuffix)) continue;
      std::string site(dn.substr(0, dn.size() - suffix));
      const DirAttribute* proxies = addressing.Find("Gateway-Proxy");
      if (proxies == nullptr) continue;
      for (const DirValue& v : proxies->values) {
        if (!StartsWith(v.bytes, type + ":")) continue;
        // The slash added to the site keeps /ou=Nor from also taking in the recipients of
        // /ou=North.
        for (const DirObject& o : objects)
          if (Recipient(o.objectClass) && StartsWith(o.dn, site + "/"))
            work.push_back({o.dn, type, RecipientProxy(v.bytes, Alias(o))});
        // Just the first site proxy of the type counts, so one addressing object gives a recipient
        // at most one entry per type.
        break;
      }
    }
  }
  return work;
}

}  // namespace

RPC_STATUS DecodeRebuildRequest(const std::string& stub, const DataRep& rep, DWORD* first, DWORD* second) {
  NdrReader r(AsBytes(stub), rep.bigEndian);
  *first = r.Get32();
  *second = r.Get32();
  // Exactly two 32-bit values are accepted; bytes left over are as bad as missing ones.
  return r.ok() && r.Remaining() == 0 ? RPC_S_OK : RPC_X_BAD_STUB_DATA;
}

RPC_STATUS DecodeProxyRequest(const std::string& stub, const DataRep& rep, std::vector<std::u16string>* types,
                              DWORD* flag) {
  types->clear();
  NdrReader r(AsBytes(stub), rep.bigEndian);
  DWORD count = r.Get32();
  DWORD conformance = r.Get32();
  // Checked before count sizes the vector. Each referent takes 4 bytes, so a count above a quarter
  // of what remains cannot be genuine.
  if (!r.ok() || conformance != count || count > kMaxTypes || count > r.Remaining() / 4) return RPC_X_BAD_STUB_DATA;
  std::vector<DWORD> referents(count);
  // The referents all stand together ahead of the strings, so they are read in a pass of their
  // own.
  for (DWORD& ref : referents) ref = r.Get32();
  for (DWORD ref : referents) {
    std::u16string type;
    // A null pointer has no string data and becomes an empty type, which StartGeneration refuses
    // with kSaBadArguments.
    if (ref != 0) {
      r.Align(4);
      DWORD maximum = r.Get32(), offset = r.Get32(), actual = r.Get32();
      // Each character takes 2 bytes; dividing what remains, instead of doubling actual, avoids an
      // overflow. An actual of 0 is refused because even an empty string carries its terminator,
      // and back() below needs a character.
      if (!r.ok() || offset != 0 || actual == 0 || actual > maximum || actual > r.Remaining() / 2)
        return RPC_X_BAD_STUB_DATA;
      for (DWORD i = 0; i < actual; ++i) type.push_back(static_cast<char16_t>(r.Get16()));
      // One NUL, at the end.
      if (type.back() != u'\0' || type.find(u'\0') != type.size() - 1) return RPC_X_BAD_STUB_DATA;
      type.pop_back();
    }
    types->push_back(std::move(type));
  }
  // A string may end off a 4-byte boundary: SMTP with its NUL takes 12 + 10 = 22 bytes, so 2 bytes
  // of padding come before the flag.
  r.Align(4);
  *flag = r.Get32();
  return r.ok() && r.Remaining() == 0 ? RPC_S_OK : RPC_X_BAD_STUB_DATA;
}

// The alias goes right behind the type's colon: X:@tail with the alias al gives X:al@tail. Without
// a colon the whole text is taken as the type.
std::string RecipientProxy(const std::string& siteProxy, const std::string& alias) {
  size_t colon = siteProxy.find(':');
  if (colon == std::string::npos) return siteProxy + ":" + alias;
  return siteProxy.substr(0, colon + 1) + alias + siteProxy.substr(colon + 1);
}

DWORD RebuildRoutingTableFile() {
  std::string table;
  for (const DirObject& o : AllObjects()) {
    if (!Same(o.objectClass, "Mail-Gateway")) continue;
    // One line for each route: the route's text, a tab, the gateway's name and a line end. The
    // table is built whole from the directory, so gateways that are gone drop out.
    if (const DirAttribute* routes = o.Find("Routing-List"))
      for (const DirValue& v : routes->values) table += TextOf(v) + "\t" + o.dn + "\r\n";
  }
  ReplaceFile(zel::win32::MachineFolder() / "routing.txt", table);
  return 0;
}

SystemAttendant::~SystemAttendant() {
  WaitIdle();
  // The worker clears running_ shortly before it ends, so being idle is not enough: destroying a
  // thread object that was not joined would end the process.
  if (worker_.joinable()) worker_.join();
}

void SystemAttendant::WaitIdle() {
  std::unique_lock<std::mutex> hold(lock_);
  // With the condition given, this returns at once when nothing runs, and a spurious wake-up does
  // not end the wait.
  idle_.wait(hold, [this] { return !running_; });
}

ProxyProgress SystemAttendant::Progress() {
  std::lock_guard<std::mutex> hold(lock_);
  // Copied under the lock, so the start time and the counters belong to the same moment.
  return progress_;
}

ServerAnswer SystemAttendant::Handle(const ServerCall& call) {
  // There are two ways to fail: bad stub data or an unknown opnum gives a fault, whereas a refusal
  // by the procedure itself is a status inside a normal response.
  switch (call.opnum) {
    case 2: {
      DWORD first = 0, second = 0;
      if (DecodeRebuildRequest(call.stub, call.rep, &first, &second) != RPC_S_OK) return {RPC_X_BAD_STUB_DATA, {}};
      return Status(call.rep, RebuildRoutingTableFile());
    }
    case 5: {
      std::vector<std::u16string> types;
      DWORD flag = 0;
      if (DecodeProxyRequest(call.stub, call.rep, &types, &flag) != RPC_S_OK) return {RPC_X_BAD_STUB_DATA, {}};
      return Status(call.rep, StartGeneration(types));
    }
    case 7: {
      // This procedure takes no arguments, so any stub data is an error.
      if (!call.stub.empty()) return {RPC_X_BAD_STUB_DATA, {}};
      ProxyProgress p = Progress();
      NdrWriter w(call.rep.bigEndian);
      // The order is the reply's layout: the 16-bit start time, the 32-bit counters, then a 0
      // where the other replies have their status.
      for (USHORT v : p.started) w.Put16(v);
      for (DWORD c : p.counters) w.Put32(c);
      w.Put32(0);
      return {0, w.Bytes()};
    }
    default:
      return {static_cast<DWORD>(RPC_S_PROCNUM_OUT_OF_RANGE), {}};
  }
}

DWORD SystemAttendant::StartGeneration(const std::vector<std::u16string>& types) {
  std::vector<std::string> names;
  for (const std::u16string& t : types) {
    std::string name;
    // Characters outside ASCII become a question mark, one for one.
    for (char16_t c : t) name.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    if (name.empty()) return kSaBadArguments;
    names.push_back(name);
  }
  if (names.empty()) return kSaBadArguments;
  // Each type must be declared by some Addr-Type object. This is settled before anything is
  // changed, so one unknown type refuses the whole request and an earlier run's progress stays
  // readable.
  std::vector<DirObject> objects = AllObjects();
  for (const std::string& name : names) {
    bool declared = false;
    for (const DirObject& o : objects)
      if (Same(o.objectClass, "Addr-Type"))
        if (const DirAttribute* a = o.Find("Address-Type"))
          for (const DirValue& v : a->values) declared = declared || Same(v.bytes, name);
    if (!declared) return kSaUnknownType;
  }
  // Held until the return, so the new worker cannot count an item, nor Progress report, before the
  // totals are in place.
  std::lock_guard<std::mutex> hold(lock_);
  if (running_) return kSaBusy;
  // The last run's thread may still be joinable, and assigning over it would end the process. As
  // running_ is false, that thread has finished with lock_, so joining it while holding the lock
  // cannot deadlock.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  progress_ = ProxyProgress{};
  SYSTEMTIME now{};
  GetSystemTime(&now);
  const USHORT started[8] = {now.wYear, now.wMonth,  now.wDayOfWeek, now.wDay,
                             now.wHour, now.wMinute, now.wSecond,    now.wMilliseconds};
  for (int i = 0; i < 8; ++i) progress_.started[i] = started[i];
  // Counter 0 holds the number of types and counter 3 the number of items to write; Generate
  // counts failures in 1 and finished items in 2.
  progress_.counters[0] = static_cast<DWORD>(names.size());
  std::vector<ProxyWork> work = ProxyWorkList(names);
  progress_.counters[3] = static_cast<DWORD>(work.size());
  worker_ = std::thread([this, work = std::move(work)]() mutable { Generate(std::move(work)); });
  return 0;
}

void SystemAttendant::Generate(std::vector<ProxyWork> work) {
  for (const ProxyWork& item : work) {
    bool written = false;
    DirObject o;
    // Read again rather than taken from the work list, so that changes made since then are not
    // overwritten.
    if (zel::dapi::DirGetObject(item.dn, &o) == ERROR_SUCCESS) {
      DirAttribute proxies{"Proxy-Addresses", {}};
      if (const DirAttribute* old = o.Find("Proxy-Addresses"))
        for (const DirValue& v : old->values)
          if (!StartsWith(v.bytes, item.type + ":")) proxies.values.push_back(v);
      proxies.values.push_back(DirValue::Text(item.proxy));
      written = zel::dapi::DirSetAttributes(item.dn, {proxies}) == ERROR_SUCCESS;
    }
    if (paceMs_) std::this_thread::sleep_for(std::chrono::milliseconds(paceMs_));
    // Taken for the counters alone, after the directory access and the pause, so Progress can
    // answer while an item is being worked on.
    std::lock_guard<std::mutex> hold(lock_);
    // A failed item counts as finished too: 10 items with 2 failures end with 2 in counter 1 and
    // 10 in counter 2.
    if (!written) ++progress_.counters[1];
    ++progress_.counters[2];
  }
  std::lock_guard<std::mutex> hold(lock_);
  // Cleared after the last count, so whoever WaitIdle releases sees the final numbers. An empty
  // work list comes straight here.
  running_ = false;
  idle_.notify_all();
}

}  // namespace zel::sarpc
