// Fuzz target: arbitrary bytes decoded as a TNEF stream into an in-memory
// message, the way the inbound converter decodes a TNEF section; whatever
// the reader accepts is encoded again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/mapi/buffer.h"
#include "platform/mapi/message.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/tnef.h"

using zel::mapi::ComPtr;

// Decodes the input into a memory message, opens its tagged body, then encodes the message's
// properties into a second stream. Input that the decoder refuses ends the run early; no output is
// compared, so only a crash or sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ComPtr<IMessage> message;
  ComPtr<IStream> stream;
  if (FAILED(zel::mapi::CreateMemoryMessage(message.put())) ||
      FAILED(zel::mapi::CreateMemoryStream(std::string_view(reinterpret_cast<const char*>(data), size), stream.put())))
    return 0;
  ComPtr<ITnef> tnef;
  char name[] = "WINMAIL.DAT";
  if (FAILED(OpenTnefStreamEx(nullptr, stream.get(), name, TNEF_DECODE, message.get(), 377, nullptr, tnef.put())))
    return 0;
  // A count of zero makes the exclude list empty, so both ExtractProps and AddProps are asked to
  // leave nothing out.
  SizedSPropTagArray(1, none) = {0, {0}};
  LPSTnefProblemArray problems = nullptr;
  HRESULT hr = tnef->ExtractProps(TNEF_PROP_EXCLUDE, LPSPropTagArrayOf(none), &problems);
  // Freed before the result is tested, so the early return cannot leak it.
  MAPIFreeBuffer(problems);
  if (FAILED(hr)) return 0;
  ComPtr<IStream> body;
  (void)tnef->OpenTaggedBody(message.get(), 3, body.put());

  ComPtr<IStream> out;
  ComPtr<ITnef> encoder;
  if (FAILED(zel::mapi::CreateMemoryStream("", out.put())) ||
      FAILED(OpenTnefStreamEx(nullptr, out.get(), name, TNEF_ENCODE, message.get(), 377, nullptr, encoder.put())))
    return 0;
  if (SUCCEEDED(encoder->AddProps(TNEF_PROP_EXCLUDE | TNEF_PROP_CONTAINED, 0, nullptr, LPSPropTagArrayOf(none)))) {
    WORD key = 0;
    // The pointer still holds the array freed above; without this, a Finish that sets nothing
    // would lead to a second free.
    problems = nullptr;
    (void)encoder->Finish(0, &key, &problems);
    MAPIFreeBuffer(problems);
  }
  return 0;
}
