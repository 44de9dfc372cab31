// The built-in service table.
#include "msmail/poinstall/po_files.h"

namespace mlinst {

// Supplies the fixed table that maps a service name to its type code, gateway mask bit and
// template names. Callers walk it until the entry named "-1", so that entry must stay last, and
// templateCount must match the names filled in.
const ServiceTypeEntry* ServiceTable() {
  static const ServiceTypeEntry kTable[] = {
      {1, MASK_MCI, "MCI", 8, {"MCI", "MCISTD", "MCIABT", "MCIPAP", "MCIUSE", "MCIFAX", "MCIREM", "MCITEL"}},
      {2, MASK_PROFS, "PROFS", 4, {"PROFS", "PROFS_AI", "PROFS_EX", "PROF_ALI"}},
      {5, MASK_SNADS, "SNADS", 4, {"SNADS", "SNADS_AI", "SNADS_EX", "SNAD_ALI"}},
      {8,
       MASK_X400,
       "X400",
       9,
       {"X400", "X400STD", "X400_1", "X400_2", "X400_3", "X400_4", "X400_5", "X400_6", "X400_7"}},
      {10, MASK_FAX, "FAX", 4, {"FAX", "FAXSTD", "FAXATT", "FAXCOV"}},
      {12, MASK_SMTP, "SMTP", 4, {"SMTP", "SMTPSTD", "SMTPABT", "SMTPCFG"}},
      {14, MASK_MHS, "MHS", 3, {"MHS", "MHSSTD", "MHSABT"}},
      {0, 0, "-1", 0, {}},
  };
  return kTable;
}

}  // namespace mlinst
