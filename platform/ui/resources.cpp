// Module resources by type, id and language.
#include "platform/ui/resources.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/win32/codepage.h"
#include "platform/win32/errors.h"

namespace zel::ui {
namespace {

// Indexes the tables that modules register and answers lookups, walks and string loads from that
// index. Registration keeps the table descriptions, packs strings into blocks and sorts everything
// by type, name and language; a lookup then scans for one language or tries the thread's languages
// in turn. The map of modules is shared behind one mutex, while the UI language belongs to each
// thread and needs no lock. Nothing is found in a module before it is registered, and a resource
// handle points into the index, so it lasts only until that module is registered again or
// unregistered.
constexpr WORD kBitmap = 2, kDialog = 5, kString = 6, kGroupIcon = 14;
constexpr LANGID kDefaultUiLanguage = 0x0409;

// One entry of the index, and what an HRSRC points to. A dialog carries a pointer to its template
// and no bytes, a string block carries bytes and no template, and icons and bitmaps carry neither:
// they can only be found.
struct Resource {
  WORD type = 0;
  WORD name = 0;
  LANGID language = 0;
  std::string bytes;  // a string block's entries
  const DialogTemplate* dialog = nullptr;
};

struct Module {
  // Copying this copies spans only; the arrays stay with their owner.
  ModuleResources tables;
  std::deque<Resource> resources;  // sorted by type, name, language; stable addresses
};

// Not recursive, so code holding it must not call a function that takes it. FindModule, FindExact
// and FindInOrder expect it to be held already.
std::mutex g_lock;
std::map<HINSTANCE, Module> g_modules;
thread_local LANGID t_uiLanguage = kDefaultUiLanguage;

// Low byte first whatever the machine's own order: 0x0409 becomes 09 04. StringFromBlock puts the
// bytes together the same way.
void PutLe16(std::string* out, WORD v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}

std::u16string Widen(const char* text) {
  if (text == nullptr || *text == '\0') return {};
  int n = MultiByteToWideChar(1252, 0, text, -1, nullptr, 0);
  // With an input length of -1 the count includes the closing NUL: "Abc" gives 4, and the last
  // resize brings it back to 3. After a failed conversion the single character made here is
  // removed again, so the result is empty.
  std::u16string wide(static_cast<size_t>(n > 0 ? n : 1), u'\0');
  if (n > 0) MultiByteToWideChar(1252, 0, text, -1, wide.data(), n);
  wide.resize(wide.size() - 1);
  return wide;
}

// Blocks of 16 strings, as the platform keeps string tables.
void AddStringBlocks(Module& m) {
  std::map<std::pair<WORD, LANGID>, std::vector<std::u16string>> blocks;
  for (const auto& s : m.tables.strings) {
    // String 35 goes to block 35 / 16 + 1 = 3, slot 35 % 16 = 3. The resize gives a new block 16
    // empty strings and leaves one already begun as it is. When an id is repeated in one language,
    // the last text stays.
    auto& block = blocks[{static_cast<WORD>(s.id / 16 + 1), s.language}];
    block.resize(16);
    block[s.id % 16] = Widen(s.text);
  }
  for (const auto& [key, entries] : blocks) {
    Resource r;
    r.type = kString;
    r.name = key.first;
    r.language = key.second;
    // Unused slots are written too, as a bare zero length, because a reader reaches an entry only
    // by stepping over those before it.
    for (const auto& e : entries) {
      PutLe16(&r.bytes, static_cast<WORD>(e.size()));
      for (char16_t c : e) PutLe16(&r.bytes, c);
    }
    m.resources.push_back(std::move(r));
  }
}

// Rebuilds the list from m.tables, which the caller sets first. Icons and bitmaps are filed under
// language 0, so FindInOrder reaches them at its neutral step whatever language the thread has.
void Index(Module& m) {
  m.resources.clear();
  for (const auto& id : m.tables.bitmaps) m.resources.push_back(Resource{kBitmap, id, 0, {}, nullptr});
  for (const auto& t : m.tables.dialogs) m.resources.push_back(Resource{kDialog, t.id, t.language, {}, &t});
  AddStringBlocks(m);
  for (const auto& id : m.tables.icons) m.resources.push_back(Resource{kGroupIcon, id, 0, {}, nullptr});
  // The walks skip repeats by comparing neighbours, which works only while equal types and names
  // lie side by side. Being stable, the sort keeps full duplicates in table order, and FindExact
  // returns the first of them.
  std::stable_sort(m.resources.begin(), m.resources.end(), [](const Resource& a, const Resource& b) {
    if (a.type != b.type) return a.type < b.type;
    if (a.name != b.name) return a.name < b.name;
    return a.language < b.language;
  });
}

// Names are numbers here; a named resource is never found.
bool Number(LPCSTR p, WORD* n) {
  // A pointer value below 0x10000 is taken as a number, so null counts as number 0.
  if (!IS_INTRESOURCE(p)) return false;
  *n = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(p));
  return true;
}

const Resource* FindExact(const Module& m, WORD type, WORD name, LANGID language) {
  for (const auto& r : m.resources)
    if (r.type == type && r.name == name && r.language == language) return &r;
  return nullptr;
}

// The thread's order of languages.
const Resource* FindInOrder(const Module& m, WORD type, WORD name) {
  const LANGID ui = t_uiLanguage;
  // For UI language 0x0807 the tries are 0x0807, 0x0007, 0, 0x0009 and 0x0409. A value that comes
  // up twice only costs another scan.
  for (LANGID l : {ui, PRIMARYLANGID(ui), LANG_NEUTRAL, LANG_ENGLISH, static_cast<LANGID>(0x0409)})
    if (const Resource* r = FindExact(m, type, name, l)) return r;
  // None of those languages has it. The list is sorted, so this picks the entry with the lowest
  // language number.
  for (const auto& r : m.resources)
    if (r.type == type && r.name == name) return &r;
  return nullptr;
}

// The caller keeps g_lock while it uses the result, since another thread could otherwise erase the
// entry.
Module* FindModule(HINSTANCE module) {
  auto it = g_modules.find(module);
  return it == g_modules.end() ? nullptr : &it->second;
}

// The text of string `id` inside a locked block, in code page 1252.
bool StringFromBlock(const Resource& r, UINT id, std::string* text) {
  size_t at = 0;
  // Entries differ in length, so the earlier ones are stepped over one by one. For id 35 that is
  // three entries, and one holding "Abc" moves the position by 2 + 2 * 3 = 8 bytes.
  for (UINT i = 0; i < id % 16; ++i) {
    if (at + 2 > r.bytes.size()) return false;
    WORD len =
        static_cast<WORD>(static_cast<unsigned char>(r.bytes[at]) | static_cast<unsigned char>(r.bytes[at + 1]) << 8);
    at += 2 + 2 * static_cast<size_t>(len);
  }
  if (at + 2 > r.bytes.size()) return false;
  WORD len =
      static_cast<WORD>(static_cast<unsigned char>(r.bytes[at]) | static_cast<unsigned char>(r.bytes[at + 1]) << 8);
  // An unused slot and an empty text look the same in a block, so both count as not found.
  if (len == 0) return false;
  std::u16string wide;
  for (WORD i = 0; i < len; ++i) {
    size_t p = at + 2 + 2 * static_cast<size_t>(i);
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(r.bytes[p]) |
                                         static_cast<unsigned char>(r.bytes[p + 1]) << 8));
  }
  // The first call only measures. The length is passed explicitly, so no NUL is counted and
  // nothing needs trimming as it does in Widen.
  int n = WideCharToMultiByte(1252, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  text->assign(static_cast<size_t>(std::max(n, 0)), '\0');
  if (n > 0)
    WideCharToMultiByte(1252, 0, wide.data(), static_cast<int>(wide.size()), text->data(), n, nullptr, nullptr);
  return true;
}

}  // namespace

void RegisterModuleResources(HINSTANCE module, const ModuleResources& resources) {
  // Tables and index change under one lock, so another thread finds either the old set or the new
  // one, not a mixture.
  std::lock_guard lock(g_lock);
  Module& m = g_modules[module];
  m.tables = resources;
  Index(m);
}

void UnregisterModuleResources(HINSTANCE module) {
  std::lock_guard lock(g_lock);
  g_modules.erase(module);
}

// The result points into the owner's table and not into the index, so it stays usable after the
// lock is released, for as long as that table lives.
const DialogTemplate* FindDialogTemplate(HINSTANCE module, WORD id) {
  std::lock_guard lock(g_lock);
  Module* m = FindModule(module);
  const Resource* r = m ? FindInOrder(*m, kDialog, id) : nullptr;
  return r ? r->dialog : nullptr;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE module, WORD id, LANGID language) {
  std::lock_guard lock(g_lock);
  Module* m = FindModule(module);
  const Resource* r = m ? FindExact(*m, kDialog, id, language) : nullptr;
  return r ? r->dialog : nullptr;
}

bool ModuleHasResource(HINSTANCE module, ResourceType type, WORD id) {
  std::lock_guard lock(g_lock);
  Module* m = FindModule(module);
  if (m == nullptr) return false;
  WORD t = type == ResourceType::Dialog ? kDialog : type == ResourceType::Icon ? kGroupIcon : kBitmap;
  return FindInOrder(*m, t, id) != nullptr;
}

bool LoadStringInLanguage(HINSTANCE module, UINT id, LANGID language, std::string* text) {
  std::lock_guard lock(g_lock);
  Module* m = FindModule(module);
  const Resource* r = m ? FindExact(*m, kString, static_cast<WORD>(id / 16 + 1), language) : nullptr;
  return r != nullptr && StringFromBlock(*r, id, text);
}

}  // namespace zel::ui

using namespace zel::ui;

namespace {
// One lookup for both finders: exactly in a language, or in the thread's order.
HRSRC Find(HMODULE module, LPCSTR type, LPCSTR name, const LANGID* language) {
  // A null language asks for the thread's order. An unregistered module, or a type or name that is
  // not a number, gives ERROR_RESOURCE_DATA_NOT_FOUND; a plain miss gives an error that depends on
  // the kind of search.
  WORD t = 0, n = 0;
  std::lock_guard lock(g_lock);
  Module* m = FindModule(module);
  if (m == nullptr || !Number(type, &t) || !Number(name, &n)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const Resource* r = language ? FindExact(*m, t, n, *language) : FindInOrder(*m, t, n);
  if (r == nullptr) SetLastError(language ? ERROR_RESOURCE_LANG_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
  return const_cast<Resource*>(r);
}
}  // namespace

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  return Find(module, type, name, &language);
}

// Name and type arrive in the opposite order from FindResourceExA and are swapped on the way to
// Find.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) { return Find(module, type, name, nullptr); }

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

LPVOID LockResource(HGLOBAL loaded) {
  if (loaded == nullptr) return nullptr;
  auto* r = static_cast<Resource*>(loaded);
  // The const is dropped only to fit the return type. A template may lie in read-only storage, so
  // nothing may be written through this pointer.
  if (r->dialog != nullptr) return const_cast<DialogTemplate*>(r->dialog);
  return r->bytes.data();
}

// Icons and bitmaps hold no bytes, so their size is 0. A dialog counts as the struct alone,
// without the items and texts it refers to.
DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (resource == nullptr) return 0;
  auto* r = static_cast<Resource*>(resource);
  return r->dialog != nullptr ? static_cast<DWORD>(sizeof(DialogTemplate)) : static_cast<DWORD>(r->bytes.size());
}

namespace {
// A copy of the module's index, so that callbacks may call back in.
std::vector<Resource> Snapshot(HMODULE module, bool* found) {
  std::lock_guard lock(g_lock);
  Module* m = FindModule(module);
  *found = m != nullptr;
  // The walks need only the three keys, so bytes and templates are left out. A callback that
  // registers or removes resources does not change the walk under way.
  std::vector<Resource> out;
  if (m)
    for (const auto& r : m->resources) out.push_back(Resource{r.type, r.name, r.language, {}, nullptr});
  return out;
}
LPSTR Int(WORD n) { return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(n)); }
}  // namespace

BOOL EnumResourceTypesA(HMODULE module, ENUMRESTYPEPROCA proc, LONG_PTR param) {
  bool found = false;
  auto all = Snapshot(module, &found);
  if (!found || proc == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  for (size_t i = 0; i < all.size(); ++i) {
    // Types 5, 5, 6, 14 in the list lead to calls for 5, 6 and 14. A registered module without
    // resources makes no call and answers TRUE.
    if (i > 0 && all[i].type == all[i - 1].type) continue;
    if (!proc(module, Int(all[i].type), param)) return FALSE;
  }
  return TRUE;
}

BOOL EnumResourceNamesA(HMODULE module, LPCSTR type, ENUMRESNAMEPROCA proc, LONG_PTR param) {
  bool found = false;
  auto all = Snapshot(module, &found);
  WORD t = 0;
  if (!found || proc == nullptr || !Number(type, &t)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  bool any = false;
  for (size_t i = 0; i < all.size(); ++i) {
    // A name held in several languages is reported once, at its first entry.
    if (all[i].type != t || (i > 0 && all[i - 1].type == t && all[i - 1].name == all[i].name)) continue;
    any = true;
    if (!proc(module, type, Int(all[i].name), param)) return FALSE;
  }
  // A callback that stops the walk has returned above, so this error means that the type has no
  // names at all.
  if (!any) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return any ? TRUE : FALSE;
}

BOOL EnumResourceLanguagesA(HMODULE module, LPCSTR type, LPCSTR name, ENUMRESLANGPROCA proc, LONG_PTR param) {
  bool found = false;
  auto all = Snapshot(module, &found);
  WORD t = 0, n = 0;
  if (!found || proc == nullptr || !Number(type, &t) || !Number(name, &n)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return FALSE;
  }
  bool any = false;
  for (const auto& r : all) {
    if (r.type != t || r.name != n) continue;
    any = true;
    if (!proc(module, type, name, r.language, param)) return FALSE;
  }
  if (!any) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return any ? TRUE : FALSE;
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  *buffer = '\0';
  std::string text;
  {
    std::lock_guard lock(g_lock);
    Module* m = FindModule(module);
    // The language is settled for the whole block: a string missing from the block found here is
    // not looked for in a further language.
    const Resource* r = m ? FindInOrder(*m, kString, static_cast<WORD>(id / 16 + 1)) : nullptr;
    if (r == nullptr || !StringFromBlock(*r, id, &text)) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return 0;
    }
  }
  // One byte is kept for the NUL. With size 4, "Cancel" becomes "Can" and the answer is 3, the
  // characters copied and not the full length.
  size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

LANGID GetThreadUILanguage() { return t_uiLanguage; }

LANGID SetThreadUILanguage(LANGID language) {
  // Setting 0 brings back the default instead of choosing neutral. The answer is the language now
  // in force, not the former one.
  t_uiLanguage = language == 0 ? kDefaultUiLanguage : language;
  return t_uiLanguage;
}
