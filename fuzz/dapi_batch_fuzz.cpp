// Fuzzes the directory's batch import over an arbitrary import file (the
// gateway imports ..\IMPORT.DAT, written outside the kit), then exports what
// it made with the columns an arbitrary export file's first line asks for.
// Each input starts from an empty directory in a machine folder of its own.
// The input: the column separator, quote and multi-value separator bytes,
// the export file's first line, then the import file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dapi/batch.h"
#include "platform/win32/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const char columns = static_cast<char>(in.Byte()), quote = static_cast<char>(in.Byte()),
             values = static_cast<char>(in.Byte());
  const std::string_view exportHeader = in.Piece();
  // Two machine folders in turn: the directory reopens its database when
  // the folder changes, so the one left can be emptied.
  static unsigned turn = 0;
  const auto machine = fuzz::FreshFolder("dir" + std::to_string(turn++ % 2));
  ::setenv("ZEL_MACHINE", machine.c_str(), 1);
  const auto importFile = machine / "IMPORT.DAT", exportFile = machine / "EXPORT.OUT";
  fuzz::Write(importFile, in.Rest());
  fuzz::Write(exportFile, exportHeader);
  fuzz::Write(zel::win32::HostPath("C:\\BLOB.BIN"), std::string("\x01\x00\xFF", 3));

  std::string importName = importFile.string(), exportName = exportFile.string();
  char base[] = "/o=ORG/ou=SITE/cn=Recipients";
  DAPI_PARAMS p{};
  p.dwDAPISignature = DAPI_SIGNATURE;
  p.pszBasePoint = base;
  p.chColSep = columns;
  p.chQuote = quote;
  p.chMVSep = values;
  p.pszFileName = importName.data();
  (void)BatchImport(&p);
  p.pszFileName = exportName.data();
  (void)BatchExport(&p);
  ::setenv("ZEL_MACHINE", fuzz::Machine().c_str(), 1);
  return 0;
}
