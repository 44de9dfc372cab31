// RTF to text in MB/s of RTF read, on a realistic document stored as
// "MELA" (uncompressed), so that the reader itself is measured: a font
// table, a colour table, an info group, paragraphs of prose with bold and
// italic runs in groups, escaped characters, tabs, an occasional symbol.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/mapi/stream.h"
#include "rtf/rtf_to_text.h"

namespace {

// Whole paragraphs are added until targetSize is reached, so the document overshoots by up to one
// paragraph, the closing brace and the 16-byte header. The fixed seed makes equal sizes give equal
// documents.
std::string MakeDocument(size_t targetSize) {
  static const char* const kWords[] = {"the",     "gateway", "carries", "messages", "between",  "post",    "offices",
                                       "and",     "a",       "switch",  "reports",  "arrive",   "late",    "every",
                                       "morning", "with",    "notices", "of",       "delivery", "failure", "to",
                                       "users",   "whose",   "mail",    "waits",    "in",       "queues",  "for"};
  constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
      "{\\f1\\froman\\fcharset0 Times New Roman;}{\\f2\\fnil\\fcharset2 Symbol;}}\r\n"
      "{\\colortbl ;\\red0\\green0\\blue255;\\red255\\green0\\blue0;}\r\n"
      "{\\info{\\author Benchmark}{\\title A generated document}}\r\n"
      "\\viewkind4\\uc1\\pard\\sa200\\sl276\\slmult1\\lang9\\f0\\fs22 ";
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  while (rtf.size() < targetSize) {
    // Gives 3 to 6 sentences to a paragraph, and below 6 to 17 words to a sentence.
    const unsigned sentences = 3 + next() % 4;
    for (unsigned s = 0; s < sentences; ++s) {
      const unsigned words = 6 + next() % 12;
      for (unsigned w = 0; w < words; ++w) {
        // One number picks both the word and its formatting. With 28 words, 29 gives a bold
        // "gateway" and 62 an italic, coloured "offices"; 0 passes the first test and is bold.
        const unsigned pick = next();
        std::string word = kWords[pick % kWordCount];
        // Works only because every entry of kWords starts with a lower-case ASCII letter; a new
        // entry must do so too.
        if (w == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        if (pick % 29 == 0)
          rtf += "{\\b " + word + "}";
        else if (pick % 31 == 0)
          rtf += "{\\i\\cf1 " + word + "}";
        else if (pick % 37 == 0)
          rtf += "na\\'efve";
        else
          rtf += word;
        rtf += w + 1 == words ? ". " : " ";
      }
    }
    // The symbol font is chosen inside a group, so the closing brace brings the body font back for
    // the word after it.
    if (next() % 5 == 0) rtf += "\\tab{\\f2\\'b7}\\tab item";
    // The line break only ends the control word; RTF readers take the paragraph end from \par.
    rtf += "\\par\r\n";
  }
  // Closes the group opened by the very first brace of the document.
  rtf += "}";
  std::string stored;
  // Writes the low byte first whatever the host's byte order: 1000 is stored as E8 03 00 00.
  auto le32 = [&stored](size_t v) {
    for (int i = 0; i < 4; ++i) stored.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // The first field counts what follows it: three more 4-byte fields and the RTF. For 1000 bytes
  // of RTF the two sizes are 1012 and 1000.
  le32(rtf.size() + 12);
  le32(rtf.size());
  stored += "MELA";
  // The checksum field is zero for the uncompressed form.
  le32(0);
  return stored + rtf;
}

void BM_RtfToText(benchmark::State& state) {
  const std::string document = MakeDocument(static_cast<size_t>(state.range(0)));
  std::vector<BYTE> buffer(16384);
  size_t textBytes = 0;
  for (auto _ : state) {
    // Reading uses up the stream, so each iteration opens a new one; that cost is part of the
    // measured time.
    zel::mapi::ComPtr<IStream> source;
    zel::mapi::CreateMemoryStream(document, source.put());
    BodySyncInfo sync;
    zel::mapi::ComPtr<IStream> reader;
    if (FAILED(HrOpenRtfToTextReaderShort(source.get(), reader.put(), &sync, 0))) {
      state.SkipWithError("open failed");
      break;
    }
    // Starts again for each iteration, so the counter reports the text of one document and not the
    // sum over all of them.
    textBytes = 0;
    for (;;) {
      ULONG got = 0;
      HRESULT hr = reader->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got);
      if (FAILED(hr)) {
        state.SkipWithError("read failed");
        break;
      }
      if (got == 0) break;
      textBytes += got;
    }
    benchmark::DoNotOptimize(sync);
  }
  // The rate is based on the stored document, header included, while text_bytes shows how much
  // text came out of it.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
  state.counters["text_bytes"] = static_cast<double>(textBytes);
}

}  // namespace

BENCHMARK(BM_RtfToText)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
