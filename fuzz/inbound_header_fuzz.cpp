// Fuzz target: arbitrary bytes read as the header of a text message file
// by a bound zel_in context. Every MAPI buffer the reader made must be
// freed again by the context's reset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "convin/inbound_converter.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/message.h"

using zel::mapi::ComPtr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IAddrBook* book = [] {
    IAddrBook* b = nullptr;
    if (FAILED(zel::mapi::CreateAddressBook(&b))) std::abort();
    return b;
  }();
  ComPtr<IMessage> envelope;
  ComPtr<IStream> input;
  if (FAILED(zel::mapi::CreateMemoryMessage(envelope.put())) ||
      FAILED(zel::mapi::CreateMemoryStream(std::string_view(reinterpret_cast<const char*>(data), size), input.put())))
    return 0;
  long before = zel::mapi::LiveBufferCount();
  {
    CInboundConverter context;
    char16_t messageClass[] = u"ENVELOPE.IPM";
    char addressType[] = "ZEL";
    if (FAILED(context.HrBind(messageClass, 0, addressType, book, envelope.get(), input.get()))) std::abort();
    (void)context.HrReadHeader();
    context.Reset();
    if (context.IsBound()) std::abort();
  }
  if (zel::mapi::LiveBufferCount() != before) std::abort();  // a header value, list or block was not freed
  return 0;
}
