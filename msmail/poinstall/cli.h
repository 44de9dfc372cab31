// MLINST's program entry: the command line read into an option word and six
// values, the trace started for -V, the options checked, the help text, and
// the three drivers that check the post office and run one transaction.
// The driver's result is the exit code (101 for an unusable command line).
//
//   -C -U -R[y]   create (default), update, remove (y: also queued mail)
//   -I / -G       downstream or gateway post office; -GN<name> gateway name
//   -V[code]      trace (level 3; the debug code word gives level 4)
//   -T<path> -S<service> -D<data path> (default M:) -N<net> -P<po> -H
#pragma once

#include <cstdint>
#include <string>

#include "msmail/poinstall/result_codes.h"

namespace mlinst {

constexpr std::uint16_t REM_G = 0x0001;
constexpr std::uint16_t UPD_G = 0x0002;
constexpr std::uint16_t CREAT_G = 0x0004;
constexpr std::uint16_t INDIR_GATE = 0x0008;
constexpr std::uint16_t LOCAL_GATE = 0x0010;
constexpr std::uint16_t VERBOSE = 0x0020;
constexpr std::uint16_t TEMPLATE = 0x0040;
constexpr std::uint16_t SVCTYPE = 0x0080;
constexpr std::uint16_t DATAPATH = 0x0100;
constexpr std::uint16_t DOWNNET = 0x0200;
constexpr std::uint16_t DOWNPOST = 0x0400;
constexpr std::uint16_t HELP = 0x0800;
constexpr std::uint16_t GATENAME = 0x1000;

// The debug code word given after -V (in lower or upper case).
constexpr const char* kDebugCodeWord = "zel";

// The run's values; each is at most 255 characters.
struct InstallArgs {
  std::uint16_t usRetcode = 0;
  std::string templatePath, service, dataPath, downNet, downPost, gateName;
  std::uint16_t indirect = 0;
  std::uint16_t deleteQueue = 0;
};

void initInstall(InstallArgs* args);
std::uint16_t parseArgs(int argc, const char* const* argv, InstallArgs* args);
Result verifyArgs(InstallArgs* args);
Result installGate(InstallArgs* args);
Result updateGate(InstallArgs* args);
Result removeGate(InstallArgs* args);
void printHelp();
void printBits(std::uint16_t optionWord);
int Main(int argc, const char* const* argv);

}  // namespace mlinst
