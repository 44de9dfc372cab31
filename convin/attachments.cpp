// Attachment sections of an IPM file: "----beginattach:<name>:<size>",
// size bytes, the end marker; each becomes an attachment by value of the
// content message.
#include <cstdlib>
#include <cstring>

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
  if (FAILED(zel::in::HrOpenPropertyStream(attach.get(), PR_ATTACH_DATA_BIN, MAPI_CREATE | MAPI_MODIFY |
                                                                                 MAPI_DEFERRED_ERRORS,
                                           data)))
    return E_FAIL;
  if (FAILED(zel::in::HrCopyExactly(input_, data.get(), size))) return E_FAIL;
  if (FAILED(data->Commit(0))) return E_FAIL;
  data.reset();
  if (FAILED(zel::in::HrExpectBytes(input_, kEndAttach))) return E_FAIL;

  zel::in::PropList<5> props;
  if (tnefFlag_) {
    props.String(PR_ATTACH_TRANSPORT_NAME, name.get());
    props.Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE);
    props.String(PR_DISPLAY_NAME, name.get());
    props.String(PR_ATTACH_FILENAME, name.get());
    props.String(PR_ATTACH_LONG_FILENAME, name.get());
  } else {
    props.String(PR_ATTACH_FILENAME, name.get());
    props.String(PR_ATTACH_LONG_FILENAME, name.get());
    props.Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE);
    props.Long(PR_RENDERING_POSITION, -1);
    props.String(PR_DISPLAY_NAME, name.get());
  }
  if (FAILED(zel::in::HrSetPropsChecked(attach.get(), props.count(), props.data()))) return E_FAIL;
  return FAILED(attach->SaveChanges(MAPI_DEFERRED_ERRORS)) ? E_FAIL : S_OK;
}
