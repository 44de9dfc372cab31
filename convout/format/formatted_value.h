// FormattedValue: the 81-byte MAPI buffer every formatted header value
// (date, priority and importance name, trace address) is built in.
#pragma once

#include "convout/format/message_file.h"
#include "platform/mapi/buffer.h"

namespace zel::msgfile {

class FormattedValue {
 public:
  HRESULT Allocate() {
    LPVOID p = nullptr;
    HRESULT hr = MAPIAllocateBuffer(kFormattedValueSize, &p);
    if (FAILED(hr)) return hr;
    buffer_.reset(static_cast<char*>(p));
    return S_OK;
  }
  char* get() const { return buffer_.get(); }
  char* release() { return buffer_.release(); }

 private:
  zel::mapi::MapiBuffer<char> buffer_;
};

}  // namespace zel::msgfile
