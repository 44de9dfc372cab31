/*
 * Decides which optional sections a conversion appends. ReadSectionSwitches looks up the service
 * program's path in the registry, reads RURIZ.ini from the same directory and stores two flags in
 * the shared object that HrConvert consults. Without a path both flags are set on.
 */
#include "convout/settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/win32/profile.h"
#include "platform/win32/registry.h"

namespace zel::out {

SectionSwitches& Switches() {
  static SectionSwitches switches;
  return switches;
}

namespace {
constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZEL Gateway Service";
constexpr char kSection[] = "Exchange";
constexpr DWORD kValueSize = 255;

// Compares four characters, terminator included: "off" matches, "OFFICE" differs at its fourth
// character, and a shorter value stops at its own NUL.
bool IsOff(const char* value) {
  const char off[] = "OFF";
  for (size_t i = 0; i < 4; ++i) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(value[i])));
    if (c != off[i]) return false;
  }
  return true;
}
}  // namespace

void ReadSectionSwitches() {
  bool rtf = true, tnef = true;
  char image[200] = {};
  HrReadServiceImagePath(image);
  if (image[0] != '\0') {
    // Keep the drive and directory of the program; the file is RURIZ.ini.
    std::string path(image);
    // "C:\GW\svc.exe" gives "C:\GW\RURIZ.ini".
    size_t cut = path.find_last_of("\\:/");
    path = (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + "RURIZ.ini";

    char value[kValueSize] = {};
    // An absent key takes the default and keeps the section on; a key present but blank turns it
    // off.
    GetPrivateProfileStringA(kSection, "RTFFile", "MSG.RTF", value, kValueSize, path.c_str());
    size_t n = std::strlen(value);
    while (n > 0 && std::isspace(static_cast<unsigned char>(value[n - 1]))) --n;
    rtf = n > 0;
    GetPrivateProfileStringA(kSection, "MAPIMAIL", "ON", value, kValueSize, path.c_str());  // reserved
    GetPrivateProfileStringA(kSection, "WINMAIL", "ON", value, kValueSize, path.c_str());
    tnef = !IsOff(value);
  }
  Switches().rtf.store(rtf);
  Switches().tnef.store(tnef);
}

}  // namespace zel::out

// Failures leave the buffer untouched, so the caller clears it first.
void HrReadServiceImagePath(char (&buffer)[200]) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, zel::out::kServiceKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  char value[200];
  DWORD size = sizeof value, type = 0;
  LONG rc = RegQueryValueExA(key, "ImagePath", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) return;
  // Registry strings may lack a terminator. A size of 20 sets value[20]; a full 200 overwrites
  // value[199].
  value[std::min<DWORD>(size, sizeof value - 1)] = '\0';
  std::memcpy(buffer, value, sizeof value);
}
