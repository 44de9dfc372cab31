// Texts of MLINST's result codes.
#include "msmail/poinstall/result_codes.h"

namespace mlinst {

// The code is the index into the table, so the texts must stay in the numeric order of the RC_
// constants: code 19 picks the twentieth entry. Result is unsigned, so one upper bound check is
// enough; 21 and 101 both fall past the end and give an empty string. The texts are static, so
// callers must not free them.
const char* ResultText(Result code) {
  static const char* const kTexts[] = {
      "Successful completion",
      "FALSE",
      "Postoffice database files could not be found",
      "The gateway service has not been installed",
      "Gateway service already installed:indirect",
      "Gateway service already installed: direct",
      "Postoffice does not support gateways",
      "Postoffice database has a corrupt or missing file",
      "Admin/utility are currently updating postoffice",
      "An error occured in a file operation",
      "One or more invalid parameters were given",
      "This is an unsupported function",
      "Previous install failed, manual restore required",
      "Mail in gateway queue must be deleted from admin",
      "The flag.glb is corrupt",
      "Failure to read from the master.glb",
      "Failure to write to the master.glb",
      "Routing postoffice must be direct",
      "HUB Gateway can't be deleted",
      "External postoffice is not defined in postoffice",
      "Gateway service undefined",
  };
  return code < sizeof kTexts / sizeof kTexts[0] ? kTexts[code] : "";
}

}  // namespace mlinst
