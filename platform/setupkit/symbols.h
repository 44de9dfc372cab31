// The setup toolkit's symbol table: named text values through which a setup
// script and its dialogs exchange everything, and lists kept in them.
//
//   FSetSymbolValue     sets (or, with an empty value, empties) a symbol;
//                       an empty or missing name fails
//   CbGetSymbolValue    the value's length; copies at most size - 1
//                       characters and the NUL; a missing symbol is empty
//   FRemoveSymbol       forgets a symbol
//   FAddListItem        appends an item to the list kept in a symbol
//   UsGetListLength     the number of items; CbGetListItem reads item n
//   FReplaceListItem    replaces item n (from 1)
//
// A list is kept as its text, {"item","item"} with quotes doubled inside an
// item, so that reading it as a value gives that text; a value that is not in
// that form is a list of one item, the empty value a list of none. Symbol
// names are compared exactly.
#pragma once

#include <string>

#include "platform/win32/types.h"

using CB = UINT;

BOOL FSetSymbolValue(LPCSTR symbol, LPCSTR value);
CB CbGetSymbolValue(LPCSTR symbol, LPSTR buffer, CB size);
BOOL FRemoveSymbol(LPCSTR symbol);
BOOL FAddListItem(LPCSTR symbol, LPCSTR item);
USHORT UsGetListLength(LPCSTR symbol);
CB CbGetListItem(LPCSTR symbol, USHORT n, LPSTR buffer, CB size);
BOOL FReplaceListItem(LPCSTR symbol, USHORT n, LPCSTR item);

namespace zel::setupkit {

// Empties the table (a new setup run).
void ResetSymbols();
// Makes every write of this symbol fail until called with an empty name.
void FailSymbolWrites(const std::string& symbol);
// Reads a value whole (tests and the toolkit itself).
std::string SymbolValue(const std::string& symbol);
bool SymbolExists(const std::string& symbol);

}  // namespace zel::setupkit
