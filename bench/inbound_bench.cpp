// Inbound conversions per second of a typical IPM file: a 10 KB plain-text
// body and two 100 KB attachments, into a new in-memory envelope each time,
// on one thread and on eight (each thread with its own context, as the
// service's pool threads have). A second case takes the same file from
// recipients that take rich information (the body kept as plain text).
#include <benchmark/benchmark.h>

#include <string>

#include "convin/inbound_converter.h"
#include "platform/mapi/message.h"

using zel::mapi::ComPtr;

namespace {

// Builds exactly size characters of words, fixed by the seed, so that every run converts the same
// body.
std::string Text(size_t size, unsigned seed) {
  static const char* const kWords[] = {"gateway", "message", "switch", "report", "notice", "post",
                                       "office",  "mail",    "daily",  "queue",  "the",    "of"};
  std::string text;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    // The word comes from the high bits of the generator, since the low bits of such a sequence
    // repeat after short periods. About one separator in eleven is a line break.
    text += kWords[(seed >> 16) % 12];
    text += (seed >> 8) % 11 == 0 ? "\r\n" : " ";
  }
  // The loop stops only once the text is long enough, so the last word or separator may run over
  // and is cut here.
  text.resize(size);
  return text;
}

// Bytes fixed by the seed, of any value, so an attachment may hold NULs and line breaks.
std::string Binary(size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (char& c : data) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return data;
}

// Puts together one whole switch file; tnefAttach becomes the value of its leading X-Tnef-Attach
// line. The sizes written before the body and each attachment count the data alone, not the line
// break that follows it: 10240 for the body, 102400 for an attachment.
std::string TypicalFile(const char* tnefAttach) {
  const std::string body = Text(10 * 1024, 7);
  std::string file = std::string("X-Tnef-Attach:") + tnefAttach +
                     "\r\n"
                     "MAIL FROM:alice@switch\r\n"
                     "RCPT TO:bob@site\r\n"
                     "RCPT TO:carol@site\r\n"
                     "DATA:\r\n"
                     "X-Message-Class:IPM.Note\r\n"
                     "Date:Sat, 05 Jul 1997 14:03:09 UT\r\n"
                     "X-Message-ID:c=US;a= ;p=ZEL;l=SWITCH-970705140309Z-1\r\n"
                     "External-Received-By:/P=PRMD1/A=ADMD1/C=US/;Relayed\r\n"
                     "External-Received-At:Sat, 05 Jul 1997 14:03:09 UT\r\n"
                     "External-Attempted-By:\r\n"
                     "External-Deferred-At:\r\n"
                     "From:alice@switch\r\n"
                     "TO:bob@site\r\n"
                     "CC:carol@site\r\n"
                     "\r\n"
                     "Subject:Quarterly figures\r\n"
                     "Priority:Normal\r\n"
                     "Importance:Normal\r\n"
                     "Rrq:No\r\n"
                     "----beginbody:" +
                     std::to_string(body.size()) + "\r\n" + body + "\r\n----endbody\r\n";
  for (int i = 0; i < 2; ++i) {
    // Seeds 11 and 12 give the two attachments different contents.
    const std::string data = Binary(100 * 1024, 11 + i);
    file += "----beginattach:figures" + std::to_string(i) + ".xls:" + std::to_string(data.size()) + "\r\n" + data +
            "\r\n----endattach\r\n";
  }
  return file;
}

// Converts one file over and over on the calling thread. richInfo selects the file and is also
// handed to HrBind, so the two always agree.
void Run(benchmark::State& state, ULONG richInfo) {
  // Function statics are built once even when eight threads arrive together; afterwards the
  // threads only read them.
  static const std::string file = TypicalFile("");
  static const std::string tnefFile = TypicalFile("MAPIMAIL.DAT");
  const std::string& bytes = richInfo ? tnefFile : file;
  ComPtr<IAddrBook> book;
  if (FAILED(zel::mapi::CreateAddressBook(book.put()))) {
    state.SkipWithError("no address book");
    return;
  }
  // One context serves all iterations of this thread, bound anew to a fresh envelope and stream
  // each time.
  CInboundConverter context;
  char16_t messageClass[] = u"ENVELOPE.IPM";
  char addressType[] = "ZEL";
  for (auto _ : state) {
    ComPtr<IMessage> envelope;
    ComPtr<IStream> input;
    // Making the envelope and the stream lies inside the timed loop, so its cost is part of each
    // conversion's figure.
    if (FAILED(zel::mapi::CreateMemoryMessage(envelope.put())) ||
        FAILED(zel::mapi::CreateMemoryStream(bytes, input.put()))) {
      state.SkipWithError("no message or stream");
      break;
    }
    HRESULT hr = context.HrBind(messageClass, richInfo, addressType, book.get(), envelope.get(), input.get());
    if (SUCCEEDED(hr)) hr = context.HrConvert();
    if (FAILED(hr)) {
      // After SkipWithError the loop has to be left at once; the benchmark is then reported as
      // failed.
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::DoNotOptimize(envelope.get());
  }
  state.SetItemsProcessed(state.iterations());
  // Counts the bytes of the input file, a little over 215040 for body and attachments. Each thread
  // reports its own share and the library adds them up.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_InboundTypicalIpm(benchmark::State& state) { Run(state, 0); }
void BM_InboundTypicalIpmRichInfo(benchmark::State& state) { Run(state, 1); }

}  // namespace

// Rates go by wall clock, so the run with eight threads shows what they achieve together.
BENCHMARK(BM_InboundTypicalIpm)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_InboundTypicalIpmRichInfo)->Threads(1)->Threads(8)->UseRealTime();
