// Steps the dialog procedures of ZEL3EUIS share: the event name of a button,
// centring, symbol reads into the procedures' 2,048-byte buffer, the write
// that ends the conversation when the symbol table refuses it, the event,
// help and reactivate answers, and the pixel width of a list item.
#pragma once

#include <string>

#include "platform/setupkit/symbols.h"
#include "platform/ui/dialog.h"

namespace zel::setup {

constexpr CB kSymbolBuffer = 2048;

// "OK", "CANCEL", "CONTINUE", "BACK", "EXIT", "WINHELP", "REMOVE" or "NULL".
const char* DialogEventName(int id);

// Places the dialog at the given fractions of its parent's (or the
// desktop's) free room and moves it to the top; its size stays.
void CenterDialog(HWND dialog, double horizontal, double vertical);

// A symbol's value, at most 2,047 characters.
std::string ReadSymbol(const char* symbol);

// Writes a symbol; when the table refuses, destroys the setup frame (the
// dialog's parent) and answers false: the procedure then returns TRUE.
bool WriteSymbol(HWND dialog, const char* symbol, const std::string& value);

// "DLGEVENT" := the button's event name, then the script goes on; FALSE.
INT_PTR AnswerEvent(HWND dialog, int id);
// WinHelp on the setup help file with "HelpKey"; TRUE.
INT_PTR AnswerHelp(HWND dialog);
// "DLGEVENT" := "REACTIVATE", then the script goes on; TRUE.
INT_PTR AnswerReactivate(HWND dialog);

// The item's width in the list's font plus one average character.
int ListTextWidth(HWND list, const std::string& text);

// A control's text, at most size - 1 characters.
std::string ControlText(HWND dialog, int id, int size = static_cast<int>(kSymbolBuffer));

}  // namespace zel::setup
