// The System Attendant's side of its RPC interface (469D6EC0-0D87-11CE-
// B13F-00AA003BAC6C, version 16.0), over the machine's directory: what
// the zelsa program serves.
//
//   procedure 2  rebuild the routing table (two 32-bit values, passed
//                through): writes $ZEL_MACHINE/routing.txt, one line per
//                address space of every Mail-Gateway object ("address
//                space" TAB "gateway's distinguished name"), and answers 0
//   procedure 5  start proxy generation for a list of address types and a
//                flag: answers 0 and generates on a thread of its own; for
//                each site whose Site-Addressing object holds a
//                Gateway-Proxy value of the type ("TYPE:rest"), every
//                recipient below the site (Mailbox, Remote-Address,
//                Distribution-List) gets the proxy "TYPE:" alias rest in
//                Proxy-Addresses, in place of any value of that type it
//                had; the alias is the recipient's Mail-Nickname, else its
//                common name. Answers 0xC103165E while a generation runs,
//                0xC103165F for no address type or an empty one,
//                0xC1031660 for a type that no Addr-Type object declares.
//   procedure 7  progress: the start time of the last generation
//                (SYSTEMTIME, eight 16-bit values) and four counters: the
//                address types asked, the recipients that could not be
//                written, the recipients done and the recipients to do;
//                zeros before any generation
//
// Requests are NDR, little- or big-endian; a request that is not laid out
// as its procedure's gets the fault RPC_X_BAD_STUB_DATA, another procedure
// number RPC_S_PROCNUM_OUT_OF_RANGE.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sarpc/ndr.h"
#include "platform/sarpc/pdu.h"
#include "platform/sarpc/rpc_server.h"

namespace zel::sarpc {

inline constexpr RPC_SYNTAX_IDENTIFIER kSystemAttendantInterface = {
    {0x469D6EC0, 0x0D87, 0x11CE, {0xB1, 0x3F, 0x00, 0xAA, 0x00, 0x3B, 0xAC, 0x6C}}, {16, 0}};
inline constexpr char16_t kSystemAttendantEndpoint[] = u"MSExchangeSA";
inline constexpr char16_t kSystemAttendantPrincipal[] = u"MSExchangeSA";

inline constexpr DWORD kSaBusy = 0xC103165E;
inline constexpr DWORD kSaBadArguments = 0xC103165F;
inline constexpr DWORD kSaUnknownType = 0xC1031660;

// The decoded requests (RPC_S_OK or RPC_X_BAD_STUB_DATA).
RPC_STATUS DecodeRebuildRequest(const std::string& stub, const DataRep& rep, DWORD* first, DWORD* second);
RPC_STATUS DecodeProxyRequest(const std::string& stub, const DataRep& rep, std::vector<std::u16string>* types,
                              DWORD* flag);

struct ProxyWork {
  std::string dn, type, proxy;
};

struct ProxyProgress {
  USHORT started[8] = {};
  DWORD counters[4] = {};
};

class SystemAttendant {
 public:
  // paceMs: a pause after each recipient, so that progress can be watched.
  explicit SystemAttendant(unsigned paceMs = 0) : paceMs_(paceMs) {}
  ~SystemAttendant();
  SystemAttendant(const SystemAttendant&) = delete;
  SystemAttendant& operator=(const SystemAttendant&) = delete;

  ServerAnswer Handle(const ServerCall& call);
  // Waits until no generation runs.
  void WaitIdle();
  ProxyProgress Progress();

 private:
  DWORD StartGeneration(const std::vector<std::u16string>& types);
  void Generate(std::vector<ProxyWork> work);

  unsigned paceMs_;
  std::mutex lock_;
  std::condition_variable idle_;
  bool running_ = false;
  ProxyProgress progress_;
  std::thread worker_;
};

// The routing table and the proxies, done at once (for the program and
// tests alike).
DWORD RebuildRoutingTableFile();

// The proxy a recipient gets from a site's Gateway-Proxy value
// ("ZEL:@ SITE/ORG" and alias "jdoe" give "ZEL:jdoe@ SITE/ORG").
std::string RecipientProxy(const std::string& siteProxy, const std::string& alias);

}  // namespace zel::sarpc
