// The system's performance-counter registry and its loader, behind the
// stand-ins of the counter loader and unloader (zellodctr, zelunlodctr).
//
//   LoadCounters    reads a counter definition file (an INI file: [info]
//                   drivername= the object's key under HKLM
//                   "SYSTEM\CurrentControlSet\Services", symbolfile= a C
//                   header of "#define SYMBOL offset" lines beside it;
//                   [text] SYMBOL_009_NAME= and SYMBOL_009_HELP=), gives
//                   the object the next free title indexes (First Counter =
//                   the system's Last Counter + 2, First Help = its Last
//                   Help + 2, each symbol at its offset), writes First
//                   Counter, First Help, Last Counter and Last Help into
//                   the object's Performance key and the texts into the
//                   system's lists, and moves the system's Last Counter and
//                   Last Help on
//   UnloadCounters  takes the object's texts out of the system's lists and
//                   its four values out of its Performance key; the
//                   system's Last Counter and Last Help move back when the
//                   object was the last loaded
//
// The system's lists: HKLM kPerflibKey, values Last Counter and Last Help
// (REG_DWORD; 1846 and 1847 when absent), and subkey "009" with Counter
// and Help (REG_MULTI_SZ: index, text, index, text ...). Results: 0, or a
// message for the tool to print.
#pragma once

#include <string>

namespace zel::win32::perflib {

inline constexpr char kPerflibKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib";

// Empty on success, else why nothing was changed.
std::string LoadCounters(const std::string& definitionFile);
std::string UnloadCounters(const std::string& objectName);

}  // namespace zel::win32::perflib
