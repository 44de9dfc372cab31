// The RPC run time, client side: protocol sequences, string bindings,
// binding handles, endpoint resolution, authentication and exceptions.
//
//   RpcNetworkIsProtseqValidW   ncalrpc, ncacn_ip_tcp and ncacn_np are
//                               served here; the other sequences the
//                               platform knows (ncacn_spx, ncacn_nb_*,
//                               ncacn_vns_ssp, ncadg_*) are
//                               RPC_S_PROTSEQ_NOT_SUPPORTED, anything else
//                               RPC_S_INVALID_RPC_PROTSEQ
//   RpcStringBindingComposeW / ParseW, RpcStringFreeW
//                               "uuid@protseq:address[endpoint,options]"
//   RpcBindingFromStringBindingW, RpcBindingToStringBindingW, RpcBindingFree
//   RpcEpResolveBinding         the endpoint of an interface from the
//                               machine's endpoint map (endpoint_map.h):
//                               EPT_S_NOT_REGISTERED when no server
//                               registered it, RPC_S_SERVER_UNAVAILABLE for
//                               an address that is not this computer
//   RpcBindingSetAuthInfoW, RpcBindingInqAuthInfoW
//                               service RPC_C_AUTHN_WINNT (or none) at
//                               levels up to the security provider's
//                               highest, 6 unless ZEL_RPC_MAX_AUTHN_LEVEL
//                               says less: a higher level is
//                               RPC_S_UNKNOWN_AUTHN_LEVEL, another service
//                               RPC_S_UNKNOWN_AUTHN_SERVICE
//   UuidToStringW, UuidFromStringW
//   RpcRaiseException           throws zel::sarpc::RpcException
//
// A remote call (rpc_call.h) raises its failures as exceptions: the server
// not reachable RPC_S_SERVER_UNAVAILABLE, no binding RPC_S_INVALID_BINDING,
// a broken connection RPC_S_CALL_FAILED, a fault the server's status.
#pragma once

#include "platform/win32/types.h"

using RPC_STATUS = LONG;
using RPC_BINDING_HANDLE = void*;
using RPC_WSTR = char16_t*;
using UUID = GUID;

constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_ACCESS_DENIED = 5;
constexpr RPC_STATUS RPC_S_OUT_OF_MEMORY = 14;
constexpr RPC_STATUS RPC_S_INVALID_ARG = 87;
constexpr RPC_STATUS RPC_S_INVALID_STRING_BINDING = 1700;
constexpr RPC_STATUS RPC_S_WRONG_KIND_OF_BINDING = 1701;
constexpr RPC_STATUS RPC_S_INVALID_BINDING = 1702;
constexpr RPC_STATUS RPC_S_PROTSEQ_NOT_SUPPORTED = 1703;
constexpr RPC_STATUS RPC_S_INVALID_RPC_PROTSEQ = 1704;
constexpr RPC_STATUS RPC_S_INVALID_STRING_UUID = 1705;
constexpr RPC_STATUS RPC_S_INVALID_ENDPOINT_FORMAT = 1706;
constexpr RPC_STATUS RPC_S_INVALID_NET_ADDR = 1707;
constexpr RPC_STATUS RPC_S_UNKNOWN_IF = 1717;
constexpr RPC_STATUS RPC_S_CANT_CREATE_ENDPOINT = 1720;
constexpr RPC_STATUS RPC_S_SERVER_UNAVAILABLE = 1722;
constexpr RPC_STATUS RPC_S_CALL_FAILED = 1726;
constexpr RPC_STATUS RPC_S_CALL_FAILED_DNE = 1727;
constexpr RPC_STATUS RPC_S_PROTOCOL_ERROR = 1728;
constexpr RPC_STATUS RPC_S_UNSUPPORTED_TRANS_SYN = 1730;
constexpr RPC_STATUS RPC_S_UNKNOWN_AUTHN_TYPE = 1741;
constexpr RPC_STATUS RPC_S_PROCNUM_OUT_OF_RANGE = 1745;
constexpr RPC_STATUS RPC_S_BINDING_HAS_NO_AUTH = 1746;
constexpr RPC_STATUS RPC_S_UNKNOWN_AUTHN_SERVICE = 1747;
constexpr RPC_STATUS RPC_S_UNKNOWN_AUTHN_LEVEL = 1748;
constexpr RPC_STATUS EPT_S_NOT_REGISTERED = 1753;
constexpr RPC_STATUS RPC_X_NULL_REF_POINTER = 1780;
constexpr RPC_STATUS RPC_X_BAD_STUB_DATA = 1783;

constexpr ULONG RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr ULONG RPC_C_AUTHN_LEVEL_NONE = 1;
constexpr ULONG RPC_C_AUTHN_LEVEL_CONNECT = 2;
constexpr ULONG RPC_C_AUTHN_LEVEL_PKT_INTEGRITY = 5;
constexpr ULONG RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6;
constexpr ULONG RPC_C_AUTHN_NONE = 0;
constexpr ULONG RPC_C_AUTHN_WINNT = 10;
constexpr ULONG RPC_C_AUTHZ_NONE = 0;

struct RPC_VERSION {
  USHORT MajorVersion;
  USHORT MinorVersion;
};
struct RPC_SYNTAX_IDENTIFIER {
  GUID SyntaxGUID;
  RPC_VERSION SyntaxVersion;
};
struct RPC_CLIENT_INTERFACE {
  RPC_SYNTAX_IDENTIFIER InterfaceId;
  RPC_SYNTAX_IDENTIFIER TransferSyntax;
};
using RPC_IF_HANDLE = const RPC_CLIENT_INTERFACE*;

// NDR version 2.0, the one transfer syntax served.
inline constexpr RPC_SYNTAX_IDENTIFIER kNdrTransferSyntax = {
    {0x8A885D04, 0x1CEB, 0x11C9, {0x9F, 0xE8, 0x08, 0x00, 0x2B, 0x10, 0x48, 0x60}}, {2, 0}};

RPC_STATUS RpcNetworkIsProtseqValidW(LPCWSTR protseq);
RPC_STATUS RpcStringBindingComposeW(LPCWSTR objectUuid, LPCWSTR protseq, LPCWSTR networkAddress, LPCWSTR endpoint,
                                    LPCWSTR options, RPC_WSTR* stringBinding);
RPC_STATUS RpcStringBindingParseW(LPCWSTR stringBinding, RPC_WSTR* objectUuid, RPC_WSTR* protseq,
                                  RPC_WSTR* networkAddress, RPC_WSTR* endpoint, RPC_WSTR* options);
RPC_STATUS RpcStringFreeW(RPC_WSTR* text);
RPC_STATUS RpcBindingFromStringBindingW(LPCWSTR stringBinding, RPC_BINDING_HANDLE* binding);
RPC_STATUS RpcBindingToStringBindingW(RPC_BINDING_HANDLE binding, RPC_WSTR* stringBinding);
RPC_STATUS RpcBindingFree(RPC_BINDING_HANDLE* binding);
RPC_STATUS RpcEpResolveBinding(RPC_BINDING_HANDLE binding, RPC_IF_HANDLE interfaceSpec);
// identity must be null (the process's own credentials).
RPC_STATUS RpcBindingSetAuthInfoW(RPC_BINDING_HANDLE binding, LPCWSTR serverPrincipal, ULONG level, ULONG service,
                                  void* identity, ULONG authorization);
RPC_STATUS RpcBindingInqAuthInfoW(RPC_BINDING_HANDLE binding, RPC_WSTR* serverPrincipal, ULONG* level, ULONG* service);
RPC_STATUS UuidToStringW(const UUID* uuid, RPC_WSTR* text);
RPC_STATUS UuidFromStringW(LPCWSTR text, UUID* uuid);
[[noreturn]] void RpcRaiseException(RPC_STATUS code);

namespace zel::sarpc {

// What RpcRaiseException throws; the stubs' callers catch it.
struct RpcException {
  RPC_STATUS code;
};

}  // namespace zel::sarpc
