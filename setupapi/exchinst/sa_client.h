// The System Attendant RPC client: proxy generation, its progress and the
// routing-table rebuild on the Exchange server, each request bound and
// unbound on its own.
//
// Results are status numbers, not HRESULTs: 0 success; 8 a string that
// could not be converted (no call made); 14 no memory for the binding
// context (no call made); 49001 to 49005 the server's non-zero answers
// (0xC103165E 49002, 0xC103165F 49004, 0xC1031660 49003, 0xC1031661 49005,
// any other 49001); otherwise the code of the exception the call raised,
// such as 1722 when the server cannot be reached. A call refused for its
// authentication (1741, 1747, 1748) is made once more at the integrity
// level.
//
// Binding: the protocol sequences come from the Exchange provider's
// "Rpc_Binding_Order" (an entry "netbios" stands for the sequences named
// under "Software\Microsoft\Rpc\NetBios"), else a fixed list; the first
// that composes, binds, resolves its endpoint and takes the authentication
// wins. Authentication: Windows NT, principal "MSExchangeSA", packet
// privacy, or packet integrity when "Obscure wire data format" is 0 or the
// run time refuses privacy.
#pragma once

#include "platform/sarpc/rpc.h"
#include "platform/win32/types.h"

// The eight 16-bit values of a progress report, as the server gives them.
struct ProxyProgressRecord {
  WORD values[8];
};

LONG StartProxyGeneration(LPCSTR server, LPCSTR addressType, DWORD flag);
LONG StartProxyGenerationW(LPCWSTR server, LPCWSTR addressType, DWORD flag);
LONG GetProxyGenerationProgress(LPCSTR server, ProxyProgressRecord* progress, DWORD* counter1, DWORD* counter2,
                                DWORD* counter3, DWORD* counter4);
LONG RebuildRoutingTable(LPCSTR server);
LONG RebuildRoutingTableEx(LPCSTR server, DWORD value1, DWORD value2);

LONG CallStartProxyGeneration(LPCWSTR server, DWORD count, LPCWSTR* addressTypes, DWORD flag);
LONG CallGetProxyGenerationProgress(LPCWSTR server, ProxyProgressRecord* progress, DWORD* counter1, DWORD* counter2,
                                    DWORD* counter3, DWORD* counter4);
LONG CallRebuildRoutingTable(LPCWSTR server, DWORD value1, DWORD value2);

// A new UTF-16 copy on the global heap (process code page), or null.
LPWSTR AnsiToWideGlobal(LPCSTR text);

// The memory routines the stubs are given: fixed global blocks; an
// allocation that fails raises exception 14.
void* RpcUserAllocate(size_t bytes);
void RpcUserFree(void* block);

inline constexpr DWORD kMaxProtseqs = 30;
inline constexpr DWORD kProtseqBuffer = 256;  // characters
inline constexpr DWORD kServerNameChars = 15;

struct SystemAttendantBinding {
  RPC_BINDING_HANDLE handle;
  char16_t server[kServerNameChars + 1];
  RPC_IF_HANDLE interfaceSpec;
};

// Made and freed within one bind, on the global heap.
struct BindingContext {
  RPC_IF_HANDLE interfaceSpec;
  DWORD fixedIndex;  // 0: the first that works; n: entry n only
  LPWSTR networkAddress;
  DWORD workingIndex;  // from 1; 0 when none worked
  DWORD count;
  LPWSTR* protseqs;  // kMaxProtseqs entries
  BOOL integrityOnly;
};

// The System Attendant's interface (version 16.0, NDR 2.0).
extern const RPC_CLIENT_INTERFACE kSystemAttendantClientInterface;

LONG BindSystemAttendant(SystemAttendantBinding* binding, LPCWSTR server, RPC_IF_HANDLE interfaceSpec);
void UnbindSystemAttendant(SystemAttendantBinding* binding);
void FreeBinding(SystemAttendantBinding* binding);
LONG BindInterface(SystemAttendantBinding* binding, RPC_IF_HANDLE interfaceSpec, DWORD fixedIndex,
                   LPCWSTR networkAddress);
LONG CreateBindingContext(RPC_IF_HANDLE interfaceSpec, DWORD fixedIndex, LPCWSTR networkAddress,
                          BindingContext** context);
void FreeBindingContext(BindingContext* context);
BOOL ReadRpcBindingOrder(BindingContext* context);
LPWSTR AppendNetBiosProtseqs(LPWSTR buffer, DWORD capacity, LPCWSTR rest);
RPC_BINDING_HANDLE BindFirstWorkingProtseq(BindingContext* context);
RPC_BINDING_HANDLE TryBindProtseq(BindingContext* context, DWORD index);
// A string binding of the run time (free it with RpcStringFreeW), or null.
RPC_WSTR ComposeStringBinding(LPCWSTR protseq, LPCWSTR networkAddress, RPC_IF_HANDLE interfaceSpec);
RPC_STATUS SetBindingAuthInfo(RPC_BINDING_HANDLE binding, BOOL integrityOnly);
RPC_STATUS ReauthenticateBinding(RPC_BINDING_HANDLE binding);

LONG MapProxyRpcStatus(DWORD answer);
LONG SafeStartProxyGeneration(RPC_BINDING_HANDLE binding, DWORD count, LPCWSTR* addressTypes, DWORD flag);
LONG SafeGetProxyGenerationProgress(RPC_BINDING_HANDLE binding, ProxyProgressRecord* progress, DWORD* counter1,
                                    DWORD* counter2, DWORD* counter3, DWORD* counter4);
LONG SafeRebuildRoutingTable(RPC_BINDING_HANDLE binding, DWORD value1, DWORD value2);

// The stubs of procedures 2, 5 and 7: the server's 32-bit answer; raise.
DWORD RebuildRoutingTableStub(RPC_BINDING_HANDLE binding, DWORD value1, DWORD value2);
DWORD StartProxyGenerationStub(RPC_BINDING_HANDLE binding, DWORD count, LPCWSTR* addressTypes, DWORD flag);
DWORD GetProxyGenerationProgressStub(RPC_BINDING_HANDLE binding, ProxyProgressRecord* progress, DWORD* counter1,
                                     DWORD* counter2, DWORD* counter3, DWORD* counter4);
