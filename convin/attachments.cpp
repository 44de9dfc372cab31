// Attachment sections of an IPM file: "----beginattach:<name>:<size>",
// size bytes, the end marker; each becomes an attachment by value of the
// content message.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "convin/inbound_converter.h"
#include "convin/library_calls.h"
#include "convin/line_reader.h"
#include "convin/prop_values.h"

using namespace zel::msgfile;
using zel::in::FileLine;
using zel::mapi::ComPtr;

HRESULT HrParseAttachLine(const char* value, LPSTR* name, ULONG* size) {
  *name = nullptr;
  *size = 0;
  if (value == nullptr) return E_FAIL;
  const char* colon = std::strchr(value, ':');
  if (colon == nullptr || colon == value) return E_FAIL;
  // A longer name would be cut to a different file name: refused instead.
  size_t length = static_cast<size_t>(colon - value);
  if (length > kMaxAttachName) return E_FAIL;
  zel::mapi::MapiBuffer<char> buffer;
  if (FAILED(zel::mapi::AllocateBuffer(kMaxAttachName + 1, buffer))) return E_OUTOFMEMORY;
  std::memcpy(buffer.get(), value, length);
  buffer.get()[length] = '\0';
  // The size as a 32-bit C library reads an unsigned number.
  unsigned long long n = std::strtoull(colon + 1, nullptr, 10);
  *size = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(n);
  *name = buffer.release();
  return S_OK;
}

namespace {

// Reserved device names of the file system, with or without an extension.
bool IsDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

}  // namespace

std::string ControlCharactersReplaced(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return out;
}

std::string SafeAttachmentFileName(std::string_view name) {
  // Only the last path component names the file: a name from the switch
  // never leads a reader that saves it into another directory.
  size_t cut = name.find_last_of("/\\:");
  std::string out = ControlCharactersReplaced(cut == std::string_view::npos ? name : name.substr(cut + 1));
  for (char& c : out)
    if (std::strchr("<>\"|?*", c) != nullptr) c = '_';
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) return "attachment";
  return IsDeviceName(out) ? "_" + out : out;
}

HRESULT CInboundConverter::HrReadAttachments() {
  for (;;) {
    HRESULT hr = HrReadAttachment();
    if (hr == S_OK) continue;
    if (hr == ZEL_E_END) return S_OK;
    // Without TNEF nothing may follow the attachments; with it the TNEF
    // search takes over at this line.
    if (hr == ZEL_E_NOT_FOUND) return tnefFlag_ ? S_OK : ZEL_E_NOT_FOUND;
    return hr;
  }
}

HRESULT CInboundConverter::HrReadAttachment() {
  FileLine line;
  HRESULT hr = zel::in::HrReadLine(input_, line);
  if (hr == ZEL_E_END) return ZEL_E_END;
  if (FAILED(hr)) return hr;
  if (!line.Is(kBeginAttach)) return FAILED(zel::in::HrSeekBack(input_, line.consumed)) ? E_FAIL : ZEL_E_NOT_FOUND;

  LPSTR rawName = nullptr;
  ULONG size = 0;
  if (FAILED(HrParseAttachLine(line.value.get(), &rawName, &size))) return E_FAIL;
  zel::mapi::MapiBuffer<char> name(rawName);

  ULONG number = 0;
  ComPtr<IAttach> attach;
  if (FAILED(contentMessage_->CreateAttach(nullptr, MAPI_DEFERRED_ERRORS, &number, attach.put()))) return E_FAIL;
  ComPtr<IStream> data;
  if (FAILED(zel::in::HrOpenPropertyStream(attach.get(), PR_ATTACH_DATA_BIN,
                                           MAPI_CREATE | MAPI_MODIFY | MAPI_DEFERRED_ERRORS, data)))
    return E_FAIL;
  if (FAILED(zel::in::HrCopyExactly(input_, data.get(), size))) return E_FAIL;
  if (FAILED(data->Commit(0))) return E_FAIL;
  data.reset();
  if (FAILED(zel::in::HrExpectBytes(input_, kEndAttach))) return E_FAIL;

  // The name the peer sent is kept where it is harmless (display and
  // transport name, control characters replaced); the file names are only
  // its last component, made safe to save.
  const std::string sent = ControlCharactersReplaced(name.get()), file = SafeAttachmentFileName(name.get());
  zel::in::PropList<5> props;
  if (tnefFlag_) {
    props.String(PR_ATTACH_TRANSPORT_NAME, sent.c_str());
    props.Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE);
    props.String(PR_DISPLAY_NAME, sent.c_str());
    props.String(PR_ATTACH_FILENAME, file.c_str());
    props.String(PR_ATTACH_LONG_FILENAME, file.c_str());
  } else {
    props.String(PR_ATTACH_FILENAME, file.c_str());
    props.String(PR_ATTACH_LONG_FILENAME, file.c_str());
    props.Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE);
    props.Long(PR_RENDERING_POSITION, -1);
    props.String(PR_DISPLAY_NAME, sent.c_str());
  }
  if (FAILED(zel::in::HrSetPropsChecked(attach.get(), props.count(), props.data()))) return E_FAIL;
  return FAILED(attach->SaveChanges(MAPI_DEFERRED_ERRORS)) ? E_FAIL : S_OK;
}
