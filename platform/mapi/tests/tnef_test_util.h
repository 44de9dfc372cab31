// Helpers shared by the TNEF tests: decoding bytes into an in-memory
// message, reading values back, building messages to encode.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/mapi/buffer.h"
#include "platform/mapi/message.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/tnef.h"
#include "platform/mapi/util.h"
#include "testsupport/files.h"
#include "testsupport/testdata.h"

namespace tnef_test {

using zel::mapi::ComPtr;

// Turns TNEF bytes into an in-memory message and back, and reads the results in a form tests can
// compare with plain strings. ReadTestFile supplies stored streams to Decode, which returns the
// message with its result code, problems and stream position; EncodeLikeTheKit takes the opposite
// path from a message to bytes. Value and RowValue render properties of an object or a table row
// as strings, while Attachment and Recipients reach the contained objects. Setup failures are
// recorded with EXPECT, so a helper carries on and still returns something after one.
inline std::string ReadTestFile(const std::string& name) {
  return zel::testsupport::ReadWholeFile(zel::testdata::File("tnef/" + name));
}

inline ComPtr<IMessage> NewMessage() {
  ComPtr<IMessage> m;
  EXPECT_EQ(zel::mapi::CreateMemoryMessage(m.put()), S_OK);
  return m;
}

// When opening the stream fails, hr holds that error, message is still the new message, and
// problems and streamPosition keep their initial values.
struct Decoded {
  HRESULT hr = E_FAIL;
  ComPtr<IMessage> message;
  std::vector<STnefProblem> problems;
  ULONGLONG streamPosition = 0;
};

// Decodes `bytes` the way the inbound converter does: flags 0, key 377,
// extract everything (flags 2, empty list), open the tagged body (flags 3)
// and release it.
inline Decoded Decode(const std::string& bytes, ULONG extractFlags = TNEF_PROP_EXCLUDE, std::vector<ULONG> tags = {}) {
  Decoded d;
  d.message = NewMessage();
  ComPtr<IStream> stream;
  EXPECT_EQ(zel::mapi::CreateMemoryStream(bytes, stream.put()), S_OK);
  ComPtr<ITnef> tnef;
  char name[] = "WINMAIL.DAT";
  d.hr = OpenTnefStreamEx(nullptr, stream.get(), name, TNEF_DECODE, d.message.get(), 377, nullptr, tnef.put());
  if (FAILED(d.hr)) return d;
  // SPropTagArray is a count followed by that many tags, so a ULONG vector can stand in for it:
  // tags {A, B} become {2, A, B}. The extra element also keeps an empty list valid, as {0}.
  std::vector<ULONG> raw(tags.size() + 1);
  raw[0] = static_cast<ULONG>(tags.size());
  for (size_t i = 0; i < tags.size(); ++i) raw[i + 1] = tags[i];
  LPSTnefProblemArray problems = nullptr;
  d.hr = tnef->ExtractProps(extractFlags, reinterpret_cast<LPSPropTagArray>(raw.data()), &problems);
  if (problems) {
    // The problems are copied by value because the array is a MAPI buffer, released on the next
    // line.
    for (ULONG i = 0; i < problems->cProblem; ++i) d.problems.push_back(problems->aProblem[i]);
    MAPIFreeBuffer(problems);
  }
  // Seeking by 0 from the current position reports the position without moving it. This comes
  // before the failure check, so a failed extraction still tells where the stream stood.
  ULARGE_INTEGER pos{};
  stream->Seek(zel::mapi::Offset(0), STREAM_SEEK_CUR, &pos);
  d.streamPosition = pos.QuadPart;
  if (FAILED(d.hr)) return d;
  ComPtr<IStream> body;
  // Flags 3 combine MAPI_MODIFY and MAPI_CREATE, so a body missing from the stream may be created
  // here, while an existing one is kept. This result does not change d.hr.
  HRESULT tagged = tnef->OpenTaggedBody(d.message.get(), 3, body.put());
  EXPECT_TRUE(SUCCEEDED(tagged) || tagged == MAPI_E_NOT_FOUND) << std::hex << tagged;
  return d;
}

// Encodes `message` the way the outbound converter does.
inline std::string EncodeLikeTheKit(IMessage* message, std::vector<ULONG> exclude, HRESULT* result = nullptr) {
  ComPtr<IStream> stream;
  EXPECT_EQ(zel::mapi::CreateMemoryStream("", stream.put()), S_OK);
  ComPtr<ITnef> tnef;
  char name[] = "MAPIMAIL.DAT";
  HRESULT hr = OpenTnefStreamEx(nullptr, stream.get(), name, TNEF_ENCODE, message, 377, nullptr, tnef.put());
  std::vector<ULONG> raw(exclude.size() + 1);
  raw[0] = static_cast<ULONG>(exclude.size());
  for (size_t i = 0; i < exclude.size(); ++i) raw[i + 1] = exclude[i];
  // 0x12 is TNEF_PROP_EXCLUDE with TNEF_PROP_CONTAINED: all but the excluded tags, reaching into
  // recipients and attachments.
  if (SUCCEEDED(hr)) hr = tnef->AddProps(0x12, 0, nullptr, reinterpret_cast<LPSPropTagArray>(raw.data()));
  SizedSPropTagArray(1, recipients) = {1, {PR_MESSAGE_RECIPIENTS}};
  // 0x11 is TNEF_PROP_INCLUDE with TNEF_PROP_CONTAINED. Selections add up, so the recipient table
  // is encoded even if `exclude` names PR_MESSAGE_RECIPIENTS.
  if (SUCCEEDED(hr)) hr = tnef->AddProps(0x11, 0, nullptr, LPSPropTagArrayOf(recipients));
  WORD key = 0;
  LPSTnefProblemArray problems = nullptr;
  // The stream is written here, so both selections must come first.
  if (SUCCEEDED(hr)) hr = tnef->Finish(0, &key, &problems);
  MAPIFreeBuffer(problems);
  if (SUCCEEDED(hr)) {
    EXPECT_EQ(key, 377);
  }
  if (result) *result = hr;
  // A failed encode fails the test even when the caller receives the code through `result`.
  EXPECT_EQ(hr, S_OK);
  return zel::mapi::MemoryStreamBytes(stream.get());
}

// A value read back, as bytes (strings without their terminator; UTF-16
// strings as UTF-16LE bytes), or nullopt when the property is missing.
inline std::optional<std::string> Value(IMAPIProp* object, ULONG tag) {
  LPSPropValue v = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &v))) return std::nullopt;
  // The owner frees the property on each return path below, so the cases return copies, not
  // pointers into it.
  zel::mapi::MapiBuffer<SPropValue> owner(v);
  switch (PROP_TYPE(tag)) {
    case PT_STRING8:
      return std::string(v->Value.lpszA);
    case PT_UNICODE: {
      std::string out;
      // Each unit goes out low byte first, so U+20AC becomes AC 20. The loop stops before the
      // terminating zero.
      for (LPWSTR c = v->Value.lpszW; *c; ++c) {
        out.push_back(static_cast<char>(*c & 0xFF));
        out.push_back(static_cast<char>(*c >> 8));
      }
      return out;
    }
    case PT_BINARY:
      // The length comes from cb, so zero bytes inside the data are kept.
      return std::string(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb);
    case PT_LONG:
      return std::to_string(v->Value.l);
    case PT_BOOLEAN:
      return std::to_string(v->Value.b);
    default:
      // An unhandled type gives the same nullopt as a missing property.
      return std::nullopt;
  }
}

// Builds the expected value for a PT_UNICODE property: "Hi" becomes 48 00 69 00, without a
// terminator, as Value returns it. Input must be ASCII, since each char is simply widened with a
// zero byte.
inline std::string Utf16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

inline ULONG AttachmentCount(IMessage* message) {
  ComPtr<IMAPITable> table;
  EXPECT_EQ(message->GetAttachmentTable(0, table.put()), S_OK);
  ULONG n = 0;
  EXPECT_EQ(table->GetRowCount(0, &n), S_OK);
  return n;
}

// `index` is a row position in the attachment table, not an attachment number; the row's
// PR_ATTACH_NUM is what opens the attachment. An index past the last row gives a null pointer.
inline ComPtr<IAttach> Attachment(IMessage* message, ULONG index) {
  ComPtr<IMAPITable> table;
  EXPECT_EQ(message->GetAttachmentTable(0, table.put()), S_OK);
  LPSRowSet rows = nullptr;
  SizedSPropTagArray(1, columns) = {1, {PR_ATTACH_NUM}};
  EXPECT_EQ(HrQueryAllRows(table.get(), LPSPropTagArrayOf(columns), nullptr, nullptr, 0, &rows), S_OK);
  zel::mapi::RowSet owner(rows);
  ComPtr<IAttach> attach;
  if (!rows || index >= rows->cRows) return attach;
  EXPECT_EQ(message->OpenAttach(rows->aRow[index].lpProps[0].Value.ul, nullptr, 0, attach.put()), S_OK);
  return attach;
}

// The returned RowSet owns the rows, so an SRow taken from it must not outlive it.
inline zel::mapi::RowSet Recipients(IMessage* message) {
  ComPtr<IMAPITable> table;
  EXPECT_EQ(message->GetRecipientTable(0, table.put()), S_OK);
  LPSRowSet rows = nullptr;
  EXPECT_EQ(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows), S_OK);
  return zel::mapi::RowSet(rows);
}

// Works like Value but on a row already fetched. PpropFindProp returns a pointer into that row, so
// nothing is freed here.
inline std::optional<std::string> RowValue(const SRow& row, ULONG tag) {
  LPSPropValue v = PpropFindProp(row.lpProps, row.cValues, tag);
  if (!v) return std::nullopt;
  switch (PROP_TYPE(tag)) {
    case PT_STRING8:
      return std::string(v->Value.lpszA);
    case PT_UNICODE: {
      std::string out;
      for (LPWSTR c = v->Value.lpszW; *c; ++c) {
        out.push_back(static_cast<char>(*c & 0xFF));
        out.push_back(static_cast<char>(*c >> 8));
      }
      return out;
    }
    case PT_LONG:
      return std::to_string(v->Value.l);
    case PT_BOOLEAN:
      return std::to_string(v->Value.b);
    case PT_BINARY:
      return std::string(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb);
    default:
      return std::nullopt;
  }
}

}  // namespace tnef_test
