// Trace addresses of the text message file's trace groups.
//
//   external: "/P=" PRMD "/A=" ADMD "/C=" country "/;" action
//   internal: "/M=" MTA "/P=" PRMD "/A=" ADMD "/C=" country "/;" action
//
// The value is empty when all its name fields are empty. The action is a
// trace action name ("Expanded", "Redirected", "Relayed", "Rerouted").
// Trace-info blocks hold PRMD and ADMD in 16 characters, the country in 3
// and the MTA in 32; the parsers accept one character more of each, which
// the block builders cut off.
#pragma once

#include "platform/win32/types.h"

namespace zel::msgfile {
inline constexpr unsigned kPrmdRead = 17;
inline constexpr unsigned kAdmdRead = 17;
inline constexpr unsigned kCountryRead = 4;
inline constexpr unsigned kMtaRead = 33;
}  // namespace zel::msgfile

// Each formats into a new MAPI buffer of at least 81 bytes, larger when the
// fields need it, so that no trace address is ever cut short.
HRESULT HrFormatExternalTraceAddress(LONG action, const char* country, const char* admd, const char* prmd, LPSTR* text);
HRESULT HrFormatInternalTraceAddress(LONG action, const char* country, const char* admd, const char* prmd,
                                     const char* mta, LPSTR* text);

// The parsers start every output empty and the action 0; empty text gives
// exactly that and S_OK; a text of any other form gives E_FAIL.
HRESULT HrParseExternalTraceAddress(const char* text, LONG* action, char (&country)[zel::msgfile::kCountryRead + 1],
                                    char (&admd)[zel::msgfile::kAdmdRead + 1],
                                    char (&prmd)[zel::msgfile::kPrmdRead + 1]);
HRESULT HrParseInternalTraceAddress(const char* text, LONG* action, char (&country)[zel::msgfile::kCountryRead + 1],
                                    char (&admd)[zel::msgfile::kAdmdRead + 1],
                                    char (&prmd)[zel::msgfile::kPrmdRead + 1], char (&mta)[zel::msgfile::kMtaRead + 1]);

// Copies characters of text into buffer (count + 1 bytes) until the
// delimiter or until count characters are copied, and ends the copy with a
// NUL. When the text ends before either, the buffer is emptied: E_FAIL.
HRESULT HrCopyUntilChar(const char* text, char delimiter, ULONG count, char* buffer);
