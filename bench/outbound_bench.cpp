// Outbound conversions per second: a typical IPM (10 KB RTF body, two
// 100 KB attachments) and a non-delivery report, on one thread and on
// eight at once. Each benchmark thread converts with its own context, as
// each pool thread of the service does.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "convout/outbound_converter.h"
#include "convout/settings.h"
#include "platform/mapi/addrbook.h"
#include "platform/mapi/message.h"
#include "platform/mapi/tags.h"
#include "rtf/compressed_stream.h"

using zel::mapi::ComPtr;

namespace {

// Sets one string or binary property. The value is taken by copy, which gives SetProps a writable
// buffer that lives until the call returns. A binary value carries its length and may hold NULs;
// any other tag is treated as an 8-bit string ending at its NUL.
void Set(IMAPIProp* object, ULONG tag, std::string value) {
  SPropValue v{};
  v.ulPropTag = tag;
  if (PROP_TYPE(tag) == PT_BINARY) {
    v.Value.bin.cb = static_cast<ULONG>(value.size());
    v.Value.bin.lpb = reinterpret_cast<LPBYTE>(value.data());
  } else {
    v.Value.lpszA = value.data();
  }
  object->SetProps(1, &v, nullptr);
}

void SetLong(IMAPIProp* object, ULONG tag, LONG value) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.l = value;
  object->SetProps(1, &v, nullptr);
}

// Fills the recipient table from pairs of type and address. Each row also gets a report text and a
// reason code, so the same helper serves the ordinary message and the non-delivery report. The
// list only points at the values and the callers' strings, so all of them must outlive
// ModifyRecipients.
void Recipients(IMessage* message, std::initializer_list<std::pair<ULONG, const char*>> rows) {
  std::string block(CbNewADRLIST(static_cast<ULONG>(rows.size())), '\0');
  // Sized once and never grown, because the list entries keep pointers into it.
  std::vector<std::array<SPropValue, 4>> values(rows.size());
  auto* list = reinterpret_cast<LPADRLIST>(block.data());
  list->cEntries = static_cast<ULONG>(rows.size());
  size_t i = 0;
  for (const auto& [type, address] : rows) {
    values[i][0].ulPropTag = PR_EMAIL_ADDRESS;
    values[i][0].Value.lpszA = const_cast<LPSTR>(address);
    values[i][1].ulPropTag = PR_RECIPIENT_TYPE;
    values[i][1].Value.l = static_cast<LONG>(type);
    values[i][2].ulPropTag = PR_REPORT_TEXT;
    values[i][2].Value.lpszA = const_cast<LPSTR>("no such recipient");
    values[i][3].ulPropTag = PR_NDR_REASON_CODE;
    values[i][3].Value.l = 1;
    list->aEntries[i].cValues = 4;
    list->aEntries[i].rgPropVals = values[i].data();
    ++i;
  }
  message->ModifyRecipients(0, list);
}

// Returns a compressed RTF body made from about textBytes of plain RTF; the closing words can take
// it slightly past that.
std::string CompressedRtf(size_t textBytes) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0\\fs20 ";
  const char* words[] = {"the ", "quarterly ", "figures ", "are ", "attached ", "and ", "reviewed, ", "please "};
  size_t i = 0;
  while (rtf.size() < textBytes) {
    rtf += words[i++ % 8];
    // i has already moved on, so a paragraph ends after words 40, 80 and so on, and a bold group
    // follows words 97, 194 and so on.
    if (i % 40 == 0) rtf += "\\par\r\n";
    if (i % 97 == 0) rtf += "{\\b important} ";
  }
  rtf += "\\par }";
  ComPtr<IStream> target, writer;
  CreateStreamOnHGlobal(nullptr, TRUE, target.put());
  HrWrapRtfCompressedStream(target.get(), RTFCOMP_WRITE, writer.put());
  ULONG n = 0;
  writer->Write(rtf.data(), static_cast<ULONG>(rtf.size()), &n);
  // The bytes are taken from target only after Commit, so that the writer has passed on all it
  // holds.
  writer->Commit(0);
  return zel::mapi::MemoryStreamBytes(target.get());
}

// The messages to convert: ipm is an envelope whose single attachment is the real message with
// body and files, and report is a non-delivery report with its properties directly on it. Both are
// built in full before a conversion is timed.
struct Fixtures {
  ComPtr<IAddrBook> addressBook;
  ComPtr<IMessage> ipm, report;

  Fixtures() {
    zel::out::Switches().rtf = false;  // the trailing sections are measured apart
    zel::out::Switches().tnef = false;
    zel::mapi::CreateAddressBook(addressBook.put());
    zel::mapi::CreateMemoryMessage(ipm.put());
    Set(ipm.get(), PR_GATEWAY_ORIGINATOR_ADDRESS, "alice@zel");
    // The explicit length keeps the closing NUL in the binary value: eight characters and the NUL
    // make 9.
    Set(ipm.get(), PR_MESSAGE_SUBMISSION_ID, std::string("c=US;l=1\0", 9));
    Recipients(ipm.get(), {{MAPI_TO, "bob@switch"}, {MAPI_TO, "carol@switch"}});
    ComPtr<IAttach> holder;
    ULONG number = 0;
    ipm->CreateAttach(nullptr, 0, &number, holder.put());
    SetLong(holder.get(), PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG);
    ComPtr<IUnknown> object;
    // MAPI_CREATE makes the embedded message inside the attachment; what is set on content below
    // therefore becomes part of the envelope.
    holder->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, object.put());
    // The cast holds because the object was asked for as IID_IMessage.
    ComPtr<IMessage> content(static_cast<IMessage*>(object.release()));
    Set(content.get(), PR_MESSAGE_CLASS, "IPM.Note");
    Set(content.get(), PR_SUBJECT, "Quarterly figures");
    Set(content.get(), PR_RTF_COMPRESSED, CompressedRtf(10 * 1024));
    Recipients(content.get(), {{MAPI_TO, "bob@switch"}, {MAPI_CC, "carol@switch"}});
    for (const char* name : {"figures.xls", "minutes.doc"}) {
      ComPtr<IAttach> file;
      content->CreateAttach(nullptr, 0, &number, file.put());
      SetLong(file.get(), PR_ATTACH_METHOD, ATTACH_BY_VALUE);
      Set(file.get(), PR_ATTACH_LONG_FILENAME, name);
      Set(file.get(), PR_ATTACH_DATA_BIN, std::string(100 * 1024, 'x'));
      file->SaveChanges(0);
    }
    // The holder is saved after its content has been filled, and each file after its own
    // properties.
    holder->SaveChanges(0);

    zel::mapi::CreateMemoryMessage(report.put());
    ULONG cb = 0;
    LPENTRYID eid = nullptr;
    addressBook->CreateOneOff(const_cast<LPSTR>("dave@switch"), const_cast<LPSTR>("ZEL"),
                              const_cast<LPSTR>("dave@switch"), 0, &cb, &eid);
    // An entry identifier is binary, so it is copied by its length cb. The copy comes before
    // MAPIFreeBuffer releases the original.
    Set(report.get(), PR_GATEWAY_REPORT_DESTINATION_ENTRYID, std::string(reinterpret_cast<char*>(eid), cb));
    MAPIFreeBuffer(eid);
    Set(report.get(), PR_MESSAGE_CLASS, "REPORT.IPM.Note.NDR");
    Set(report.get(), PR_SENDER_EMAIL_ADDRESS, "postmaster@zel");
    SPropValue modified{};
    modified.ulPropTag = PR_LAST_MODIFICATION_TIME;
    // A fixed time, about seven minutes into 1 January 1601, keeps the report the same in every
    // run.
    modified.Value.ft = FILETIME{1, 1};
    report->SetProps(1, &modified, nullptr);
    SetLong(report.get(), PR_IMPORTANCE, 1);
    SetLong(report.get(), PR_PRIORITY, 0);
    Set(report.get(), PR_SUBJECT, "Undeliverable: Quarterly figures");
    Set(report.get(), PR_GATEWAY_SUBJECT_ID, "ORIG-1");
    Recipients(report.get(), {{MAPI_TO, "a@zel"}, {MAPI_TO, "b@zel"}});
  }
};

// Each benchmark thread has messages of its own, as each pool thread of
// the service converts its own messages.
Fixtures& Shared() {
  // Built at a thread's first call. The benchmarks make that call while passing the message to
  // Convert, so the building stays outside the timed loop.
  thread_local Fixtures fixtures;
  return fixtures;
}

// Converts the same message again and again with one context, each time into a new output stream.
void Convert(benchmark::State& state, IMessage* message, const char16_t* cls) {
  COutboundConverter context;
  std::u16string messageClass;
  for (auto _ : state) {
    ComPtr<IStream> output;
    CreateStreamOnHGlobal(nullptr, TRUE, output.put());
    // HrBind gets a writable buffer, so the class name is restored before each call.
    messageClass = cls;
    HRESULT hr = context.HrBind(messageClass.data(), 0, Shared().addressBook.get(), message, output.get());
    if (SUCCEEDED(hr)) hr = context.HrConvert();
    if (FAILED(hr)) {
      state.SkipWithError("conversion failed");
      break;
    }
    STATSTG stat{};
    output->Stat(&stat, STATFLAG_NONAME);
    // Adds up the size of the output, where the inbound benchmark counts its input.
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(stat.cbSize.QuadPart));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OutboundIpm(benchmark::State& state) { Convert(state, Shared().ipm.get(), u"ENVELOPE.IPM"); }
void BM_OutboundReport(benchmark::State& state) { Convert(state, Shared().report.get(), u"REPORT.IPM.Note.NDR"); }

}  // namespace

// The single and the eightfold run are both rated by wall clock, which makes them comparable.
BENCHMARK(BM_OutboundIpm)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_OutboundReport)->Threads(1)->Threads(8)->UseRealTime();
