// Throughput in MB/s of plain text: the text-to-RTF reader alone, a full
// synchronisation after an RTF change (decompress, RTF to text, fingerprint,
// PR_BODY), the fingerprint taken from the body, and a body change merged
// into the RTF (new leading and trailing text around 1 MB of old text).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/mapi/message.h"
#include "platform/mapi/tags.h"
#include "rtf/body_sync.h"
#include "rtf/compressed_stream.h"
#include "rtf/text_to_rtf.h"

namespace {

using zel::mapi::ComPtr;

// Draws words from a linear congruential generator with a fixed seed, so each run measures the
// same text. The word list deliberately holds braces, a backslash and a byte above 7F, which the
// RTF writer has to escape. The loop tests the size before each word, so the result can run past
// size by part of one word and its separator.
std::string MakeText(size_t size) {
  static const char* const kWords[] = {"the",      "gateway", "carries", "messages", "between", "post", "offices",
                                       "and",      "a",       "switch",  "reports",  "arrive",  "late", "{every}",
                                       "na\xEFve", "with",    "notices", "of",       "C:\\GW",  "mail", "waits"};
  constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
  std::string text;
  unsigned seed = 12345;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 30 of the state, a value from 0 to 32767, because the low bits of such a
    // generator repeat after short periods.
    const unsigned pick = (seed >> 16) & 0x7FFF;
    text += kWords[pick % kWordCount];
    // The tests run in order: 26 ends a line, 34 gives a tab, and 221, a multiple of both 13 and
    // 17, ends a line because 13 is tested first.
    text += pick % 13 == 0 ? ".\r\n" : pick % 17 == 0 ? "\t" : " ";
  }
  return text;
}

// Appends only the got bytes of each read, so short reads are fine; a read of zero bytes ends the
// loop.
std::string ReadAll(IStream* stream) {
  std::string out;
  std::vector<char> buffer(65536);
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer.data(), ULONG(buffer.size()), &got)) && got > 0) out.append(buffer.data(), got);
  return out;
}

// The reader is declared after its source and so is released before it. The byte EF in MakeText
// needs a code page to have a meaning; in 1252 it is a letter.
std::string TextToRtf(const std::string& text) {
  ComPtr<IStream> source;
  zel::mapi::CreateMemoryStream(text, source.put());
  ComPtr<IStream> reader;
  HrOpenTextToRtfReader(source.get(), reader.put(), 1252, 0, nullptr);
  return ReadAll(reader.get());
}

std::string Compress(const std::string& rtf) {
  ComPtr<IStream> memory;
  zel::mapi::CreateMemoryStream({}, memory.put());
  ComPtr<IStream> writer;
  HrWrapRtfCompressedStream(memory.get(), RTFCOMP_WRITE, writer.put());
  zel::mapi::WriteAll(writer.get(), rtf);
  // The commit must come before the bytes are taken from memory, so that the compressor can finish
  // its output.
  writer->Commit(0);
  return zel::mapi::MemoryStreamBytes(memory.get());
}

void SetBytes(IMAPIProp* object, ULONG tag, const std::string& bytes) {
  ComPtr<IStream> stream;
  // With MAPI_CREATE the same call serves a new message and one that already has the property, as
  // when the merge benchmark replaces PR_BODY.
  object->OpenProperty(tag, &IID_IStream, 0, MAPI_MODIFY | MAPI_CREATE, reinterpret_cast<LPUNKNOWN*>(stream.put()));
  zel::mapi::WriteAll(stream.get(), bytes);
  stream->Commit(0);
}

// Built on the first call and then shared, so the benchmarks work on the same text of at least
// 1048576 bytes.
const std::string& Text() {
  static const std::string text = MakeText(1 << 20);
  return text;
}
// Made from Text() itself, so the RTF and the plain text the benchmarks pair with it describe the
// same content. The first call is expensive; the benchmarks make it only while their timing is
// paused.
const std::string& CompressedRtf() {
  static const std::string rtf = Compress(TextToRtf(Text()));
  return rtf;
}

void BM_TextToRtf(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(TextToRtf(text));
  // Counts plain text rather than RTF produced, which keeps the figure comparable with the
  // synchronisation benchmarks.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TextToRtf)->Unit(benchmark::kMillisecond);

void BM_SyncRtfChanged(benchmark::State& state) {
  for (auto _ : state) {
    // Synchronising writes to the message, so each iteration needs a fresh one; building it stays
    // outside the measured time.
    state.PauseTiming();
    ComPtr<IMessage> message;
    zel::mapi::CreateMemoryMessage(message.put());
    SetBytes(message.get(), PR_RTF_COMPRESSED, CompressedRtf());
    state.ResumeTiming();
    // Success codes other than S_OK count as failure here, whereas the merge benchmark accepts
    // them.
    if (HrSyncBodyAndRtf(message.get(), SYNC_RTF_CHANGED, nullptr) != S_OK) state.SkipWithError("sync failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}
BENCHMARK(BM_SyncRtfChanged)->Unit(benchmark::kMillisecond);

void BM_SyncFingerprintFromBody(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ComPtr<IMessage> message;
    zel::mapi::CreateMemoryMessage(message.put());
    SetBytes(message.get(), PR_RTF_COMPRESSED, CompressedRtf());
    // The body is the very text the RTF was made from, so with both change flags set the two
    // properties agree.
    SetBytes(message.get(), PR_BODY, Text());
    state.ResumeTiming();
    if (HrSyncBodyAndRtf(message.get(), SYNC_RTF_CHANGED | SYNC_BODY_CHANGED, nullptr) != S_OK)
      state.SkipWithError("sync failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}
BENCHMARK(BM_SyncFingerprintFromBody)->Unit(benchmark::kMillisecond);

void BM_SyncBodyChangedMerge(benchmark::State& state) {
  // Adds 19 bytes before and 20 bytes after the old text, so the throughput below is computed from
  // 39 bytes more than Text() holds.
  const std::string body = "A new first line.\r\n" + Text() + "\r\n-- \r\nA signature\r\n";
  for (auto _ : state) {
    state.PauseTiming();
    ComPtr<IMessage> message;
    zel::mapi::CreateMemoryMessage(message.put());
    SetBytes(message.get(), PR_RTF_COMPRESSED, CompressedRtf());
    // This untimed run first brings the message into step with its RTF. It must come before the
    // new body is stored: afterwards it would treat the RTF as the newer side, and the timed call
    // would have no body change to merge.
    HrSyncBodyAndRtf(message.get(), SYNC_RTF_CHANGED, nullptr);
    SetBytes(message.get(), PR_BODY, body);
    state.ResumeTiming();
    if (FAILED(HrSyncBodyAndRtf(message.get(), SYNC_BODY_CHANGED, nullptr))) state.SkipWithError("merge failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_SyncBodyChangedMerge)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
