// Speed of CRtfCompressedStream: compressing and decompressing a
// realistic RTF document of 64 KB and of 1 MB (bytes per second of plain
// RTF). The document is generated: a header with font and colour tables,
// then paragraphs of prose with the usual control words and groups.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mapi/stream.h"
#include "rtf/compressed_stream.h"

using zel::mapi::ComPtr;

namespace {

// Returns exactly size bytes, the same for a given size because the generator starts from a fixed
// value. size must exceed the length of the header, or the cut at the end would go into it.
std::string MakeRtf(size_t size) {
  static const char* words[] = {
      "the", "of", "and", "to", "a", "in", "is", "that", "for", "it", "as", "was", "with", "be", "by",
      "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have", "an", "had",
      "they", "you", "were", "their", "one", "all", "we", "can", "her", "has", "there", "been", "if",
      "more", "when", "will", "would", "who", "so", "no", "message", "gateway", "delivery", "report",
      "recipient", "office", "directory", "exchange", "server", "mailbox", "address", "transfer",
      "schedule", "meeting", "quarterly", "budget", "proposal", "attached", "regards", "please",
      "review", "tomorrow", "afternoon", "customer", "contract", "shipment", "invoice", "project"};
  constexpr size_t kWords = sizeof words / sizeof words[0];
  std::string out =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
      "{\\f1\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f2\\fmodern\\fcharset0 Courier New;}}\r\n"
      "{\\colortbl ;\\red0\\green0\\blue255;\\red255\\green0\\blue0;}\r\n"
      "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
  unsigned x = 12345;
  auto next = [&x] {
    x = x * 1103515245u + 12345u;
    // Drops the low eight bits, which repeat after short periods in this kind of generator.
    return x >> 8;
  };
  size_t sentence = 0;
  while (out.size() < size) {
    // A paragraph of 3 to 8 sentences.
    int sentences = 3 + next() % 6;
    for (int s = 0; s < sentences; ++s, ++sentence) {
      // Gives 6 to 19 words.
      int n = 6 + next() % 14;
      for (int w = 0; w < n; ++w) {
        // One number decides the word, its formatting and the comma after it. The tests below run
        // in order, so a number divisible by both 41 and 53 gives bold, not italic; a sentence's
        // opening word is capitalised and never formatted.
        unsigned r = next();
        const char* word = words[r % kWords];
        if (w == 0) {
          out += char(std::toupper(static_cast<unsigned char>(word[0])));
          out += word + 1;
        } else if (r % 41 == 0) {
          out += "{\\b ";
          out += word;
          out += "}";
        } else if (r % 53 == 0) {
          out += "{\\i ";
          out += word;
          out += "}";
        } else if (r % 97 == 0) {
          out += "\\cf1\\ul ";
          out += word;
          out += "\\cf0\\ulnone ";
          // Shifting the number picks a second word independent of the low bits that chose the
          // first.
          out += words[(r >> 7) % kWords];
        } else if (r % 61 == 0) {
          out += std::to_string(r % 10000);
        } else {
          out += word;
        }
        if (w + 1 < n) out += (r % 17 == 0) ? ", " : " ";
      }
      out += sentence % 11 == 0 ? "? " : ". ";
    }
    out += next() % 5 == 0 ? "\\par\r\n\\pard\\li720\\f1\\fs24 " : "\\par\r\n";
  }
  // The loop ends at size or beyond. Cutting to size - 1 leaves room for the closing brace, so
  // 65536 asked for gives 65536.
  out.resize(size - 1);
  out += "}";
  return out;
}

// Compresses raw in memory. A failure aborts the program, so that it can never pass for a fast
// result. Commit has to precede reading the bytes, as the writer may still hold data until then.
std::string Compress(const std::string& raw) {
  ComPtr<IStream> memory;
  zel::mapi::CreateMemoryStream({}, memory.put());
  ComPtr<IStream> rtf;
  if (HrWrapRtfCompressedStream(memory.get(), RTFCOMP_WRITE, rtf.put()) != S_OK) std::abort();
  if (rtf->Write(raw.data(), ULONG(raw.size()), nullptr) != S_OK) std::abort();
  if (rtf->Commit(STGC_DEFAULT) != S_OK) std::abort();
  return zel::mapi::MemoryStreamBytes(memory.get());
}

// Times the whole of Compress, including the making of both streams; the document itself is
// generated beforehand.
void BM_Compress(benchmark::State& state) {
  std::string raw = MakeRtf(size_t(state.range(0)));
  size_t compressed = 0;
  for (auto _ : state) {
    std::string out = Compress(raw);
    compressed = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
  // Compressed size over plain size, so lower is better. Every iteration compresses the same
  // document, so the last size stands for all.
  state.counters["ratio"] = double(compressed) / double(raw.size());
}

void BM_Decompress(benchmark::State& state) {
  std::string raw = MakeRtf(size_t(state.range(0)));
  std::string compressed = Compress(raw);
  // The spare byte leaves room for one more Read when the whole document is out, so that a count
  // of 0 means the end of the data and not a full buffer. It also lets output that is too long
  // show up in the length check.
  std::vector<char> out(raw.size() + 1);
  for (auto _ : state) {
    ComPtr<IStream> memory;
    zel::mapi::CreateMemoryStream(compressed, memory.put());
    ComPtr<IStream> rtf;
    if (HrWrapRtfCompressedStream(memory.get(), 0, rtf.put()) != S_OK) std::abort();
    size_t total = 0;
    // Read may deliver the document in pieces, each placed behind the one before.
    for (;;) {
      ULONG got = 0;
      if (rtf->Read(out.data() + total, ULONG(out.size() - total), &got) != S_OK) std::abort();
      if (got == 0) break;
      total += got;
    }
    // Compares the length only, not the contents.
    if (total != raw.size()) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  // Counts plain RTF, not compressed bytes, so that the speeds of both directions can be compared.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
}

}  // namespace

// The sizes are 65536 and 1048576 bytes.
BENCHMARK(BM_Compress)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decompress)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
