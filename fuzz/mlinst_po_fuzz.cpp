// Fuzzes MLINST's post-office readers and transactions with arbitrary
// MASTER.GLB, NETWORK.GLB, XTN and KEY contents. The input's first three
// bytes cut the rest into the four files; the fourth picks the operation.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "msmail/poinstall/transactions.h"

namespace {

// Set once at start-up and mapped as drive M:, so the paths the transactions open under M: lead to
// the files written here.
std::filesystem::path g_po;

// The parent folder must already exist, since a failed open is not reported.
void Write(const char* rel, const std::uint8_t* data, std::size_t size) {
  std::ofstream(g_po / rel, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The process id keeps fuzzers running side by side out of each other's folder.
  g_po = std::filesystem::temp_directory_path() / ("zel_fuzz_po_" + std::to_string(::getpid()));
  ::setenv("ZEL_DRIVES", ("M=" + g_po.string()).c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // Transactions may change the post office, so each input starts from a new one.
  std::filesystem::remove_all(g_po);
  for (const char* d : {"GLB", "KEY", "MBG", "XTN", "NME"}) std::filesystem::create_directories(g_po / d);
  std::size_t rest = size - 4;
  const std::uint8_t* p = data + 4;
  // Each byte takes its share, in 255ths, of what is still left, so the cuts never pass the end:
  // with 100 bytes and cut bytes 51, 255 and 9, a is 20, b is 80, and c and the KEY file get 0.
  std::size_t a = rest * data[0] / 255, b = (rest - a) * data[1] / 255, c = (rest - a - b) * data[2] / 255;
  Write("GLB/MASTER.GLB", p, a);
  Write("GLB/NETWORK.GLB", p + a, b);
  Write("XTN/0000000A.XTN", p + a + b, c);
  Write("KEY/00000001.KEY", p + a + b + c, rest - a - b - c);
  const std::uint8_t control[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  Write("GLB/CONTROL.GLB", control, sizeof control);
  static const char* const kServices[] = {"MCI", "PROFS", "MHS", "SMTP", "X400", "FAX"};
  // One byte picks both: 20 gives service 2 (MHS) and operation 3.
  std::string svc = kServices[data[3] % 6], gate = "G1", net = "NETA", po = "PODIRECT";
  switch ((data[3] / 6) % 5) {
    case 0:
      mlinst::FC_ChkInstall("M:", &svc, nullptr, nullptr, nullptr, &gate);
      break;
    case 1:
      mlinst::FC_GtwInstall("M:", &svc, 0, &net, &po, &gate);
      break;
    case 2:
      mlinst::FC_GtwUpdate("M:", &svc, 1, &net, &po, &gate);
      break;
    case 3:
      mlinst::FC_GtwUpdate("M:", &svc, 0, &net, &po, &gate);
      break;
    default:
      mlinst::FC_GtwRemove("M:", &svc, &gate, 1);
      break;
  }
  return 0;
}
