// The MS Mail side's settings: section [MSMAIL] of ZAVID.INI or ZEL3.INI,
// read through the character translation table UNIX.ICV
// (translation_table.h) and the ASCII line normaliser (normalize_ascii.h).
//
//   SettingsFromLines      [MSMAIL] found and read from a file's lines
//   ReadSettingsFile       ZAVID.INI, else ZEL3.INI, in the current directory
//
// The keys and their defaults are MLSESS's; MLOPEN and MLCLOSE read the
// same section by rules of their own (msmail/tools).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msmail/session/normalize_ascii.h"
#include "msmail/session/translation_table.h"
#include "platform/win32/types.h"

namespace mlsess {

constexpr std::size_t kMaxLineLength = 255;
constexpr std::size_t kMaxListValue = 21;
constexpr std::size_t kMaxChannels = 100;
constexpr std::size_t kMaxGateNames = 1000;

struct MsMailSettings {
  std::string dir;                     // DIR: the gateway directory
  std::int16_t interval = 1;           // INT: minutes between sessions
  bool ihk = false;                    // IHK: first channel only, names always by message
  std::string admin;                   // ADMIN
  std::string pw;                      // PW
  std::string maildata = "M:\\";       // MAILDATA: the post office's root
  std::vector<std::string> channels;   // CHANNEL lines, file order
  std::vector<std::string> gateNames;  // GATENAME lines, file order
  std::string addressServer;           // ADDRESSSERVER
  std::string lastName = "1";          // LASTNAME word selector
  std::string firstName = "2";         // FIRSTNAME word selector
  std::string organization = "0";      // ORGANIZATION word selector
};

// "-a" ADMIN ":" PW, and the drive letter of MAILDATA, for the kit's programs.
std::string AdminArgument(const MsMailSettings& s);
std::string MailDrive(const MsMailSettings& s);

// Lines as read (not yet cut); *headerFound tells whether [MSMAIL] was there.
MsMailSettings SettingsFromLines(const std::vector<std::string>& lines, const TranslationTable& table,
                                 bool* headerFound = nullptr);

// 0 and the settings; 2 when neither ZAVID.INI nor ZEL3.INI opens. A read
// error past the open is returned as its DOS code.
WORD ReadSettingsFile(const TranslationTable& table, MsMailSettings* settings);

// The lines of a text file as the DOS text reader splits them (tests, fuzzing).
std::vector<std::string> SplitTextLines(std::string_view bytes);

}  // namespace mlsess
