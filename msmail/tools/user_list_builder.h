// MLDSYNC: the entries of one post office in ZEL.ADR, sorted by name, as an
// MS Mail user list (list mode, for MLCFG to load) or as the address-export
// message EXPORT.ADR carrying the user list MAIL.FIL (message mode, for
// MLPUSH to send).
//
//   IcvDirectory        where UNIX.ICV is read, from the address file's path
//   SelectEntries       the sorted 40-byte entries of one post office
//   BuildMailFil        MAIL.FIL's bytes (run-length coded user list)
//   BuildExportAdrHead  EXPORT.ADR's lines before MAIL.FIL's bytes
//   BuildUserList       the list file: 42-byte user-list records
//   MldsyncMain         the program
//
// MAIL.FIL: FE 00 00, then per entry 01 00, the mailbox characters (n),
// FE (11-n) 00, the translated name characters (m), FE (31-m) 00,
// FE 04 7F, FE 05 00 (FE n v stands for n bytes of value v). A character
// FE itself is written FE 01 FE, so that it expands to itself.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "addressbook/address_file.h"
#include "msmail/session/translation_table.h"

namespace mltools {

constexpr std::size_t kMaxEntries = 13000;
constexpr std::size_t kEntryAliasSize = 30;
constexpr std::size_t kEntryMailboxSize = 10;

// Alias NUL-padded to 30 bytes, then the mailbox's first 10 NUL-padded to 10.
using UserEntry = std::array<std::uint8_t, kEntryAliasSize + kEntryMailboxSize>;

std::string IcvDirectory(std::string_view addressPath);
// The post-office parameter as kept: cut to 30, a..z upper-cased.
std::string SelectorOf(std::string_view parameter);
std::vector<UserEntry> SelectEntries(const std::vector<zeladdr::AddressRecord>& records, std::string_view postOffice);

std::string BuildMailFil(const std::vector<UserEntry>& entries, const mlsess::TranslationTable& table);
std::string BuildExportAdrHead(std::string_view dest, std::string_view send, std::uint64_t mailFilSize);
std::string BuildUserList(const std::vector<UserEntry>& entries, const mlsess::TranslationTable& table);

// args are the command-line parameters (without the program name). The
// list file or EXPORT.ADR is written as MLDSYNC.$$$ beside it and renamed
// when complete. A ZEL.ADR that another program holds for longer than
// addressFileWait makes no list: a message and exit code kHeldExitCode.
constexpr int kHeldExitCode = 1;
int MldsyncMain(const std::vector<std::string>& args,
                std::chrono::milliseconds addressFileWait = zeladdr::kAddressFileWait);

}  // namespace mltools
