// The reader of directory export files: records byte by byte, fields by
// separator. What the export writes is outside input to the library, so
// both stop at their limits and never write past the caller's buffer.
#include <cctype>

#include "platform/win32/file_handle.h"
#include "setupapi/exchinst/arg_checks.h"
#include "setupapi/exchinst/conventions.h"
#include "setupapi/exchinst/dir_files.h"

using namespace zel::exchinst;

namespace {

// TAB and what the C library calls printable are kept; CR, the other
// control bytes and (in the default locale) every byte above 0x7F are not.
bool Kept(unsigned char c) { return c == '\t' || std::isprint(c) || std::isblank(c); }

}  // namespace

BOOL FCsvGetRecord(WORD limit, HANDLE file, LPSTR record) {
  TraceEntry(TraceLevel::kPrivate, "FCsvGetRecord");
  if (!FRequiredString(record)) return FALSE;
  if (limit == 0) return FALSE;  // not even room for the NUL
  BOOL result = FALSE;
  char* at = record;
  unsigned left = limit;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, at, 1, &got, nullptr)) break;
    // A full buffer loses the byte just read; the rest of the line is the
    // next record.
    if (left <= 1 || got == 0 || *at == '\n') break;
    result = TRUE;
    if (Kept(static_cast<unsigned char>(*at))) {
      ++at;
      --left;
    }
  }
  *at = '\0';
  return result;
}

BOOL FCsvGetField(WORD limit, WORD field, char separator, LPCSTR record, LPSTR fieldBuffer) {
  TraceEntry(TraceLevel::kPrivate, "FCsvGetField");
  if (!FRequiredString(record) || !FRequiredString(fieldBuffer)) return FALSE;
  int countdown = field;
  char* out = fieldBuffer;
  unsigned left = limit;
  for (const char* p = record; *p != '\0' && countdown > 0; ++p) {
    if (*p == separator) {
      --countdown;
    } else if (countdown == 1 && left > 1) {
      *out++ = *p;
      --left;
    }
  }
  if (limit > 0) *out = '\0';
  return countdown <= 1 ? TRUE : FALSE;
}
