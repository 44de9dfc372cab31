// The first settings block of a new gateway object and the site proxy.
#include "setupapi/first_settings_block.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <vector>

#include "admin/settings_block_writer.h"
#include "gateway/string_conversion.h"
#include "gateway/string_split.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/prop_values.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/files.h"
#include "platform/win32/handle.h"

namespace zel::setup {
namespace {

// Builds a fixed table of properties around two directories, has it packed and leaves the bytes in
// a temporary file whose name the caller receives. HrWriteExtensionDataFile runs that chain:
// FirstSettingsValues fills the table, HrWriteExtensionDataA widens the block name and calls the
// packer, and one write puts the result on disk. On success the file belongs to the caller, who
// deletes it after use. HrBuildSiteProxy stands apart and works on strings alone.
constexpr size_t kDirectoryLimit = 260;
constexpr size_t kProxyLimit = 1024;

SPropValue Bool(ULONG id, bool value) { return zel::mapi::BoolValue(PROP_TAG(PT_BOOLEAN, id), value); }
SPropValue Long(ULONG id, LONG value) { return zel::mapi::LongValue(PROP_TAG(PT_LONG, id), value); }
SPropValue Text(ULONG id, const char* value) { return zel::mapi::StringValue(PROP_TAG(PT_STRING8, id), value); }

// The limit counts the added backslash: 259 characters without one just fit, 260 do not. An empty
// directory becomes a single backslash.
bool WithBackslash(const std::string& directory, std::string* out) {
  *out = directory;
  if (out->empty() || out->back() != '\\') *out += '\\';
  return out->size() <= kDirectoryLimit;
}

struct MapiFreer {
  void operator()(void* p) const { MAPIFreeBuffer(p); }
};

}  // namespace

HRESULT FirstSettingsValues(const std::string& inboundDirectory, const std::string& outboundDirectory,
                            FirstSettings* s) {
  // Both strings must be final before the table is built, because the table takes their c_str()
  // pointers and a later change could leave those dangling.
  if (!WithBackslash(inboundDirectory, &s->inbound) || !WithBackslash(outboundDirectory, &s->outbound)) return E_FAIL;
  const SPropValue values[kFirstSettingsCount] = {
      Bool(1, true),
      Bool(2, true),
      Long(3, 4),
      Long(4, 4),
      Long(5, 1),
      Long(6, 1),
      Long(7, 0),
      Long(8, 0),
      Long(9, -1),
      Long(10, -1),
      Text(11, "ZEL"),
      Text(12, "System Administrator"),
      Text(13, "sysadmin"),
      Text(14, s->inbound.c_str()),
      Text(15, s->outbound.c_str()),
      Text(16, "ZEL.INBOUND"),
      Text(17, "ZEL.OUTBOUND"),
  };
  for (ULONG i = 0; i < kFirstSettingsCount; ++i) s->values[i] = values[i];
  return S_OK;
}

HRESULT HrWriteExtensionDataA(LPCSTR name, ULONG count, const SPropValue* values, ULONG* size, LPBYTE* block) {
  LPWSTR wide = nullptr;
  if (name != nullptr) {
    HRESULT hr = HrAnsiToWide(name, &wide);
    if (FAILED(hr)) return hr;
  }
  // Frees the wide name on return, whatever the packer answers; the packed block is the caller's
  // to free. A null name is passed on as null.
  std::unique_ptr<void, MapiFreer> own(wide);
  return HrWriteExtensionData(wide, count, values, size, block);
}

HRESULT HrWriteExtensionDataFile(const std::string& inboundDirectory, const std::string& outboundDirectory,
                                 std::string* fileName) {
  fileName->clear();
  FirstSettings settings;
  HRESULT hr = FirstSettingsValues(inboundDirectory, outboundDirectory, &settings);
  if (FAILED(hr)) return hr;
  ULONG size = 0;
  LPBYTE bytes = nullptr;
  hr = HrWriteExtensionDataA("ZEL3Data", kFirstSettingsCount, settings.values, &size, &bytes);
  if (FAILED(hr)) return hr;
  std::unique_ptr<BYTE, MapiFreer> block(bytes);

  char directory[MAX_PATH + 1], name[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof directory, directory);
  if (n == 0 || n > MAX_PATH) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_BUFFER_OVERFLOW);
  // With 0 as its number the call creates the file to reserve the name. From here on a failure has
  // to delete it, even when the open below fails.
  if (GetTempFileNameA(directory, "EXC", 0, name) == 0) return HRESULT_FROM_WIN32(GetLastError());
  HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, block.get(), size, &written, nullptr) && written == size;
  // The code is saved before CloseHandle can change it. A short write may leave no error at all,
  // which is why ERROR_WRITE_FAULT stands in for zero.
  DWORD error = ok ? 0 : GetLastError();
  // CloseHandle comes before the test of ok, so the handle is closed after a failed write too, but
  // its error counts only when nothing failed earlier.
  if (file != INVALID_HANDLE_VALUE && !CloseHandle(file) && ok) {
    ok = false;
    error = GetLastError();
  }
  if (!ok) {
    DeleteFileA(name);
    return HRESULT_FROM_WIN32(error ? error : ERROR_WRITE_FAULT);
  }
  *fileName = name;
  return S_OK;
}

HRESULT HrBuildSiteProxy(const std::string& addressType, const std::string& site, std::string* proxy) {
  proxy->clear();
  std::vector<std::string_view> parts = SplitString(site, "/;=");
  if (parts.empty()) return E_FAIL;
  static const char* const kNameKinds[] = {"o", "ou", "ou1", "ou2", "ou3", "ou4", "cn"};
  std::string names;
  // Walks from the most specific part to the organisation and drops the part kinds: ZEL with
  // /o=ZEL/ou=Site1 gives "ZEL:@ Site1/ZEL".
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    bool kind = false;
    for (const char* k : kNameKinds)
      kind = kind || (part->size() == std::strlen(k) && strncasecmp(part->data(), k, part->size()) == 0);
    if (kind) continue;
    if (!names.empty()) names += '/';
    names.append(*part);
  }
  std::string out = addressType + ":@ " + names;
  if (out.size() > kProxyLimit) return E_FAIL;
  *proxy = std::move(out);
  return S_OK;
}

}  // namespace zel::setup
