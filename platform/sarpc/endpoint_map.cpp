// The endpoint map as files beside the servers' sockets.
#include "platform/sarpc/endpoint_map.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/win32/files.h"

namespace zel::sarpc {
namespace {

// Keeps the endpoint map as one small file per interface, version and protocol sequence, whose
// whole content is the endpoint's name. Registering, removing and looking up all build the same
// path here, so the three agree on where an entry lives. Each checks the protocol sequence before
// the path is built, because that text becomes part of a file name. The sequence is lower-cased,
// so "NCALRPC" and "ncalrpc" share an entry.
std::filesystem::path EntryPath(const RPC_SYNTAX_IDENTIFIER& id, std::u16string_view protseq) {
  RPC_WSTR text = nullptr;
  std::string uuid = "invalid";
  if (UuidToStringW(&id.SyntaxGUID, &text) == RPC_S_OK) {
    uuid = AsciiOf(text);
    RpcStringFreeW(&text);
  }
  char version[16];
  std::snprintf(version, sizeof version, "%u.%u", id.SyntaxVersion.MajorVersion, id.SyntaxVersion.MinorVersion);
  return RpcFolder() / ("ep-" + uuid + "-" + version + "-" + AsciiOf(LowerOf(protseq)));
}

// Without separators or dots the sequence can't lead the entry's path out of the folder.
bool PlainProtseq(std::u16string_view protseq) {
  if (protseq.empty() || protseq.size() > 32) return false;
  for (char16_t c : protseq)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')) return false;
  return true;
}

}  // namespace

std::string AsciiOf(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::u16string WideOf(std::string_view text) {
  std::u16string out;
  // The cast to unsigned stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9 where char is
  // signed.
  for (char c : text) out.push_back(static_cast<unsigned char>(c));
  return out;
}

std::u16string LowerOf(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

std::filesystem::path RpcFolder() { return zel::win32::MachineSubfolder("rpc"); }

bool FEndpointName(std::u16string_view name) {
  // Dots pass the loop below, so the two directory names have to be refused here.
  if (name.empty() || name.size() > 48 || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' ||
          c == u'.'))
      return false;
  return true;
}

std::string EndpointSocketPath(std::u16string_view endpoint) {
  return (RpcFolder() / (AsciiOf(endpoint) + ".sock")).string();
}

RPC_STATUS EpRegister(const RPC_SYNTAX_IDENTIFIER& interfaceId, std::u16string_view protseq,
                      std::u16string_view endpoint) {
  if (!PlainProtseq(protseq) || !FEndpointName(endpoint)) return RPC_S_INVALID_ARG;
  std::filesystem::path path = EntryPath(interfaceId, protseq);
  std::filesystem::path temp = path;
  temp += ".new";
  {
    // The inner block closes the stream before the rename, so the entry's text has left the
    // stream's buffer by then.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!(out << AsciiOf(endpoint))) return RPC_S_CANT_CREATE_ENDPOINT;
  }
  // Renamed into place, so that a lookup never reads half an entry.
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return ec ? RPC_S_CANT_CREATE_ENDPOINT : RPC_S_OK;
}

RPC_STATUS EpUnregister(const RPC_SYNTAX_IDENTIFIER& interfaceId, std::u16string_view protseq) {
  if (!PlainProtseq(protseq)) return RPC_S_INVALID_ARG;
  std::error_code ec;
  // A missing entry and a failed removal both give false, so both report EPT_S_NOT_REGISTERED.
  return std::filesystem::remove(EntryPath(interfaceId, protseq), ec) ? RPC_S_OK : EPT_S_NOT_REGISTERED;
}

RPC_STATUS EpLookup(const RPC_SYNTAX_IDENTIFIER& interfaceId, std::u16string_view protseq, std::u16string* endpoint) {
  if (!PlainProtseq(protseq)) return EPT_S_NOT_REGISTERED;
  std::ifstream in(EntryPath(interfaceId, protseq), std::ios::binary);
  std::stringstream text;
  // Streaming an empty file inserts nothing and sets the fail bit, so an empty entry counts as not
  // registered.
  if (!in || !(text << in.rdbuf())) return EPT_S_NOT_REGISTERED;
  std::u16string name = WideOf(text.str());
  // The name is checked again because the file's content decides which socket path a caller
  // builds; the output stays untouched on failure.
  if (!FEndpointName(name)) return EPT_S_NOT_REGISTERED;
  *endpoint = name;
  return RPC_S_OK;
}

}  // namespace zel::sarpc
