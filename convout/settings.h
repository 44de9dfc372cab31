// zel_out's settings: the RTF-Text and TNEF section switches, read from
// RURIZ.ini, section [Exchange], beside the gateway service's program.
//
// The program is found through the registry value ImagePath of the service
// "ZEL Gateway Service". The switches are process-wide and recomputed at
// every call of the library's entry point; each is replaced in one store,
// so a conversion on another thread sees either the old or the new value.
#pragma once

#include <atomic>

#include "platform/win32/types.h"

namespace zel::out {

struct SectionSwitches {
  std::atomic<bool> rtf{true};
  std::atomic<bool> tnef{true};
};
SectionSwitches& Switches();

// Recomputes both switches from the settings file; a file that cannot be
// found or read gives the defaults (both on).
void ReadSectionSwitches();

}  // namespace zel::out

// Reads ImagePath of the service into buffer (200 bytes). Leaves the buffer
// unchanged when the key or the value cannot be read, or the value does not
// fit.
void HrReadServiceImagePath(char (&buffer)[200]);
