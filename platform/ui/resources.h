// The resources of a library or program: dialog templates, string tables,
// icons and bitmaps, each by id and language, described in code and
// registered by their owner (a library at attach, a program at start).
//
//   RegisterModuleResources / UnregisterModuleResources
//   FindDialogTemplate          by id, exactly in one language or in the
//                               thread's order of languages
//   ModuleHasResource           an icon, bitmap or dialog by id
//   FindResourceExA / FindResourceA / LoadResource / LockResource /
//   SizeofResource              the platform's resource calls. A string
//                               table block (RT_STRING, name id / 16 + 1)
//                               locks to its 16 entries, each a 16-bit
//                               length and that many UTF-16 characters; a
//                               dialog locks to its DialogTemplate
//   EnumResourceTypesA / EnumResourceNamesA / EnumResourceLanguagesA
//                               every resource, type by type (in type
//                               number order), name by name
//   LoadStringA                 a string in the thread's order of
//                               languages, in code page 1252
//   GetThreadUILanguage / SetThreadUILanguage
//                               0x0409 until a thread sets another
//
// The thread's order of languages: its UI language, that language's
// primary language, neutral (0), English (9), then the first registered.
#pragma once

#include <span>
#include <string>

#include "platform/ui/window.h"

using LANGID = WORD;
using HRSRC = void*;
using HGLOBAL = void*;

#define MAKELANGID(p, s) (static_cast<LANGID>((static_cast<WORD>(s) << 10) | static_cast<WORD>(p)))
#define PRIMARYLANGID(l) (static_cast<WORD>(static_cast<WORD>(l) & 0x3FF))
#define IS_INTRESOURCE(p) (reinterpret_cast<ULONG_PTR>(p) >> 16 == 0)

constexpr LANGID LANG_NEUTRAL = 0x00;
constexpr LANGID LANG_GERMAN = 0x07;
constexpr LANGID LANG_ENGLISH = 0x09;
constexpr LANGID LANG_FRENCH = 0x0C;

#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;

namespace zel::ui {

struct DialogTemplate;

// One string of a string table; the text in code page 1252.
struct StringTableEntry {
  LANGID language;
  UINT id;
  const char* text;
};

struct ModuleResources {
  std::span<const DialogTemplate> dialogs = {};
  std::span<const WORD> icons = {};
  std::span<const WORD> bitmaps = {};
  std::span<const StringTableEntry> strings = {};
};

enum class ResourceType { Dialog, Icon, Bitmap };

// The tables must outlive the registration; registering again replaces.
void RegisterModuleResources(HINSTANCE module, const ModuleResources& resources);
void UnregisterModuleResources(HINSTANCE module);

// By id in the thread's order of languages.
const DialogTemplate* FindDialogTemplate(HINSTANCE module, WORD id);
// By id in exactly that language.
const DialogTemplate* FindDialogTemplate(HINSTANCE module, WORD id, LANGID language);
bool ModuleHasResource(HINSTANCE module, ResourceType type, WORD id);

// A string in exactly that language; false when the module has none.
bool LoadStringInLanguage(HINSTANCE module, UINT id, LANGID language, std::string* text);

}  // namespace zel::ui

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC resource);

using ENUMRESTYPEPROCA = BOOL (*)(HMODULE, LPSTR, LONG_PTR);
using ENUMRESNAMEPROCA = BOOL (*)(HMODULE, LPCSTR, LPSTR, LONG_PTR);
using ENUMRESLANGPROCA = BOOL (*)(HMODULE, LPCSTR, LPCSTR, WORD, LONG_PTR);
// A callback answering FALSE stops the walk; the call then answers FALSE.
BOOL EnumResourceTypesA(HMODULE module, ENUMRESTYPEPROCA proc, LONG_PTR param);
BOOL EnumResourceNamesA(HMODULE module, LPCSTR type, ENUMRESNAMEPROCA proc, LONG_PTR param);
BOOL EnumResourceLanguagesA(HMODULE module, LPCSTR type, LPCSTR name, ENUMRESLANGPROCA proc, LONG_PTR param);

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size);
LANGID GetThreadUILanguage();
LANGID SetThreadUILanguage(LANGID language);
