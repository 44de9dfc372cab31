// Fuzz target: arbitrary bytes converted as a whole text message file into
// a new in-memory envelope, as the service hands zel_in its files. A failed
// conversion must leave the envelope without properties, attachments or
// recipients; nothing the context owned may outlive the conversion.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "convin/inbound_converter.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/message.h"
#include "platform/mapi/util.h"

using zel::mapi::ComPtr;

namespace {

bool Untouched(IMessage* envelope) {
  LPSPropTagArray tags = nullptr;
  if (FAILED(envelope->GetPropList(0, &tags))) return false;
  zel::mapi::MapiBuffer<SPropTagArray> owner(tags);
  if (tags != nullptr && tags->cValues != 0) return false;
  ComPtr<IMAPITable> attachments, recipients;
  ULONG count = 0;
  if (FAILED(envelope->GetAttachmentTable(0, attachments.put())) || FAILED(attachments->GetRowCount(0, &count)) ||
      count != 0)
    return false;
  if (FAILED(envelope->GetRecipientTable(0, recipients.put())) || FAILED(recipients->GetRowCount(0, &count)) ||
      count != 0)
    return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IAddrBook* book = [] {
    IAddrBook* b = nullptr;
    if (FAILED(zel::mapi::CreateAddressBook(&b))) std::abort();
    return b;
  }();
  // Half the inputs as from recipients that take rich information.
  ULONG richInfo = size > 0 && (data[size - 1] & 1) ? 1 : 0;
  ComPtr<IMessage> envelope;
  ComPtr<IStream> input;
  if (FAILED(zel::mapi::CreateMemoryMessage(envelope.put())) ||
      FAILED(zel::mapi::CreateMemoryStream(std::string_view(reinterpret_cast<const char*>(data), size), input.put())))
    return 0;
  static CInboundConverter context;  // one per thread in the service; reused here as there
  char16_t messageClass[] = u"ENVELOPE.IPM";
  char addressType[] = "ZEL";
  if (FAILED(context.HrBind(messageClass, richInfo, addressType, book, envelope.get(), input.get()))) std::abort();
  HRESULT hr = context.HrConvert();
  if (context.IsBound()) std::abort();
  if (FAILED(hr) && !Untouched(envelope.get())) std::abort();
  return 0;
}
