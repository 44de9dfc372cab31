// The symbol table of the setup toolkit, with lists kept as text.
#include "platform/setupkit/symbols.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win32/errors.h"

namespace zel::setupkit {
namespace {

// Keeps named text values in one process-wide map and treats a value as a list by parsing and
// rewriting its text. A list change runs the text through ParseList, edits the vector and stores
// what FormatList makes of it, so no list exists apart from its text. The public calls check the
// name first and then hold g_lock for the whole lookup or change. The helpers do not lock, and
// g_lock is not recursive, so code that holds it must not call one of the locking functions.
std::mutex g_lock;
std::map<std::string, std::string> g_symbols;
std::string g_failing;

bool Name(LPCSTR symbol) { return symbol != nullptr && *symbol != '\0'; }

std::vector<std::string> ParseList(const std::string& text) {
  if (text.empty()) return {};
  // Text without the braces is returned whole as a single item, so plain is a list of one.
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return {text};
  std::vector<std::string> items;
  size_t i = 1;
  const size_t end = text.size() - 1;
  while (i < end) {
    if (text[i] != '"') return {text};  // not our form: one item
    std::string item;
    ++i;
    for (;;) {
      if (i >= end) return {text};
      if (text[i] == '"') {
        // Two quotes in a row stand for one quote inside the item; a single one closes it. In
        // {"a""b"} the pair yields a"b, and the last quote ends the item because no further quote
        // follows before the brace.
        if (i + 1 < end && text[i + 1] == '"') {
          item += '"';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      item += text[i++];
    }
    items.push_back(std::move(item));
    if (i < end && text[i] != ',') return {text};
    if (i < end) ++i;
  }
  return items;
}

std::string FormatList(const std::vector<std::string>& items) {
  // An empty list becomes the empty text, while a list of one empty item becomes {""}, so the two
  // stay distinct when parsed again.
  if (items.empty()) return {};
  std::string out = "{";
  for (size_t n = 0; n < items.size(); ++n) {
    if (n) out += ',';
    out += '"';
    for (char c : items[n]) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

CB CopyOut(const std::string& value, LPSTR buffer, CB size) {
  // A size of 0 must not reach size - 1, which would wrap to a huge unsigned count.
  if (buffer != nullptr && size > 0) {
    size_t n = std::min<size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
  }
  // The full length is returned even after a cut, so a caller sees truncation when the result is
  // not below size.
  return static_cast<CB>(value.size());
}

bool Writable(const std::string& symbol) { return g_failing.empty() || g_failing != symbol; }

}  // namespace

void ResetSymbols() {
  std::lock_guard lock(g_lock);
  g_symbols.clear();
}

void FailSymbolWrites(const std::string& symbol) {
  std::lock_guard lock(g_lock);
  g_failing = symbol;
}

std::string SymbolValue(const std::string& symbol) {
  std::lock_guard lock(g_lock);
  auto it = g_symbols.find(symbol);
  return it == g_symbols.end() ? std::string{} : it->second;
}

bool SymbolExists(const std::string& symbol) {
  std::lock_guard lock(g_lock);
  return g_symbols.count(symbol) != 0;
}

}  // namespace zel::setupkit

using namespace zel::setupkit;

BOOL FSetSymbolValue(LPCSTR symbol, LPCSTR value) {
  if (!Name(symbol)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(g_lock);
  if (!Writable(symbol)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // A null value is stored as empty text; the symbol still exists afterwards, unlike after
  // FRemoveSymbol.
  g_symbols[symbol] = value ? value : "";
  return TRUE;
}

CB CbGetSymbolValue(LPCSTR symbol, LPSTR buffer, CB size) {
  if (!Name(symbol)) {
    if (buffer && size) *buffer = '\0';
    return 0;
  }
  std::lock_guard lock(g_lock);
  auto it = g_symbols.find(symbol);
  return CopyOut(it == g_symbols.end() ? std::string{} : it->second, buffer, size);
}

BOOL FRemoveSymbol(LPCSTR symbol) {
  if (!Name(symbol)) return FALSE;
  std::lock_guard lock(g_lock);
  g_symbols.erase(symbol);
  return TRUE;
}

BOOL FAddListItem(LPCSTR symbol, LPCSTR item) {
  if (!Name(symbol) || item == nullptr) return FALSE;
  std::lock_guard lock(g_lock);
  if (!Writable(symbol)) return FALSE;
  auto items = ParseList(g_symbols[symbol]);
  // A plain value counts as the first item: adding x to plain stores {"plain","x"}.
  items.emplace_back(item);
  g_symbols[symbol] = FormatList(items);
  return TRUE;
}

USHORT UsGetListLength(LPCSTR symbol) {
  if (!Name(symbol)) return 0;
  std::lock_guard lock(g_lock);
  auto it = g_symbols.find(symbol);
  return it == g_symbols.end() ? 0 : static_cast<USHORT>(ParseList(it->second).size());
}

CB CbGetListItem(LPCSTR symbol, USHORT n, LPSTR buffer, CB size) {
  std::string item;
  // Item 0 and numbers past the end leave item empty, so the caller gets length 0, the same answer
  // as for an item that is empty.
  if (Name(symbol) && n > 0) {
    std::lock_guard lock(g_lock);
    auto it = g_symbols.find(symbol);
    if (it != g_symbols.end()) {
      auto items = ParseList(it->second);
      if (n <= items.size()) item = items[n - 1];
    }
  }
  return CopyOut(item, buffer, size);
}

BOOL FReplaceListItem(LPCSTR symbol, USHORT n, LPCSTR item) {
  if (!Name(symbol) || item == nullptr || n == 0) return FALSE;
  std::lock_guard lock(g_lock);
  if (!Writable(symbol)) return FALSE;
  auto items = ParseList(g_symbols[symbol]);
  if (n > items.size()) return FALSE;
  items[n - 1] = item;
  g_symbols[symbol] = FormatList(items);
  return TRUE;
}
