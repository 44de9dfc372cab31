// Protocol sequences, string bindings, binding handles, endpoint
// resolution and authentication settings of the run time.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sarpc/binding.h"
#include "platform/sarpc/endpoint_map.h"
#include "platform/win32/computer_name.h"

namespace zel::sarpc {
namespace {

// Keeps the client's binding handles in one process-wide table and turns them to and from string
// bindings. A string is split, checked and stored by RpcBindingFromStringBindingW; from then on
// the handle is looked up in the table under g_lock at each use. Readers work on a copy from
// FindBinding, while changes to the endpoint or the authentication settings are made in the table
// itself. Strings handed to callers are malloc blocks that RpcStringFreeW releases.
std::mutex g_lock;
// The key is the address of the BindingData that the entry owns. A handle is compared with the
// keys and not dereferenced, so a null or unknown handle is simply not found.
std::map<void*, std::unique_ptr<BindingData>> g_bindings;

// Both lists are in lower case because the caller's text is lowered before the comparison. Which
// list a name is in decides between success and RPC_S_PROTSEQ_NOT_SUPPORTED; a name in neither is
// invalid.
const char16_t* const kServed[] = {u"ncalrpc", u"ncacn_ip_tcp", u"ncacn_np"};
const char16_t* const kKnown[] = {u"ncacn_spx",     u"ncacn_nb_tcp",   u"ncacn_nb_nb", u"ncacn_nb_ipx",
                                  u"ncacn_vns_ssp", u"ncadg_ip_udp",   u"ncadg_ipx",   u"ncacn_http",
                                  u"ncacn_at_dsp",  u"ncacn_dnet_nsp", u"ncadg_mq",    u"ncacn_nb_xns"};

// An empty text still gets a block holding just the terminator, so a null result means out of
// memory and nothing else. The copy is skipped for empty text because the view's data pointer may
// then be null.
RPC_WSTR CopyOut(std::u16string_view text) {
  auto* block = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
  if (block == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(block, text.data(), text.size() * sizeof(char16_t));
  block[text.size()] = u'\0';
  return block;
}

// Null reads as empty, so callers can leave a part out with either.
std::u16string_view View(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// The highest level the security provider offers.
ULONG MaxLevel() {
  // Read at each call, so a changed variable counts from the next RpcBindingSetAuthInfoW on. The
  // number is clamped to 0 to 6: -3 becomes 0 and 9 becomes 6. Text without leading digits reads
  // as 0.
  const char* text = std::getenv("ZEL_RPC_MAX_AUTHN_LEVEL");
  if (text == nullptr || *text == '\0') return RPC_C_AUTHN_LEVEL_PKT_PRIVACY;
  long level = std::strtol(text, nullptr, 10);
  return level < 0 ? 0 : level > 6 ? 6 : static_cast<ULONG>(level);
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The caller must make sure that at + digits lies within the text. With the digits 1f the value
// goes 0, 1, 31. On a bad digit it is left half built, so it counts only when the result is true.
bool Hex(std::u16string_view text, size_t at, size_t digits, std::uint64_t* value) {
  *value = 0;
  for (size_t i = 0; i < digits; ++i) {
    int v = HexValue(text[at + i]);
    if (v < 0) return false;
    *value = *value * 16 + static_cast<unsigned>(v);
  }
  return true;
}

}  // namespace

// The copy is made under the lock, so the caller can go on using it while another thread changes
// or frees the binding. Changes to the copy do not reach the table.
std::optional<BindingData> FindBinding(RPC_BINDING_HANDLE binding) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_bindings.find(binding);
  if (it == g_bindings.end()) return std::nullopt;
  return *it->second;
}

// Does nothing when the binding has been freed in the meantime; a caller that needs the endpoint
// has to look the binding up again.
void SetBindingEndpoint(RPC_BINDING_HANDLE binding, std::u16string_view endpoint) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_bindings.find(binding);
  if (it != g_bindings.end()) it->second->endpoint = endpoint;
}

bool FLocalAddress(std::u16string_view address) {
  while (!address.empty() && address.front() == u'\\') address.remove_prefix(1);
  // A missing address, or one of backslashes alone, means this computer.
  if (address.empty()) return true;
  return zel::win32::IsThisComputer(AsciiOf(address).c_str()) || LowerOf(address) == u"localhost";
}

}  // namespace zel::sarpc

using namespace zel::sarpc;

RPC_STATUS RpcNetworkIsProtseqValidW(LPCWSTR protseq) {
  if (protseq == nullptr) return RPC_S_INVALID_RPC_PROTSEQ;
  std::u16string lower = LowerOf(protseq);
  for (const char16_t* p : kServed)
    if (lower == p) return RPC_S_OK;
  for (const char16_t* p : kKnown)
    if (lower == p) return RPC_S_PROTSEQ_NOT_SUPPORTED;
  return RPC_S_INVALID_RPC_PROTSEQ;
}

RPC_STATUS RpcStringBindingComposeW(LPCWSTR objectUuid, LPCWSTR protseq, LPCWSTR networkAddress, LPCWSTR endpoint,
                                    LPCWSTR options, RPC_WSTR* stringBinding) {
  if (stringBinding == nullptr) return RPC_S_INVALID_ARG;
  std::u16string text;
  if (!View(objectUuid).empty()) text.append(View(objectUuid)).push_back(u'@');
  if (!View(protseq).empty()) text.append(View(protseq)).push_back(u':');
  text.append(View(networkAddress));
  // Options without an endpoint keep their comma, as in ncalrpc:[,opts], so that the parser does
  // not take them for an endpoint. With the endpoint ep alone the result is ncalrpc:[ep], and with
  // neither there are no brackets.
  if (!View(endpoint).empty() || !View(options).empty()) {
    text.push_back(u'[');
    text.append(View(endpoint));
    if (!View(options).empty()) text.append(u",").append(View(options));
    text.push_back(u']');
  }
  *stringBinding = CopyOut(text);
  return *stringBinding ? RPC_S_OK : RPC_S_OUT_OF_MEMORY;
}

RPC_STATUS RpcStringBindingParseW(LPCWSTR stringBinding, RPC_WSTR* objectUuid, RPC_WSTR* protseq,
                                  RPC_WSTR* networkAddress, RPC_WSTR* endpoint, RPC_WSTR* options) {
  if (stringBinding == nullptr) return RPC_S_INVALID_STRING_BINDING;
  std::u16string_view text(stringBinding);
  std::u16string_view uuid, seq, address, ep, opts;
  size_t at = text.find(u'@');
  size_t colon = text.find(u':');
  // An @ ends an object UUID only when it stands before the first colon; a later one belongs to
  // the address or the endpoint. The colon is searched again afterwards because removing the
  // prefix shifts all positions.
  if (at != std::u16string_view::npos && (colon == std::u16string_view::npos || at < colon)) {
    uuid = text.substr(0, at);
    text.remove_prefix(at + 1);
    colon = text.find(u':');
  }
  if (colon == std::u16string_view::npos) return RPC_S_INVALID_STRING_BINDING;
  seq = text.substr(0, colon);
  text.remove_prefix(colon + 1);
  size_t open = text.find(u'[');
  // Without a bracket, open is npos and the address takes the whole rest.
  address = text.substr(0, open);
  if (open != std::u16string_view::npos) {
    // The text has at least the opening bracket here, so back() is valid. Once the last character
    // is known to be the closing one, it lies after open and the length below cannot wrap:
    // srv[135] has 8 characters with open at 3, which leaves 3 inside.
    if (text.back() != u']') return RPC_S_INVALID_STRING_BINDING;
    std::u16string_view inside = text.substr(open + 1, text.size() - open - 2);
    size_t comma = inside.find(u',');
    // Just the first comma separates; 135,a,b gives the endpoint 135 and the options a,b.
    ep = inside.substr(0, comma);
    if (comma != std::u16string_view::npos) opts = inside.substr(comma + 1);
  }
  const struct {
    RPC_WSTR* out;
    std::u16string_view value;
  } parts[] = {{objectUuid, uuid}, {protseq, seq}, {networkAddress, address}, {endpoint, ep}, {options, opts}};
  // Every output is cleared before the first allocation, so that the clean-up below frees either a
  // block of ours or null, never what the caller's variable held before.
  for (const auto& p : parts)
    if (p.out) *p.out = nullptr;
  for (const auto& p : parts) {
    if (p.out == nullptr) continue;
    *p.out = CopyOut(p.value);
    if (*p.out == nullptr) {
      for (const auto& q : parts)
        if (q.out) RpcStringFreeW(q.out);
      return RPC_S_OUT_OF_MEMORY;
    }
  }
  return RPC_S_OK;
}

// A pointer to a null string is fine, and clearing the caller's pointer makes a second call
// harmless.
RPC_STATUS RpcStringFreeW(RPC_WSTR* text) {
  if (text == nullptr) return RPC_S_INVALID_ARG;
  std::free(*text);
  *text = nullptr;
  return RPC_S_OK;
}

RPC_STATUS RpcBindingFromStringBindingW(LPCWSTR stringBinding, RPC_BINDING_HANDLE* binding) {
  if (binding == nullptr) return RPC_S_INVALID_ARG;
  *binding = nullptr;
  RPC_WSTR parts[5] = {};
  // All five parts are asked for, so after success none is null, even for parts that are missing
  // in the text. On failure the parser leaves nothing to free.
  RPC_STATUS status = RpcStringBindingParseW(stringBinding, &parts[0], &parts[1], &parts[2], &parts[3], &parts[4]);
  if (status != RPC_S_OK) return status;
  auto data = std::make_unique<BindingData>();
  data->objectUuid = parts[0];
  data->protseq = parts[1];
  data->networkAddress = parts[2];
  data->endpoint = parts[3];
  data->options = parts[4];
  for (RPC_WSTR& p : parts) RpcStringFreeW(&p);
  UUID object{};
  // The UUID is parsed just to check it; the binding keeps the text, and CallProcedure parses it
  // again for the request.
  if (!data->objectUuid.empty() && UuidFromStringW(data->objectUuid.c_str(), &object) != RPC_S_OK)
    return RPC_S_INVALID_STRING_UUID;
  if ((status = RpcNetworkIsProtseqValidW(data->protseq.c_str())) != RPC_S_OK) return status;
  if (!data->endpoint.empty() && !FEndpointName(data->endpoint)) return RPC_S_INVALID_ENDPOINT_FORMAT;
  std::lock_guard<std::mutex> hold(g_lock);
  // Taken before the move, which leaves data null.
  void* key = data.get();
  g_bindings.emplace(key, std::move(data));
  *binding = key;
  return RPC_S_OK;
}

RPC_STATUS RpcBindingToStringBindingW(RPC_BINDING_HANDLE binding, RPC_WSTR* stringBinding) {
  // After RpcEpResolveBinding the string also shows the endpoint that was found.
  std::optional<BindingData> data = FindBinding(binding);
  if (!data) return RPC_S_INVALID_BINDING;
  return RpcStringBindingComposeW(data->objectUuid.c_str(), data->protseq.c_str(), data->networkAddress.c_str(),
                                  data->endpoint.c_str(), data->options.c_str(), stringBinding);
}

RPC_STATUS RpcBindingFree(RPC_BINDING_HANDLE* binding) {
  if (binding == nullptr) return RPC_S_INVALID_ARG;
  std::lock_guard<std::mutex> hold(g_lock);
  // Erasing destroys the BindingData. A call already under way keeps its own copy, and the
  // caller's handle is cleared on success alone.
  if (g_bindings.erase(*binding) == 0) return RPC_S_INVALID_BINDING;
  *binding = nullptr;
  return RPC_S_OK;
}

RPC_STATUS RpcEpResolveBinding(RPC_BINDING_HANDLE binding, RPC_IF_HANDLE interfaceSpec) {
  std::optional<BindingData> data = FindBinding(binding);
  if (!data) return RPC_S_INVALID_BINDING;
  if (interfaceSpec == nullptr) return RPC_S_INVALID_ARG;
  // A binding that has an endpoint is done, whatever its address; CallProcedure checks the address
  // itself.
  if (!data->endpoint.empty()) return RPC_S_OK;
  // The endpoint mapper of another computer cannot be reached from here.
  if (LowerOf(data->protseq) != u"ncalrpc" && !FLocalAddress(data->networkAddress)) return RPC_S_SERVER_UNAVAILABLE;
  std::u16string endpoint;
  RPC_STATUS status = EpLookup(interfaceSpec->InterfaceId, data->protseq, &endpoint);
  if (status != RPC_S_OK) return status;
  // Stored in the table, so later calls on this binding skip the lookup.
  SetBindingEndpoint(binding, endpoint);
  return RPC_S_OK;
}

RPC_STATUS RpcBindingSetAuthInfoW(RPC_BINDING_HANDLE binding, LPCWSTR serverPrincipal, ULONG level, ULONG service,
                                  void* identity, ULONG authorization) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_bindings.find(binding);
  if (it == g_bindings.end()) return RPC_S_INVALID_BINDING;
  if (service != RPC_C_AUTHN_WINNT && service != RPC_C_AUTHN_NONE) return RPC_S_UNKNOWN_AUTHN_SERVICE;
  // Turning authentication off is exempt from the provider's limit, but the level must still be in
  // range. All checks come before the first write, so a refused call leaves the earlier settings
  // as they were.
  if (level > RPC_C_AUTHN_LEVEL_PKT_PRIVACY || (service != RPC_C_AUTHN_NONE && level > MaxLevel()))
    return RPC_S_UNKNOWN_AUTHN_LEVEL;
  if (identity != nullptr || authorization != RPC_C_AUTHZ_NONE) return RPC_S_INVALID_ARG;
  BindingData& data = *it->second;
  // RPC_C_AUTHN_NONE clears the mark, after which RpcBindingInqAuthInfoW answers
  // RPC_S_BINDING_HAS_NO_AUTH and calls bind without authentication.
  data.authSet = service != RPC_C_AUTHN_NONE;
  data.principal = View(serverPrincipal);
  // The default is replaced before it is stored, so the inquiry and the bind both see the connect
  // level.
  data.level = level == RPC_C_AUTHN_LEVEL_DEFAULT ? RPC_C_AUTHN_LEVEL_CONNECT : level;
  data.service = service;
  return RPC_S_OK;
}

RPC_STATUS RpcBindingInqAuthInfoW(RPC_BINDING_HANDLE binding, RPC_WSTR* serverPrincipal, ULONG* level, ULONG* service) {
  std::optional<BindingData> data = FindBinding(binding);
  if (!data) return RPC_S_INVALID_BINDING;
  if (!data->authSet) return RPC_S_BINDING_HAS_NO_AUTH;
  if (level) *level = data->level;
  if (service) *service = data->service;
  // Each output may be null when the caller does not want it. The principal is a new block that
  // the caller releases with RpcStringFreeW.
  if (serverPrincipal) {
    *serverPrincipal = CopyOut(data->principal);
    if (*serverPrincipal == nullptr) return RPC_S_OUT_OF_MEMORY;
  }
  return RPC_S_OK;
}

RPC_STATUS UuidToStringW(const UUID* uuid, RPC_WSTR* text) {
  if (uuid == nullptr || text == nullptr) return RPC_S_INVALID_ARG;
  // 32 hex digits, 4 dashes and the terminator.
  char buffer[37];
  std::snprintf(buffer, sizeof buffer, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", uuid->Data1, uuid->Data2,
                uuid->Data3, uuid->Data4[0], uuid->Data4[1], uuid->Data4[2], uuid->Data4[3], uuid->Data4[4],
                uuid->Data4[5], uuid->Data4[6], uuid->Data4[7]);
  *text = CopyOut(WideOf(buffer));
  return *text ? RPC_S_OK : RPC_S_OUT_OF_MEMORY;
}

RPC_STATUS UuidFromStringW(LPCWSTR text, UUID* uuid) {
  if (uuid == nullptr) return RPC_S_INVALID_ARG;
  // A null text stands for the nil UUID and is no error.
  if (text == nullptr) {
    *uuid = UUID{};
    return RPC_S_OK;
  }
  std::u16string_view t(text);
  // The length is tested first, which makes the dash positions and all offsets used below valid.
  if (t.size() != 36 || t[8] != u'-' || t[13] != u'-' || t[18] != u'-' || t[23] != u'-')
    return RPC_S_INVALID_STRING_UUID;
  std::uint64_t v = 0;
  // Filled aside, so the caller's UUID stays untouched when a later group is bad.
  UUID out{};
  if (!Hex(t, 0, 8, &v)) return RPC_S_INVALID_STRING_UUID;
  out.Data1 = static_cast<DWORD>(v);
  if (!Hex(t, 9, 4, &v)) return RPC_S_INVALID_STRING_UUID;
  out.Data2 = static_cast<WORD>(v);
  if (!Hex(t, 14, 4, &v)) return RPC_S_INVALID_STRING_UUID;
  out.Data3 = static_cast<WORD>(v);
  // Where each byte's two digits start; the jumps from 19, 21 to 24 step over the dash at 23.
  const size_t at[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!Hex(t, at[i], 2, &v)) return RPC_S_INVALID_STRING_UUID;
    out.Data4[i] = static_cast<BYTE>(v);
  }
  *uuid = out;
  return RPC_S_OK;
}

// Never returns, and CallProcedure relies on that: the code after a raise takes the checked
// condition for granted.
void RpcRaiseException(RPC_STATUS code) { throw RpcException{code}; }
