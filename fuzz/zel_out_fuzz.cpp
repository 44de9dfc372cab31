// Fuzzes zel_out over MTS-OUT messages with arbitrary property values: an
// envelope, report or notice, with or without its embedded content message,
// whose properties, recipients and attachments are set from the input, of
// the type the converter reads or of another one. The conversion must end
// with the context free and its temporary body file gone.
// The input: a mode byte (message kind, rich information, the RTF and TNEF
// switches, whether there is a content message), then property records: an
// object byte, a tag byte, a type byte and the value as a piece.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "convout/outbound_converter.h"
#include "convout/settings.h"
#include "fuzz/fuzz_support.h"
#include "platform/mapi/addrbook.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/message.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"

using zel::mapi::ComPtr;

namespace {

// The properties the writers read, and a few they pass on.
constexpr ULONG kTags[] = {
    PR_MESSAGE_CLASS,
    PR_SUBJECT,
    PR_BODY,
    PR_RTF_COMPRESSED,
    PR_RTF_IN_SYNC,
    PR_RTF_SYNC_BODY_CRC,
    PR_RTF_SYNC_BODY_COUNT,
    PR_RTF_SYNC_BODY_TAG,
    PR_RTF_SYNC_PREFIX_COUNT,
    PR_RTF_SYNC_TRAILING_COUNT,
    PR_CLIENT_SUBMIT_TIME,
    PR_DELIVER_TIME,
    PR_REPORT_TIME,
    PR_LAST_MODIFICATION_TIME,
    PR_PRIORITY,
    PR_IMPORTANCE,
    PR_READ_RECEIPT_REQUESTED,
    PR_SENDER_EMAIL_ADDRESS,
    PR_SENDER_NAME,
    PR_SENT_REPRESENTING_ADDRTYPE,
    PR_SENT_REPRESENTING_EMAIL_ADDRESS,
    PR_SENT_REPRESENTING_ENTRYID,
    PR_SENT_REPRESENTING_NAME,
    PR_SENT_REPRESENTING_SEARCH_KEY,
    PR_MESSAGE_SUBMISSION_ID,
    PR_PARENT_KEY,
    PR_SEARCH_KEY,
    PR_HASATTACH,
    PR_REPORT_TEXT,
    PR_NDR_REASON_CODE,
    PR_NDR_DIAG_CODE,
    PR_NON_RECEIPT_REASON,
    PR_DISCARD_REASON,
    PR_ORIGINAL_SUBJECT,
    PR_ORIGINAL_SUBMIT_TIME,
    PR_GATEWAY_TRACE_INFO,
    PR_GATEWAY_INTERNAL_TRACE_INFO,
    PR_GATEWAY_SUBJECT_ID,
    PR_GATEWAY_ORIGINATOR_ADDRESS,
    PR_GATEWAY_ORIGINATOR_ADDRTYPE,
    PR_GATEWAY_ORIGINATOR_ENTRYID,
    PR_GATEWAY_ORIGINATOR_NAME,
    PR_GATEWAY_REPORT_DESTINATION,
    PR_GATEWAY_REPORT_DESTINATION_ENTRYID,
    PR_RECIPIENT_TYPE,
    PR_EMAIL_ADDRESS,
    PR_DISPLAY_NAME,
    PR_ADDRTYPE,
    PR_ENTRYID,
    PR_ATTACH_METHOD,
    PR_ATTACH_LONG_FILENAME,
    PR_ATTACH_FILENAME,
    PR_ATTACH_DATA_BIN,
    PR_RENDERING_POSITION,
    PR_INTERNET_CPID,
    PR_MESSAGE_CODEPAGE,
};
// Types a record can force onto a tag. The index is the whole type byte modulo 10, flag bit
// included, so 0x80 (128) picks entry 8, PT_MV_STRING8, and 0x82 (130) picks entry 0, PT_STRING8.
constexpr ULONG kOtherTypes[] = {PT_STRING8, PT_UNICODE, PT_BINARY, PT_LONG,       PT_BOOLEAN,
                                 PT_SYSTIME, PT_I2,      PT_I8,     PT_MV_STRING8, PT_MV_BINARY};
// Picked by the low three bits of the mode byte modulo 5, so 5, 6 and 7 wrap round to the first
// three classes.
const char16_t* const kClasses[] = {u"ENVELOPE.IPM", u"REPORT.IPM.Note.NDR", u"REPORT.IPM.Note.DR",
                                    u"REPORT.IPM.Note.IPNNRN", u"REPORT.IPM.Note.IPNRN"};

// Values built from pieces, with the storage their pointers refer to.
class Values {
 public:
  // The returned value points into this object's storage, so the Values object must outlive every
  // use of it. A type without a case below keeps a zeroed value.
  SPropValue Make(ULONG tag, std::string_view bytes) {
    SPropValue v{};
    v.ulPropTag = tag;
    // Reads up to width bytes, lowest first, and leaves missing high bytes zero: the bytes 34 12
    // with width 4 give 0x1234.
    auto number = [&](std::size_t width) {
      std::uint64_t n = 0;
      for (std::size_t i = 0; i < width && i < bytes.size(); ++i) n |= std::uint64_t(std::uint8_t(bytes[i])) << (8 * i);
      return n;
    };
    switch (PROP_TYPE(tag)) {
      case PT_STRING8:
        v.Value.lpszA = Text(bytes);
        break;
      case PT_UNICODE: {
        // Bytes pair up low byte first and an odd last byte is dropped. Zero units are skipped,
        // not taken as the end as in Text, so what follows them is kept.
        std::u16string& w = wide_.emplace_back();
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
          if (char16_t c = char16_t(std::uint8_t(bytes[i]) | (std::uint8_t(bytes[i + 1]) << 8))) w.push_back(c);
        v.Value.lpszW = w.data();
        break;
      }
      case PT_BINARY:
        v.Value.bin = Binary(bytes);
        break;
      case PT_LONG:
        v.Value.l = static_cast<LONG>(number(4));
        break;
      case PT_BOOLEAN:
        // Takes all 16 bits, so the converter also meets booleans that are neither 0 nor 1.
        v.Value.b = static_cast<USHORT>(number(2));
        break;
      case PT_I2:
        v.Value.i = static_cast<SHORT>(number(2));
        break;
      case PT_I8:
        v.Value.li.QuadPart = static_cast<LONGLONG>(number(8));
        break;
      case PT_SYSTIME: {
        std::uint64_t t = number(8);
        v.Value.ft = {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
        break;
      }
      case PT_MV_STRING8: {
        auto& list = strings_.emplace_back();
        // list.data() is taken only after this loop, because push_back may move the vector's
        // array; the strings it points to stay put in bytes_.
        for (std::string_view item : Items(bytes)) list.push_back(Text(item));
        v.Value.MVszA = {static_cast<ULONG>(list.size()), list.data()};
        break;
      }
      case PT_MV_BINARY: {
        auto& list = binaries_.emplace_back();
        for (std::string_view item : Items(bytes)) list.push_back(Binary(item));
        v.Value.MVbin = {static_cast<ULONG>(list.size()), list.data()};
        break;
      }
      default:
        break;
    }
    return v;
  }

 private:
  LPSTR Text(std::string_view bytes) {
    std::string& s = bytes_.emplace_back(bytes.substr(0, bytes.find('\0')));
    return s.data();
  }
  // Keeps embedded NULs, since the length travels with the pointer; an empty piece gives length 0
  // with a non-null pointer.
  SBinary Binary(std::string_view bytes) {
    std::string& s = bytes_.emplace_back(bytes);
    return {static_cast<ULONG>(s.size()), reinterpret_cast<LPBYTE>(s.data())};
  }
  // Items of a multi-valued piece, one per line.
  static std::vector<std::string_view> Items(std::string_view bytes) {
    std::vector<std::string_view> items;
    // The test is <= so that an empty piece still yields one empty item and a closing newline an
    // empty last one: "a\n" gives "a" and "".
    for (std::size_t start = 0; start <= bytes.size();) {
      std::size_t end = std::min(bytes.find('\n', start), bytes.size());
      items.push_back(bytes.substr(start, end - start));
      start = end + 1;
    }
    return items;
  }

  // Deques, because adding at the end leaves existing elements where they are. A growing vector
  // would move its strings, and a short string may hold its characters inside the object, so
  // earlier pointers would dangle.
  std::deque<std::string> bytes_;
  std::deque<std::u16string> wide_;
  std::deque<std::vector<LPSTR>> strings_;
  std::deque<std::vector<SBinary>> binaries_;
};

// What the records set, by object: 0 envelope, 1 content message, 2 and 3
// the content's attachments, 4 and 5 the envelope's recipients, 6 and 7
// the content's recipients.
using Objects = std::map<int, std::vector<SPropValue>>;

// The object may refuse some values, so the result is not checked; the problem array still has to
// be freed.
void Set(IMAPIProp* object, std::vector<SPropValue>& values) {
  if (values.empty()) return;
  LPSPropProblemArray problems = nullptr;
  (void)object->SetProps(static_cast<ULONG>(values.size()), values.data(), &problems);
  MAPIFreeBuffer(problems);
}

void SetRecipients(IMessage* message, Objects& objects, int first) {
  // The block is zero-filled, so cEntries starts at 0, with room for two rows.
  std::vector<BYTE> block(CbNewADRLIST(2));
  auto* list = reinterpret_cast<LPADRLIST>(block.data());
  for (int row = first; row < first + 2; ++row) {
    auto found = objects.find(row);
    if (found == objects.end() || found->second.empty()) continue;
    // Rows are packed: if only the second object has properties, it becomes entry 0. The entry
    // borrows the array held in objects, so the list must not free it.
    list->aEntries[list->cEntries++] = {0, static_cast<ULONG>(found->second.size()), found->second.data()};
  }
  if (list->cEntries) (void)message->ModifyRecipients(0, list);
}

// The attachment is marked as an embedded message and saved before its data object is opened; the
// save keeps it open for writing so that OpenProperty can still create the message in it. Failures
// abort, because none of these calls takes a value from the input.
ComPtr<IMessage> ContentOf(IMessage* envelope) {
  ComPtr<IAttach> attachment;
  ULONG number = 0;
  if (FAILED(envelope->CreateAttach(nullptr, 0, &number, attachment.put()))) std::abort();
  SPropValue method{};
  method.ulPropTag = PR_ATTACH_METHOD;
  method.Value.l = ATTACH_EMBEDDED_MSG;
  if (FAILED(attachment->SetProps(1, &method, nullptr)) || FAILED(attachment->SaveChanges(KEEP_OPEN_READWRITE)))
    std::abort();
  ComPtr<IUnknown> object;
  if (FAILED(attachment->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, object.put())))
    std::abort();
  // The object was requested as IID_IMessage, so the pointer is that interface and the downcast
  // holds.
  return ComPtr<IMessage>(static_cast<IMessage*>(object.release()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Temporary body files are made in the current directory.
  const auto folder = fuzz::FreshFolder("cwd");
  // Each run ends by checking that the current directory is empty, so it must start empty and
  // nothing else may write there.
  if (::chdir(folder.c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Created on the first run and shared by all later ones.
  static IAddrBook* book = [] {
    IAddrBook* b = nullptr;
    if (FAILED(zel::mapi::CreateAddressBook(&b))) std::abort();
    return b;
  }();
  fuzz::Input in(data, size);
  // Bits 0-2 choose the class, 3 rich information, 4 RTF, 5 TNEF and 6 the content message. 0x51
  // is thus REPORT.IPM.Note.NDR with RTF and a content message, without TNEF.
  const std::uint8_t mode = in.Byte();
  // Holds the bytes behind the pointers in objects, so it has to live until the conversion is
  // over.
  Values values;
  Objects objects;
  for (std::size_t records = 0; !in.Empty() && records < 64; ++records) {
    const std::uint8_t object = in.Byte(), tag = in.Byte(), type = in.Byte();
    const std::string_view value = in.Piece();
    ULONG t = kTags[tag % std::size(kTags)];
    // The top bit of the type byte keeps the property's identifier but swaps its type, which tests
    // that the converter checks the type before it reads the value.
    if (type & 0x80) t = PROP_TAG(kOtherTypes[type % std::size(kOtherTypes)], PROP_ID(t));
    objects[object % 8].push_back(values.Make(t, value));
  }

  ComPtr<IMessage> envelope;
  if (FAILED(zel::mapi::CreateMemoryMessage(envelope.put()))) std::abort();
  Set(envelope.get(), objects[0]);
  SetRecipients(envelope.get(), objects, 4);
  // Without this bit, records for objects 1, 2, 3, 6 and 7 are parsed but never used.
  if (mode & 0x40) {
    ComPtr<IMessage> content = ContentOf(envelope.get());
    Set(content.get(), objects[1]);
    SetRecipients(content.get(), objects, 6);
    for (int a : {2, 3}) {
      if (objects[a].empty()) continue;
      ComPtr<IAttach> attachment;
      ULONG number = 0;
      if (FAILED(content->CreateAttach(nullptr, 0, &number, attachment.put()))) std::abort();
      Set(attachment.get(), objects[a]);
      (void)attachment->SaveChanges(0);
    }
    (void)content->SaveChanges(0);
  }

  // Both switches are set on every run, so that none inherits them from the input before and a
  // result can be reproduced alone.
  zel::out::Switches().rtf = (mode & 0x10) != 0;
  zel::out::Switches().tnef = (mode & 0x20) != 0;
  std::u16string messageClass = kClasses[(mode & 7) % std::size(kClasses)];
  ComPtr<IStream> output;
  if (FAILED(zel::mapi::CreateMemoryStream("", output.put()))) std::abort();
  COutboundConverter context;
  // A refused bind is an accepted outcome. The checks below apply to it as well as to a failed or
  // finished conversion.
  if (SUCCEEDED(context.HrBind(messageClass.data(), (mode >> 3) & 1, book, envelope.get(), output.get())))
    (void)context.HrConvert();
  if (context.IsBound()) __builtin_trap();
  // The body file goes with the conversion.
  if (!std::filesystem::is_empty(std::filesystem::current_path())) __builtin_trap();
  return 0;
}
