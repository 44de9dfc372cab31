// Compressed RTF against zlib on the same bytes, in one run: our
// compression against deflate at level 1, our decompression against
// inflate of that level-1 output. Inputs: a generated 1 MB RTF document
// and the RTF bodies of the real test files (skipped with a message when
// the files are not there). Each figure is the best of several rounds;
// the ratios are ours over zlib's speed, so above 1 means faster.
//
//   build/bin/rtf_zlib_bench [rounds]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/rtf_inputs.h"

using zel::mapi::ComPtr;

namespace {

// Ends the whole program on failure, so a figure is never printed for a step that went wrong.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "rtf_zlib_bench: %s failed\n", what);
    std::exit(1);
  }
}

std::string Compress(const std::string& raw) {
  ComPtr<IStream> memory;
  Check(zel::mapi::CreateMemoryStream({}, memory.put()) == S_OK, "memory stream");
  ComPtr<IStream> rtf;
  Check(HrWrapRtfCompressedStream(memory.get(), RTFCOMP_WRITE, rtf.put()) == S_OK, "compressor");
  // Empty input skips the write and goes straight to the commit.
  Check(raw.empty() || rtf->Write(raw.data(), ULONG(raw.size()), nullptr) == S_OK, "compressing");
  Check(rtf->Commit(STGC_DEFAULT) == S_OK, "commit");
  return zel::mapi::MemoryStreamBytes(memory.get());
}

// Reads until a call returns no bytes, so out needs at least one byte more than the content. With
// 1000 bytes of content and room for 1001, the last call still asks for one byte and its zero
// answer proves the end; with exactly 1000 it would ask for nothing.
size_t Decompress(const std::string& compressed, std::vector<char>& out) {
  ComPtr<IStream> memory;
  Check(zel::mapi::CreateMemoryStream(compressed, memory.put()) == S_OK, "memory stream");
  ComPtr<IStream> rtf;
  Check(HrWrapRtfCompressedStream(memory.get(), 0, rtf.put()) == S_OK, "decompressor");
  size_t total = 0;
  for (;;) {
    ULONG got = 0;
    Check(rtf->Read(out.data() + total, ULONG(out.size() - total), &got) == S_OK, "decompressing");
    if (got == 0) return total;
    total += got;
  }
}

// Compresses in a single call, so out must hold the worst case, which Measure sizes with
// compressBound. Setting up and ending the zlib state is timed too, just as Compress creates its
// streams on every call.
size_t Deflate(const std::string& raw, std::vector<Bytef>& out) {
  // The zeroed structure makes zlib use its default allocator.
  z_stream z{};
  Check(deflateInit(&z, 1) == Z_OK, "deflateInit");
  // The cast only satisfies zlib's non-const pointer type; deflate does not write to its input.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = uInt(raw.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  Check(deflate(&z, Z_FINISH) == Z_STREAM_END, "deflate");
  const size_t n = z.total_out;
  deflateEnd(&z);
  return n;
}

// Takes size separately because packed has the worst-case length and only its first size bytes are
// deflate output.
size_t Inflate(const std::vector<Bytef>& packed, size_t size, std::vector<char>& out) {
  z_stream z{};
  Check(inflateInit(&z) == Z_OK, "inflateInit");
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = uInt(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  Check(inflate(&z, Z_FINISH) == Z_STREAM_END, "inflate");
  const size_t n = z.total_out;
  inflateEnd(&z);
  return n;
}

// Best time of rounds, each at least 50 ms of repeated calls.
template <class F>
double BestSeconds(int rounds, F&& f) {
  // A start value above any real time; it is replaced in the first round, and main passes at least
  // one.
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    long calls = 0;
    double elapsed = 0;
    // The body runs before the test, so calls is never zero in the division. A call of 8 ms runs
    // seven times, and 56 ms over 7 calls gives 8 ms.
    do {
      f();
      ++calls;
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < 0.05);
    // Keeps the minimum because other activity on the machine can only add time to a round.
    best = std::min(best, elapsed / double(calls));
  }
  return best;
}

struct Figures {
  double ours, zlib;  // MB/s of plain RTF
};

void Measure(const std::string& name, const std::string& raw, int rounds, Figures& compress, Figures& expand) {
  const std::string packed = Compress(raw);
  // The spare byte lets Decompress see the end of the stream, and output longer than raw shows up
  // as a wrong total.
  std::vector<char> out(raw.size() + 1);
  // The length is compared first; std::equal then looks at raw.size() bytes and ignores the spare
  // one.
  Check(Decompress(packed, out) == raw.size() && std::equal(raw.begin(), raw.end(), out.begin()), "round trip");
  std::vector<Bytef> zipped(compressBound(uLong(raw.size())));
  const size_t zippedSize = Deflate(raw, zipped);
  Check(Inflate(zipped, zippedSize, out) == raw.size(), "zlib round trip");

  const double mb = double(raw.size()) / 1e6;
  // The order within the braces must follow Figures: ours first, then zlib. Dividing by the
  // seconds of one call turns them into MB/s, with 1 MB as 1000000 bytes.
  compress = {mb / BestSeconds(rounds, [&] { Compress(raw); }),
              mb / BestSeconds(rounds, [&] { Deflate(raw, zipped); })};
  expand = {mb / BestSeconds(rounds, [&] { Decompress(packed, out); }),
            mb / BestSeconds(rounds, [&] { Inflate(zipped, zippedSize, out); })};
  // The last two columns are compressed size over raw size, so 0.250 means a quarter and smaller
  // is better.
  std::printf("%-36s %8zu  %8.1f %8.1f %6.2f  %8.1f %8.1f %6.2f  %5.3f %5.3f\n", name.c_str(), raw.size(),
              compress.ours, compress.zlib, compress.ours / compress.zlib, expand.ours, expand.zlib,
              expand.ours / expand.zlib, double(packed.size()) / double(raw.size()),
              double(zippedSize) / double(raw.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, which the lower limit turns into one round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("%-36s %8s  %8s %8s %6s  %8s %8s %6s  %5s %5s\n", "input", "bytes", "ours", "deflate1", "ratio", "ours",
              "inflate", "ratio", "size", "zsize");
  std::printf("%-36s %8s  %8s %8s %6s  %8s %8s %6s\n", "", "", "MB/s", "MB/s", "", "MB/s", "MB/s", "");
  Figures compress{}, expand{};
  Measure("RTF document 1 MB", rtfbench::MakeRtfDocument(1 << 20), rounds, compress, expand);
  const auto bodies = rtfbench::TestFileBodies();
  if (bodies.empty()) std::printf("(test file bodies skipped: no test files; ZEL_TESTDATA names their folder)\n");
  for (const auto& [name, body] : bodies) {
    // These figures are printed by Measure and then dropped; the summary below rests on the
    // generated document alone.
    Figures c{}, e{};
    Measure("body of " + name, body, rounds, c, e);
  }
  std::printf("\ncompression   ours/deflate-1 %.2f   (RTF document)\n", compress.ours / compress.zlib);
  std::printf("decompression ours/inflate   %.2f   (RTF document)\n", expand.ours / expand.zlib);
  return 0;
}
