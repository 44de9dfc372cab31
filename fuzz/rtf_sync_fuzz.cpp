// Feeds arbitrary RTF bytes to the RTF/body synchronisation on an
// in-memory message: the RTF-changed direction, then a body changed around
// the old text (the merge writer over the same RTF), then both flags; and
// the bytes as plain text to the text-to-RTF reader, whose document must
// read back through the RTF-to-text reader.
//
// The first input byte picks how the RTF is stored (compressed by us, so
// that any RTF is reachable; stored "MELA"; or the bytes as they stand),
// the code page, and whether the message has attachments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/mapi/message.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "rtf/body_sync.h"
#include "rtf/compressed_stream.h"
#include "rtf/rtf_to_text.h"
#include "rtf/text_to_rtf.h"

namespace {

using zel::mapi::ComPtr;

std::string Compressed(std::string_view rtf) {
  ComPtr<IStream> memory;
  if (FAILED(zel::mapi::CreateMemoryStream({}, memory.put()))) return {};
  ComPtr<IStream> writer;
  if (FAILED(HrWrapRtfCompressedStream(memory.get(), RTFCOMP_WRITE, writer.put()))) return {};
  if (FAILED(zel::mapi::WriteAll(writer.get(), rtf)) || FAILED(writer->Commit(0))) return {};
  return zel::mapi::MemoryStreamBytes(memory.get());
}

std::string Stored(std::string_view rtf) {
  std::string header(16, '\0');
  header.replace(8, 4, "MELA");
  return header + std::string(rtf);
}

void SetBytes(IMAPIProp* object, ULONG tag, std::string_view bytes) {
  ComPtr<IStream> stream;
  if (FAILED(object->OpenProperty(tag, &IID_IStream, 0, MAPI_MODIFY | MAPI_CREATE,
                                  reinterpret_cast<LPUNKNOWN*>(stream.put()))))
    return;
  (void)zel::mapi::WriteAll(stream.get(), bytes);
  (void)stream->Commit(0);
}

std::string GetBytes(IMAPIProp* object, ULONG tag) {
  ComPtr<IStream> stream;
  if (FAILED(object->OpenProperty(tag, &IID_IStream, 0, 0, reinterpret_cast<LPUNKNOWN*>(stream.put())))) return {};
  std::string out;
  char buffer[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) out.append(buffer, got);
  return out;
}

void Sync(std::string_view rtf, UINT codePage, uint8_t mode) {
  ComPtr<IMessage> message;
  if (FAILED(zel::mapi::CreateMemoryMessage(message.put()))) return;
  switch (mode & 3) {
    case 0:
      SetBytes(message.get(), PR_RTF_COMPRESSED, Compressed(rtf));
      break;
    case 1:
      SetBytes(message.get(), PR_RTF_COMPRESSED, Stored(rtf));
      break;
    default:
      SetBytes(message.get(), PR_RTF_COMPRESSED, rtf);
      break;
  }
  SetBytes(message.get(), PR_BODY, "The body before");
  if (mode & 0x20) {
    SPropValue has{};
    has.ulPropTag = PR_HASATTACH;
    has.Value.b = TRUE;
    (void)HrSetOneProp(message.get(), &has);
    for (LONG position : {-1, 0, 5}) {
      ULONG number = 0;
      ComPtr<IAttach> attach;
      if (FAILED(message->CreateAttach(nullptr, 0, &number, attach.put()))) continue;
      SPropValue p{};
      p.ulPropTag = PR_RENDERING_POSITION;
      p.Value.l = position;
      (void)HrSetOneProp(attach.get(), &p);
    }
  }
  BOOL updated = FALSE;
  const HRESULT hr = HrSyncBodyAndRtfCodePage(message.get(), SYNC_RTF_CHANGED, &updated, codePage);
  // A failed synchronisation never touches the body.
  if (FAILED(hr) && GetBytes(message.get(), PR_BODY) != "The body before") __builtin_trap();
  if (FAILED(hr)) return;
  const std::string body = GetBytes(message.get(), PR_BODY);
  SetBytes(message.get(), PR_BODY, "New first line\r\n" + body + "\r\n-- signature");
  (void)HrSyncBodyAndRtfCodePage(message.get(), SYNC_BODY_CHANGED, &updated, codePage);
  SetBytes(message.get(), PR_BODY, body + "!");
  (void)HrSyncBodyAndRtfCodePage(message.get(), SYNC_RTF_CHANGED | SYNC_BODY_CHANGED, &updated, codePage);
}

void TextRoundTrip(std::string_view text, UINT codePage) {
  ComPtr<IStream> source;
  if (FAILED(zel::mapi::CreateMemoryStream(text, source.put()))) return;
  LONG positions[2] = {3, 40};
  ComPtr<IStream> reader;
  if (FAILED(HrOpenTextToRtfReader(source.get(), reader.put(), codePage, 2, positions))) __builtin_trap();
  std::string rtf;
  char buffer[777];
  for (;;) {
    ULONG got = 0;
    if (FAILED(reader->Read(buffer, sizeof buffer, &got))) __builtin_trap();
    if (got == 0) break;
    rtf.append(buffer, got);
  }
  // Whatever the text, the document is well formed RTF.
  ComPtr<IStream> stored;
  if (FAILED(zel::mapi::CreateMemoryStream(Stored(rtf), stored.put()))) return;
  ComPtr<IStream> back;
  if (FAILED(HrOpenRtfToTextReaderShort(stored.get(), back.put(), nullptr, codePage))) __builtin_trap();
  for (;;) {
    ULONG got = 0;
    if (FAILED(back->Read(buffer, sizeof buffer, &got))) __builtin_trap();
    if (got == 0) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static constexpr UINT kCodePages[] = {1252, 932, 1251, 850};
  const uint8_t mode = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const UINT codePage = kCodePages[(mode >> 2) & 3];
  Sync(bytes, codePage, mode);
  TextRoundTrip(bytes, codePage);
  return 0;
}
