// Binding to the System Attendant: the protocol-sequence list from the
// registry, string bindings, the first sequence that works, and the
// authentication settings.
#include <cstring>
#include <string>

#include "platform/win32/computer_name.h"
#include "platform/win32/global_memory.h"
#include "platform/win32/registry.h"
#include "setupapi/exchinst/sa_client.h"

namespace {

// Turns a server name into an RPC binding handle for one interface. BindSystemAttendant checks the
// name and hands it to BindInterface, which builds a BindingContext with the address and the
// ordered protocol sequences, tries these in turn and frees the context again, so that just the
// handle outlives the bind. A try composes a string binding, makes a handle from it, resolves the
// endpoint and sets the authentication; a failure at one of these steps moves on to the next
// sequence. The caller owns the handle and gives it back through FreeBinding.
constexpr char16_t kDefaultOrder[] = u"ncalrpc,ncacn_ip_tcp,ncacn_spx,ncacn_np,NETBIOS,ncacn_vns_ssp";
constexpr char16_t kPrincipal[] = u"MSExchangeSA";
// Expansions of "netbios" allowed in one list: a NetBios value that is
// itself named "netbios" would otherwise expand for ever.
constexpr int kMaxExpansions = 8;

size_t Length(LPCWSTR s) { return std::char_traits<char16_t>::length(s); }

// Folds A to Z alone, whatever the locale; other letters must match exactly.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

LPWSTR GlobalWide(std::u16string_view text) {
  auto* block = static_cast<LPWSTR>(GlobalAlloc(GMEM_FIXED, (text.size() + 1) * sizeof(char16_t)));
  if (block == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(block, text.data(), text.size() * sizeof(char16_t));
  // GMEM_FIXED memory is not cleared, so the NUL has to be written here.
  block[text.size()] = u'\0';
  return block;
}

// Copies text into a buffer of `capacity` characters, NUL included.
void CopyInto(LPWSTR buffer, DWORD capacity, std::u16string_view text) {
  // Text that does not fit is cut: 300 characters into a capacity of 256 leave 255 and the NUL.
  // The capacity must be at least 1, since 0 - 1 would wrap.
  size_t n = text.size() < capacity ? text.size() : capacity - 1;
  if (n != 0) std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = u'\0';
}

// Compares with the NetBIOS computer name, so an empty address or a fully qualified DNS name does
// not match.
bool ThisComputer(std::u16string_view address) {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return false;
  std::u16string wide;
  for (const char* p = name; *p; ++p) wide.push_back(static_cast<unsigned char>(*p));
  return EqualNoCase(address, wide);
}

}  // namespace

// Writes the names in front of rest, so that they take the place "netbios" had in the list. rest
// is copied before the buffer is written and may therefore point into it.
LPWSTR AppendNetBiosProtseqs(LPWSTR buffer, DWORD capacity, LPCWSTR rest) {
  std::u16string tail(rest ? rest : u"");
  // Keeps room for the tail and the comma before it. With 256 and a tail of 20 characters 235 is
  // left: 234 characters of names, the comma, the tail and the NUL make 256.
  capacity = tail.size() + 1 < capacity ? capacity - static_cast<DWORD>(tail.size()) - 1 : 0;
  std::u16string names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Rpc\\NetBios", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    for (DWORD index = 0;; ++index) {
      char16_t name[257] = {};
      DWORD length = 257;
      LONG rc = RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_MORE_DATA) continue;
      if (rc != ERROR_SUCCESS) break;
      // A name carrying an adapter number becomes its protocol sequence.
      if (length > 0 && name[length - 1] >= u'0' && name[length - 1] <= u'9') name[--length] = u'\0';
      size_t grown = names.size() + (names.empty() ? 0 : 1) + length;
      // The first name that would not fit ends the walk, so no name is cut in half.
      if (capacity == 0 || grown > capacity - 1) break;
      if (!names.empty()) names.push_back(u',');
      names.append(name, length);
    }
    RegCloseKey(key);
  }
  std::u16string text = names;
  // With an empty tail this leaves a trailing comma, which ReadRpcBindingOrder reads as the end of
  // the list.
  if (!names.empty()) text.push_back(u',');
  text += tail;
  CopyInto(buffer, kProtseqBuffer, text);
  return buffer;
}

// FALSE means that memory ran out; registry values that are missing or unusable fall back to
// defaults. After FALSE the context may be partly filled, and the caller still has to pass it to
// FreeBindingContext.
BOOL ReadRpcBindingOrder(BindingContext* context) {
  char16_t order[kProtseqBuffer] = {};
  HKEY key = nullptr;
  bool read = false;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Exchange\\Exchange Provider", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    // Offers 510 of the 512 zeroed bytes, so the text ends in a NUL even if the stored value has
    // none. A longer value fails the query and the default order is used.
    DWORD type = 0, size = sizeof order - sizeof(char16_t);
    read = RegQueryValueExW(key, u"Rpc_Binding_Order", nullptr, &type, reinterpret_cast<BYTE*>(order), &size) ==
               ERROR_SUCCESS &&
           (type == REG_SZ || type == REG_EXPAND_SZ);
    RegCloseKey(key);
  }
  if (!read) CopyInto(order, kProtseqBuffer, kDefaultOrder);

  // The zero fill matters: FreeBindingContext walks all the slots, not just the first count, and
  // skips the null ones.
  context->protseqs = static_cast<LPWSTR*>(GlobalAlloc(GPTR, kMaxProtseqs * sizeof(LPWSTR)));
  if (context->protseqs == nullptr) return FALSE;
  context->count = 0;
  int expansions = 0;
  std::u16string_view text(order);
  while (!text.empty() && context->count < kMaxProtseqs) {
    size_t comma = text.find(u',');
    std::u16string_view entry = text.substr(0, comma);
    // Without the test for npos, npos + 1 would wrap to 0 and the last entry would be read again
    // for ever.
    std::u16string_view after = comma == std::u16string_view::npos ? std::u16string_view() : text.substr(comma + 1);
    if (EqualNoCase(entry, u"netbios")) {
      // The ninth "netbios" and later ones are dropped, while the entries after them are still
      // read.
      if (++expansions > kMaxExpansions) {
        text = after;
        continue;
      }
      // The remainder is a view into order, which the expansion overwrites, so it is copied first
      // and the view is made anew afterwards. With one registry name x, "netbios,b" becomes "x,b"
      // and reading resumes at x.
      std::u16string rest(after);
      AppendNetBiosProtseqs(order, kProtseqBuffer, rest.c_str());
      text = std::u16string_view(order);
      continue;
    }
    text = after;
    if (entry.empty()) continue;
    LPWSTR copy = GlobalWide(entry);
    if (copy == nullptr) return FALSE;
    context->protseqs[context->count++] = copy;
  }

  // Stays 1, which means packet privacy, unless a well-formed DWORD is read; just the value 0
  // selects integrity.
  DWORD obscure = 1;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Exchange\\Security", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    DWORD type = 0, value = 1, size = sizeof value;
    if (RegQueryValueExW(key, u"Obscure wire data format", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value)
      obscure = value;
    RegCloseKey(key);
  }
  context->integrityOnly = obscure == 0 ? TRUE : FALSE;
  return TRUE;
}

LONG CreateBindingContext(RPC_IF_HANDLE interfaceSpec, DWORD fixedIndex, LPCWSTR networkAddress,
                          BindingContext** context) {
  *context = nullptr;
  // Zero-filled, so that FreeBindingContext can take the context at any stage of its making.
  auto* made = static_cast<BindingContext*>(GlobalAlloc(GPTR, sizeof(BindingContext)));
  if (made == nullptr) return RPC_S_OUT_OF_MEMORY;
  made->interfaceSpec = interfaceSpec;
  made->fixedIndex = fixedIndex;
  made->networkAddress = GlobalWide(networkAddress ? networkAddress : u"");
  if (made->networkAddress == nullptr || !ReadRpcBindingOrder(made)) {
    FreeBindingContext(made);
    return RPC_S_OUT_OF_MEMORY;
  }
  *context = made;
  return RPC_S_OK;
}

void FreeBindingContext(BindingContext* context) {
  if (context == nullptr) return;
  if (context->networkAddress) GlobalFree(context->networkAddress);
  if (context->protseqs) {
    for (DWORD i = 0; i < kMaxProtseqs; ++i)
      if (context->protseqs[i]) GlobalFree(context->protseqs[i]);
    GlobalFree(context->protseqs);
  }
  GlobalFree(context);
}

// Null means that this sequence cannot be used for this address, for whatever reason;
// TryBindProtseq then gives up on the entry.
RPC_WSTR ComposeStringBinding(LPCWSTR protseq, LPCWSTR networkAddress, RPC_IF_HANDLE interfaceSpec) {
  if (protseq == nullptr || interfaceSpec == nullptr || RpcNetworkIsProtseqValidW(protseq) != RPC_S_OK) return nullptr;
  // Leading backslashes are dropped, since BindSystemAttendant adds two and only named pipes want
  // them, put back below.
  std::u16string_view address(networkAddress ? networkAddress : u"");
  while (!address.empty() && address.front() == u'\\') address.remove_prefix(1);
  std::u16string target;
  if (EqualNoCase(protseq, u"ncalrpc")) {
    // A local call: only to this computer, and without an address.
    if (!ThisComputer(address)) return nullptr;
  } else if (EqualNoCase(protseq, u"ncacn_np")) {
    if (address.size() > kServerNameChars) return nullptr;
    target = u"\\\\" + std::u16string(address);
  } else {
    target = address;
  }
  RPC_WSTR uuid = nullptr;
  // The interface's own GUID serves as the object UUID. No endpoint is given, so
  // RpcEpResolveBinding has to find it later.
  if (UuidToStringW(&interfaceSpec->InterfaceId.SyntaxGUID, &uuid) != RPC_S_OK) return nullptr;
  RPC_WSTR binding = nullptr;
  RPC_STATUS status = RpcStringBindingComposeW(uuid, protseq, target.c_str(), nullptr, nullptr, &binding);
  RpcStringFreeW(&uuid);
  return status == RPC_S_OK ? binding : nullptr;
}

RPC_STATUS SetBindingAuthInfo(RPC_BINDING_HANDLE binding, BOOL integrityOnly) {
  // This starting value is replaced by one of the two calls below. Privacy gives way to integrity
  // just when the level is unknown; another error is returned as it is.
  RPC_STATUS status = RPC_S_UNKNOWN_AUTHN_LEVEL;
  if (!integrityOnly)
    status = RpcBindingSetAuthInfoW(binding, kPrincipal, RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_AUTHN_WINNT, nullptr,
                                    RPC_C_AUTHZ_NONE);
  if (integrityOnly || status == RPC_S_UNKNOWN_AUTHN_LEVEL)
    status = RpcBindingSetAuthInfoW(binding, kPrincipal, RPC_C_AUTHN_LEVEL_PKT_INTEGRITY, RPC_C_AUTHN_WINNT, nullptr,
                                    RPC_C_AUTHZ_NONE);
  return status;
}

// TRUE skips the privacy attempt, whatever the registry asked for, which is what the retry in
// Request needs.
RPC_STATUS ReauthenticateBinding(RPC_BINDING_HANDLE binding) { return SetBindingAuthInfo(binding, TRUE); }

RPC_BINDING_HANDLE TryBindProtseq(BindingContext* context, DWORD index) {
  if (index >= context->count) return nullptr;
  RPC_WSTR text = ComposeStringBinding(context->protseqs[index], context->networkAddress, context->interfaceSpec);
  if (text == nullptr) return nullptr;
  RPC_BINDING_HANDLE binding = nullptr;
  RPC_STATUS status = RpcBindingFromStringBindingW(text, &binding);
  RpcStringFreeW(&text);
  // The steps depend on each other: the handle must exist before its endpoint is resolved, and the
  // first failure skips the rest.
  if (status == RPC_S_OK) status = RpcEpResolveBinding(binding, context->interfaceSpec);
  if (status == RPC_S_OK) status = SetBindingAuthInfo(binding, context->integrityOnly);
  if (status != RPC_S_OK) {
    if (binding) RpcBindingFree(&binding);
    return nullptr;
  }
  return binding;
}

RPC_BINDING_HANDLE BindFirstWorkingProtseq(BindingContext* context) {
  context->workingIndex = 0;
  for (DWORD i = 0; i < context->count; ++i) {
    // fixedIndex counts from 1: 3 tries just the entry at i = 2, and a number above count tries
    // nothing.
    if (context->fixedIndex != 0 && i + 1 != context->fixedIndex) continue;
    RPC_BINDING_HANDLE binding = TryBindProtseq(context, i);
    if (binding != nullptr) {
      context->workingIndex = i + 1;
      return binding;
    }
  }
  return nullptr;
}

// Overwrites the handle without releasing it, so the binding must not hold a live one.
LONG BindInterface(SystemAttendantBinding* binding, RPC_IF_HANDLE interfaceSpec, DWORD fixedIndex,
                   LPCWSTR networkAddress) {
  BindingContext* context = nullptr;
  LONG status = CreateBindingContext(interfaceSpec, fixedIndex, networkAddress, &context);
  if (status != RPC_S_OK) return status;
  // No sequence that works is not a failure here: the call then fails in
  // the run time and says why.
  binding->handle = BindFirstWorkingProtseq(context);
  binding->interfaceSpec = interfaceSpec;
  FreeBindingContext(context);
  return RPC_S_OK;
}

LONG BindSystemAttendant(SystemAttendantBinding* binding, LPCWSTR server, RPC_IF_HANDLE interfaceSpec) {
  // Cleared before the checks, so that a refused name leaves a null handle behind.
  std::memset(binding, 0, sizeof *binding);
  if (server == nullptr) return RPC_S_INVALID_NET_ADDR;
  size_t length = Length(server);
  // The name copy and the address buffer hold 15 characters.
  if (length > kServerNameChars) return RPC_S_INVALID_NET_ADDR;
  std::memcpy(binding->server, server, (length + 1) * sizeof(char16_t));
  std::u16string address = u"\\\\" + std::u16string(server, length);
  return BindInterface(binding, interfaceSpec, 0, address.c_str());
}

void FreeBinding(SystemAttendantBinding* binding) {
  if (binding->handle != nullptr) RpcBindingFree(&binding->handle);
  // Keeps a second call harmless even if RpcBindingFree failed and left the handle set.
  binding->handle = nullptr;
}

void UnbindSystemAttendant(SystemAttendantBinding* binding) { FreeBinding(binding); }
