// Helpers for the text-to-RTF, synchronisation and merge tests: RTF made
// and read back through the library's streams, stored ("MELA") fixtures,
// and in-memory messages with bodies, RTF and attachments.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/message.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "rtf/crc32.h"
#include "rtf/rtf_to_text.h"
#include "rtf/tests/compressed_test_util.h"
#include "rtf/text_to_rtf.h"

namespace synctest {

using zel::mapi::ComPtr;

// The header CTextToRtfReader writes, with the body font entry given.
inline std::string Header(std::string_view fontEntry) {
  return std::string(
             "{\\rtf1\\ansi\\deff0\\deftab720\\fromtext{\\fonttbl{\\f0\\fswiss MS Sans Serif;}"
             "{\\f1\\fnil Symbol;}{\\f2") +
         std::string(fontEntry) + "}}\r\n{\\colortbl\\red0\\green0\\blue0;}\r\n\\pard\\plain\\f2\\fs20 ";
}
inline const std::string kArialHeader = Header("\\fswiss\\fcharset0 Arial;");

// The whole document a text-to-RTF reader gives, read in Reads of chunk bytes.
inline std::string TextToRtf(std::string_view text, UINT codePage = 0, std::vector<LONG> positions = {},
                             ULONG chunk = 65536) {
  ComPtr<IStream> source;
  EXPECT_EQ(zel::mapi::CreateMemoryStream(text, source.put()), S_OK);
  ComPtr<IStream> reader;
  EXPECT_EQ(HrOpenTextToRtfReader(source.get(), reader.put(), codePage, ULONG(positions.size()),
                                  positions.empty() ? nullptr : positions.data()),
            S_OK);
  if (!reader) return {};
  std::string out;
  std::vector<char> buffer(chunk);
  for (;;) {
    ULONG got = 0;
    EXPECT_EQ(reader->Read(buffer.data(), chunk, &got), S_OK);
    if (got == 0) break;
    out.append(buffer.data(), got);
  }
  return out;
}

struct Text {
  HRESULT hr = S_OK;
  std::string text;
};

// The plain text of compressed (or stored) RTF.
inline Text RtfToText(std::string_view compressed, UINT codePage = 1252) {
  Text result;
  ComPtr<IStream> source;
  EXPECT_EQ(zel::mapi::CreateMemoryStream(compressed, source.put()), S_OK);
  ComPtr<IStream> reader;
  result.hr = HrOpenRtfToTextReaderShort(source.get(), reader.put(), nullptr, codePage);
  if (FAILED(result.hr)) return result;
  char buffer[3000];
  for (;;) {
    ULONG got = 0;
    result.hr = reader->Read(buffer, sizeof buffer, &got);
    result.text.append(buffer, got);
    if (FAILED(result.hr) || got == 0) break;
  }
  return result;
}

// A stored ("MELA") PR_RTF_COMPRESSED value: header fields compressed size
// (data + 12), raw size, magic, CRC 0.
inline std::string Stored(std::string_view rtf) {
  auto le32 = [](ULONG v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char((v >> (8 * i)) & 0xFF);
    return s;
  };
  return le32(ULONG(rtf.size() + 12)) + le32(ULONG(rtf.size())) + "MELA" + le32(0) + std::string(rtf);
}

inline ULONG Crc(std::string_view bytes) {
  return RtfCrc32(0, reinterpret_cast<const BYTE*>(bytes.data()), ULONG(bytes.size()));
}

// Restores the large-property threshold at the end of a test.
struct LargeThreshold {
  explicit LargeThreshold(ULONG bytes) : previous(zel::mapi::SetLargePropertyThreshold(bytes)) {}
  ~LargeThreshold() { zel::mapi::SetLargePropertyThreshold(previous); }
  ULONG previous;
};

inline ComPtr<IMessage> NewMessage() {
  ComPtr<IMessage> message;
  EXPECT_EQ(zel::mapi::CreateMemoryMessage(message.put()), S_OK);
  return message;
}

// Writes a value through a stream, so that values above the large-property
// threshold can be set too.
inline void SetBytes(IMAPIProp* object, ULONG tag, std::string_view bytes) {
  ComPtr<IStream> stream;
  ASSERT_EQ(
      object->OpenProperty(tag, &IID_IStream, 0, MAPI_MODIFY | MAPI_CREATE, reinterpret_cast<LPUNKNOWN*>(stream.put())),
      S_OK);
  ASSERT_EQ(zel::mapi::WriteAll(stream.get(), bytes), S_OK);
  ASSERT_EQ(stream->Commit(0), S_OK);
}

inline std::optional<std::string> GetBytes(IMAPIProp* object, ULONG tag) {
  ComPtr<IStream> stream;
  if (FAILED(object->OpenProperty(tag, &IID_IStream, 0, 0, reinterpret_cast<LPUNKNOWN*>(stream.put()))))
    return std::nullopt;
  std::string out;
  char buffer[4096];
  for (;;) {
    ULONG got = 0;
    if (FAILED(stream->Read(buffer, sizeof buffer, &got)) || got == 0) break;
    out.append(buffer, got);
  }
  return out;
}

inline std::optional<LONG> GetLong(IMAPIProp* object, ULONG tag) {
  LPSPropValue v = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &v))) return std::nullopt;
  zel::mapi::PropArray owner(v);
  return PROP_TYPE(tag) == PT_BOOLEAN ? LONG(v->Value.b) : v->Value.l;
}

inline void SetLong(IMAPIProp* object, ULONG tag, LONG value) {
  SPropValue v{};
  v.ulPropTag = tag;
  if (PROP_TYPE(tag) == PT_BOOLEAN)
    v.Value.b = static_cast<unsigned short>(value);
  else
    v.Value.l = value;
  ASSERT_EQ(HrSetOneProp(object, &v), S_OK);
}

// Adds an attachment with a rendering position; returns its number.
inline ULONG AddAttachment(IMessage* message, LONG position) {
  ULONG number = 0;
  ComPtr<IAttach> attach;
  EXPECT_EQ(message->CreateAttach(nullptr, 0, &number, attach.put()), S_OK);
  SetLong(attach.get(), PR_RENDERING_POSITION, position);
  EXPECT_EQ(attach->SaveChanges(0), S_OK);
  return number;
}

inline std::optional<LONG> AttachmentPosition(IMessage* message, ULONG number) {
  ComPtr<IAttach> attach;
  if (FAILED(message->OpenAttach(number, nullptr, 0, attach.put()))) return std::nullopt;
  return GetLong(attach.get(), PR_RENDERING_POSITION);
}

}  // namespace synctest
