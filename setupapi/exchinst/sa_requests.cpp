// The three requests to the System Attendant: convert the arguments, bind,
// call through the exception frame with one re-authenticated retry, unbind.
#include <new>

#include "platform/win32/global_memory.h"
#include "setupapi/exchinst/sa_client.h"

namespace {

// Carries each request from its exported function to the server and back as a status number. The
// ANSI functions make UTF-16 copies and pass them to a Call function, where Request binds, runs
// the matching Safe function and unbinds. Safe functions wrap a stub in Guarded, which turns
// answers and exceptions into numbers. A retry follows just an authentication error raised as an
// exception: a server answer of 1741 has already been mapped to 49001 and does not match here.
// Requests share no state, since each has its own binding.
bool RetriedAtIntegrity(LONG status) {
  return status == RPC_S_UNKNOWN_AUTHN_TYPE || status == RPC_S_UNKNOWN_AUTHN_SERVICE ||
         status == RPC_S_UNKNOWN_AUTHN_LEVEL;
}

// Runs one call inside the exception frame: an exception is its code,
// unmapped; an answer is mapped.
template <typename Call>
LONG Guarded(Call call) {
  try {
    return MapProxyRpcStatus(call());
  } catch (const zel::sarpc::RpcException& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    // The same code that RpcUserAllocate raises, so both kinds of memory failure look alike to the
    // caller.
    return RPC_S_OUT_OF_MEMORY;
  }
}

// Bind, call (once more at the integrity level when the authentication was
// refused), unbind.
template <typename Safe>
LONG Request(LPCWSTR server, Safe safe) {
  SystemAttendantBinding binding;
  LONG status = BindSystemAttendant(&binding, server, &kSystemAttendantClientInterface);
  // Nothing to unbind here: a non-zero status means that no handle was stored.
  if (status != 0) return status;
  // The handle may be null, because a bind that found no working sequence still returns success.
  status = safe(binding.handle);
  // If the integrity level cannot be set, the status of the first call stands. The second result
  // is final, so the server is called at most twice.
  if (RetriedAtIntegrity(status) && ReauthenticateBinding(binding.handle) == RPC_S_OK) status = safe(binding.handle);
  UnbindSystemAttendant(&binding);
  return status;
}

// UTF-16 copies of ANSI arguments, freed at the end of the request.
class WideArgument {
 public:
  explicit WideArgument(LPCSTR text) : wide_(AnsiToWideGlobal(text)) {}
  ~WideArgument() {
    if (wide_) GlobalFree(wide_);
  }
  // A copy would free the same block a second time.
  WideArgument(const WideArgument&) = delete;
  WideArgument& operator=(const WideArgument&) = delete;
  LPWSTR get() const { return wide_; }

 private:
  LPWSTR wide_;
};

// Also the result for a null argument, since AnsiToWideGlobal returns null for it.
constexpr LONG kNoConversion = 8;

}  // namespace

LONG MapProxyRpcStatus(DWORD answer) {
  switch (answer) {
    case 0:
      return 0;
    case 0xC103165E:
      return 49002;
    // The numbers do not follow the order of the codes: 0xC103165F gives 49004 and 0xC1031660
    // gives 49003, so the table cannot become a subtraction.
    case 0xC103165F:
      return 49004;
    case 0xC1031660:
      return 49003;
    case 0xC1031661:
      return 49005;
    default:
      return 49001;
  }
}

LONG SafeStartProxyGeneration(RPC_BINDING_HANDLE binding, DWORD count, LPCWSTR* addressTypes, DWORD flag) {
  // Capturing by reference is enough, as Guarded runs the call before it returns.
  return Guarded([&] { return StartProxyGenerationStub(binding, count, addressTypes, flag); });
}

LONG SafeGetProxyGenerationProgress(RPC_BINDING_HANDLE binding, ProxyProgressRecord* progress, DWORD* counter1,
                                    DWORD* counter2, DWORD* counter3, DWORD* counter4) {
  return Guarded(
      [&] { return GetProxyGenerationProgressStub(binding, progress, counter1, counter2, counter3, counter4); });
}

LONG SafeRebuildRoutingTable(RPC_BINDING_HANDLE binding, DWORD value1, DWORD value2) {
  return Guarded([&] { return RebuildRoutingTableStub(binding, value1, value2); });
}

LONG CallStartProxyGeneration(LPCWSTR server, DWORD count, LPCWSTR* addressTypes, DWORD flag) {
  return Request(server, [&](RPC_BINDING_HANDLE h) { return SafeStartProxyGeneration(h, count, addressTypes, flag); });
}

LONG CallGetProxyGenerationProgress(LPCWSTR server, ProxyProgressRecord* progress, DWORD* counter1, DWORD* counter2,
                                    DWORD* counter3, DWORD* counter4) {
  // May run twice. The stub writes the outputs only from a whole reply, so a first call that
  // raised has left them untouched for the second.
  return Request(server, [&](RPC_BINDING_HANDLE h) {
    return SafeGetProxyGenerationProgress(h, progress, counter1, counter2, counter3, counter4);
  });
}

LONG CallRebuildRoutingTable(LPCWSTR server, DWORD value1, DWORD value2) {
  return Request(server, [&](RPC_BINDING_HANDLE h) { return SafeRebuildRoutingTable(h, value1, value2); });
}

LONG StartProxyGeneration(LPCSTR server, LPCSTR addressType, DWORD flag) {
  WideArgument wideServer(server), wideType(addressType);
  if (wideServer.get() == nullptr || wideType.get() == nullptr) return kNoConversion;
  return StartProxyGenerationW(wideServer.get(), wideType.get(), flag);
}

LONG StartProxyGenerationW(LPCWSTR server, LPCWSTR addressType, DWORD flag) {
  // A null addressType is not refused here, unlike in the ANSI function; the stub sends it as a
  // null string. The array lives on the stack, which suffices because the call is synchronous.
  LPCWSTR types[1] = {addressType};
  return CallStartProxyGeneration(server, 1, types, flag);
}

LONG GetProxyGenerationProgress(LPCSTR server, ProxyProgressRecord* progress, DWORD* counter1, DWORD* counter2,
                                DWORD* counter3, DWORD* counter4) {
  WideArgument wideServer(server);
  if (wideServer.get() == nullptr) return kNoConversion;
  return CallGetProxyGenerationProgress(wideServer.get(), progress, counter1, counter2, counter3, counter4);
}

LONG RebuildRoutingTable(LPCSTR server) { return RebuildRoutingTableEx(server, 1, 1); }

LONG RebuildRoutingTableEx(LPCSTR server, DWORD value1, DWORD value2) {
  WideArgument wideServer(server);
  if (wideServer.get() == nullptr) return kNoConversion;
  return CallRebuildRoutingTable(wideServer.get(), value1, value2);
}
