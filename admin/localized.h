// The language of the library's resources, its strings in that language,
// and printf-style formatting into a text of any length.
//
//   SelectResourceLanguage  the Administrator's primary language when some
//                           resource of the library is in exactly that
//                           language (a walk over every resource, type by
//                           type and name by name), else 9; it becomes the
//                           selected language
//   LoadLocalizedString     string id in the selected language only, in the
//                           ANSI code page, cut to size - 1 bytes: the bytes
//                           placed, or 0 (id 0, no buffer, no such string)
//   CStringPrintfV / CStringPrintf
//                           formats into a buffer of the current size (first
//                           256) and, while the output does not fit, grows it
//                           by a step (first 128) that grows by half each
//                           time; the grown size stays for later calls
#pragma once

#include <cstdarg>

#include "platform/ui/classlib.h"

LANGID SelectResourceLanguage(LANGID administratorLanguage);
int LoadLocalizedString(UINT id, LPSTR buffer, int size);

void CStringPrintfV(CString& result, LPCSTR format, va_list args);
void CStringPrintf(CString& result, LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
// The size the next formatting starts with.
int CStringPrintfBufferSize();
