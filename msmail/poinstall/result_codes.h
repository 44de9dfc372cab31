// MLINST's result codes: the single vocabulary in which every routine
// reports, and the program's exit code. 0 to 20 have fixed texts (shown by
// the drivers exactly as written, misspellings included); 101 is an unusable
// command line and has none.
#pragma once

#include <cstdint>

namespace mlinst {

using Result = std::uint16_t;

constexpr Result RC_SUCCESS = 0;
constexpr Result RC_FALSE = 1;
constexpr Result RC_NO_PO = 2;
constexpr Result RC_NOT_INSTALLED = 3;
constexpr Result RC_INSTALLED_INDIRECT = 4;
constexpr Result RC_INSTALLED_DIRECT = 5;
constexpr Result RC_NO_GATEWAYS = 6;
constexpr Result RC_CORRUPT = 7;
constexpr Result RC_LOCKED = 8;
constexpr Result RC_FILE_ERROR = 9;
constexpr Result RC_INVALID_PARM = 10;
constexpr Result RC_UNSUPPORTED = 11;
constexpr Result RC_RESTORE_NEEDED = 12;
constexpr Result RC_MAIL_QUEUED = 13;
constexpr Result RC_FLAG_CORRUPT = 14;
constexpr Result RC_MASTER_READ = 15;
constexpr Result RC_MASTER_WRITE = 16;
constexpr Result RC_ROUTE_NOT_DIRECT = 17;
constexpr Result RC_HUB = 18;
constexpr Result RC_NO_EXTERNAL_PO = 19;
constexpr Result RC_UNKNOWN_SERVICE = 20;
constexpr Result RC_BAD_ARGS = 101;

// The fixed text of codes 0 to 20; "" for any other code.
const char* ResultText(Result code);

}  // namespace mlinst
