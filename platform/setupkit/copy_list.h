// The setup toolkit's copy list: files of INF sections to copy from a source
// directory to destinations, what that costs on each drive, and the copy.
//
//   ResetCopyList               empties the list
//   FAddSectionFilesToCopyList  adds every file line of a section of the open
//                               INF; FALSE for a missing section or a line
//                               that names no file (nothing is added then)
//   LcbGetCopyListCost          fills three lists of 26 items, one per drive
//                               A: to Z:: the extra list (kept when it holds
//                               26 numbers, else zeros), the cost list (bytes
//                               the copy adds on the drive, a file replaced
//                               counting only what it grows) and the need list
//                               (cost + extra - free space; 0 or negative:
//                               it fits); returns the sum of the positive
//                               needs, -1 when a list cannot be written
//   GrcCopyFilesInCopyList      copies every file (destination directories
//                               made as needed), showing the billboards
//                               meanwhile; grcOkay, or grcNotOkay at the first
//                               file that cannot be copied
//
// A file's size is the source file's, else its SIZE= field. Free space is
// the host's under the drive's root unless a test fixed it.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/types.h"

using GRC = int;
constexpr GRC grcOkay = 0;
constexpr GRC grcNotOkay = 1;

void ResetCopyList();
BOOL FAddSectionFilesToCopyList(LPCSTR section, LPCSTR sourceDirectory, LPCSTR destinationDirectory);
LONGLONG LcbGetCopyListCost(LPCSTR extraList, LPCSTR costList, LPCSTR needList);
GRC GrcCopyFilesInCopyList(HINSTANCE frameInstance);

namespace zel::setupkit {

struct CopyEntry {
  std::string source;       // Win32 path
  std::string destination;  // Win32 path
  long long size = -1;      // from the INF when given
};
std::vector<CopyEntry> CopyList();

// Fixes the free space of a drive letter for the cost (negative: the host's).
void SetDriveFreeSpace(char letter, LONGLONG bytes);

}  // namespace zel::setupkit
