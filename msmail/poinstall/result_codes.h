// MLINST's result codes: the single vocabulary in which every routine
// reports, and the program's exit code. 0 to 20 have fixed texts (shown by
// the drivers exactly as written, misspellings included); 101 is an unusable
// command line and has none.
#pragma once

#include <cstdint>

namespace mlinst {

using Result = std::uint16_t;

enum : Result {
  RC_SUCCESS = 0,
  RC_FALSE = 1,
  RC_NO_PO = 2,
  RC_NOT_INSTALLED = 3,
  RC_INSTALLED_INDIRECT = 4,
  RC_INSTALLED_DIRECT = 5,
  RC_NO_GATEWAYS = 6,
  RC_CORRUPT = 7,
  RC_LOCKED = 8,
  RC_FILE_ERROR = 9,
  RC_INVALID_PARM = 10,
  RC_UNSUPPORTED = 11,
  RC_RESTORE_NEEDED = 12,
  RC_MAIL_QUEUED = 13,
  RC_FLAG_CORRUPT = 14,
  RC_MASTER_READ = 15,
  RC_MASTER_WRITE = 16,
  RC_ROUTE_NOT_DIRECT = 17,
  RC_HUB = 18,
  RC_NO_EXTERNAL_PO = 19,
  RC_UNKNOWN_SERVICE = 20,
  RC_BAD_ARGS = 101,
};

// The fixed text of codes 0 to 20; "" for any other code.
const char* ResultText(Result code);

}  // namespace mlinst
