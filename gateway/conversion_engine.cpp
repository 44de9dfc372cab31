/*
 * Reads the registered converters into one process-wide list and offers each item to the matching
 * ones until one reports it converted. Loading goes library by library: the DLL is loaded, each
 * entry-point subkey is checked, and every class pattern of a good entry becomes a node that
 * shares the entry. Conversion filters the nodes by class and point, gets the function vector from
 * the DLL, queries it and then converts; a refusal moves on to the next node, an error ends the
 * walk. No lock guards the shared list, so loading must end before threads convert, and
 * conversions before the engine is destroyed.
 */
#include "gateway/conversion_engine.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway/event_log.h"
#include "platform/win32/errors.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"

using namespace zel::gateway;

namespace {

constexpr char16_t kRegistrationKey[] = u"SOFTWARE\\Classes\\MAPI Conversions";
constexpr DWORD kMaxKeyName = 100;  // names of up to 99 characters

struct ConverterEntry {
  std::u16string library;
  std::string entryPoint;  // ANSI, for GetProcAddress
  std::u16string point;
  // An absent value and an empty one stay distinct: the converter gets a null pointer for the
  // first and an empty string for the second.
  std::optional<std::u16string> options;
};

struct ClassNode {
  std::u16string pattern;
  std::shared_ptr<ConverterEntry> entry;  // one reference per node
};

struct LoadedDll {
  std::u16string name;
  HMODULE module;
};

// Process-wide: built on the main thread before any pool thread runs, then
// only read.
struct Registry {
  std::vector<LoadedDll> dlls;
  std::vector<ClassNode> classes;  // longest pattern first
  // Stays open after loading, even a failed one, until DestroyConversionEngine closes it.
  HKEY key = nullptr;
};
Registry& State() {
  static Registry state;
  return state;
}

// Folds only a to z; other letters, accented ones included, compare by exact code.
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

std::u16string UpperCopy(std::u16string_view s) {
  std::u16string out(s);
  std::transform(out.begin(), out.end(), out.begin(), Upper);
  return out;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) { return UpperCopy(a) == UpperCopy(b); }

// Each unit outside ASCII becomes '?', so a surrogate pair gives two.
std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::u16string HexResult(HRESULT hr) {
  char text[16];
  // The cast through ULONG stops sign extension where unsigned long has 64 bits: 0x80004005 prints
  // as 80004005, not with eight leading f digits.
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(static_cast<ULONG>(hr)));
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

void ReportBadEntry(bool* badEntry, std::u16string_view library, std::u16string_view entry, std::u16string_view classes,
                    std::u16string_view options, std::u16string_view point) {
  // A view need not end in a NUL, so each is copied to get a C string for the log call.
  std::u16string a(library), b(entry), c(classes), d(options), e(point);
  LogEvent(kEventBadRegistration, 5, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str(), 0);
  *badEntry = true;
}

// A registry value: its type and bytes; ERROR_FILE_NOT_FOUND when absent.
LONG HrQueryRegValueW(HKEY key, const char16_t* name, DWORD* type, std::u16string* text) {
  DWORD size = 0;
  LONG rc = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  // The size is in bytes. The second query still passes the size from the first, so a value that
  // has grown in between fails instead of being cut short.
  std::vector<BYTE> data(size + 4, 0);
  rc = RegQueryValueExW(key, name, nullptr, type, data.data(), &size);
  if (rc != ERROR_SUCCESS) return rc;
  // Keeps the stored NULs, which the caller needs to split a multi-string; an odd last byte is
  // dropped.
  text->assign(reinterpret_cast<const char16_t*>(data.data()), size / 2);
  return ERROR_SUCCESS;
}

// Keeps the list in falling order of pattern length, so that HrConvert tries the more specific
// pattern first: IPM.Note.Fax before IPM.Note.
void InsertByLength(ClassNode node) {
  auto& classes = State().classes;
  // In front of the first node whose pattern is not longer: among equal
  // lengths the node read later comes first.
  auto at = std::find_if(classes.begin(), classes.end(),
                         [&](const ClassNode& n) { return n.pattern.size() <= node.pattern.size(); });
  classes.insert(at, std::move(node));
}

// Has three outcomes: S_OK, ZEL_E_END for a malformed entry that has been logged and left out, and
// another error when the registry itself fails, which ends the load.
HRESULT HrReadConversionEntry(HKEY key, const std::u16string& library, const std::u16string& entryName,
                              bool* badEntry) {
  DWORD classesType = 0, pointType = 0, optionsType = 0;
  std::u16string classes, point, options;
  LONG classesRc = HrQueryRegValueW(key, u"Classes", &classesType, &classes);
  LONG pointRc = HrQueryRegValueW(key, u"Point", &pointType, &point);
  LONG optionsRc = HrQueryRegValueW(key, u"Options", &optionsType, &options);
  // An absent value is no registry failure; the check further down decides whether it was
  // required.
  for (LONG rc : {classesRc, pointRc, optionsRc})
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));

  // Values as stored: strings end at their NUL; a multi-string is a list.
  auto firstString = [](const std::u16string& s) { return s.substr(0, s.find(u'\0')); };
  std::vector<std::u16string> patterns;
  // "IPM.Note\0IPM.Fax\0\0" gives patterns at 0 and 9, then finds an empty string at 17 and stops.
  // A list without its last NUL ends with the data.
  for (size_t at = 0; at < classes.size();) {
    size_t end = classes.find(u'\0', at);
    if (end == std::u16string::npos) end = classes.size();
    if (end == at) break;  // the empty string ends the list
    patterns.push_back(classes.substr(at, end - at));
    at = end + 1;
  }
  std::u16string pointText = firstString(point), optionsText = firstString(options);
  // Options may be missing, but if present it must be a REG_SZ like Point.
  bool ok = classesRc == ERROR_SUCCESS && classesType == REG_MULTI_SZ && pointRc == ERROR_SUCCESS &&
            pointType == REG_SZ && (optionsRc != ERROR_SUCCESS || optionsType == REG_SZ) && !patterns.empty() &&
            !pointText.empty();
  if (!ok) {
    ReportBadEntry(badEntry, library, entryName, patterns.empty() ? u"" : patterns.front(),
                   optionsRc == ERROR_SUCCESS ? optionsText : u"", pointText);
    return ZEL_E_END;
  }

  auto entry = std::make_shared<ConverterEntry>();
  entry->library = library;
  entry->entryPoint = Narrow(entryName);
  entry->point = pointText;
  if (optionsRc == ERROR_SUCCESS) entry->options = optionsText;
  for (auto& pattern : patterns) InsertByLength(ClassNode{pattern, entry});
  return S_OK;
}

HRESULT HrLoadConversionDll(const std::u16string& name) {
  auto& dlls = State().dlls;
  // A library is held once however its name is cased, so each LoadLibraryW is matched by one
  // FreeLibrary at the end.
  for (const auto& dll : dlls)
    if (EqualNoCase(dll.name, name)) return S_OK;
  if (dlls.size() >= kMaxConversionDlls) return E_FAIL;
  HMODULE module = LoadLibraryW(name.c_str());
  if (module == nullptr) return E_FAIL;
  dlls.push_back({name, module});
  return S_OK;
}

HRESULT HrEnumConversionKeys(HKEY root, bool* badEntry) {
  *badEntry = false;
  DWORD libraries = 0;
  for (DWORD i = 0;; ++i) {
    char16_t name[kMaxKeyName];
    // The call overwrites length with the name's length, so it is set back to the full buffer size
    // on each pass. A longer name makes the call fail, and with it the load.
    DWORD length = kMaxKeyName;
    LONG rc = RegEnumKeyExW(root, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return E_FAIL;
    ++libraries;
    std::u16string library(name, length);
    HKEY libraryKey = nullptr;
    if (RegOpenKeyExW(root, library.c_str(), 0, KEY_READ, &libraryKey) != ERROR_SUCCESS) return E_FAIL;
    HRESULT hr = HrLoadConversionDll(library);
    DWORD entries = 0;
    // If the library did not load, the loop is skipped, but control still reaches the RegCloseKey
    // below.
    for (DWORD j = 0; SUCCEEDED(hr); ++j) {
      char16_t entryName[kMaxKeyName];
      DWORD entryLength = kMaxKeyName;
      rc = RegEnumKeyExW(libraryKey, j, entryName, &entryLength, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) {
        hr = E_FAIL;
        break;
      }
      ++entries;
      std::u16string entry(entryName, entryLength);
      HKEY entryKey = nullptr;
      if (RegOpenKeyExW(libraryKey, entry.c_str(), 0, KEY_READ, &entryKey) != ERROR_SUCCESS) {
        hr = E_FAIL;
        break;
      }
      HRESULT read = HrReadConversionEntry(entryKey, library, entry, badEntry);
      RegCloseKey(entryKey);
      // A malformed entry does not stop the walk, so one start logs all of them.
      if (FAILED(read) && read != ZEL_E_END) hr = read;
    }
    // A library without entry points counts as a bad registration, as does an empty root key
    // below.
    if (SUCCEEDED(hr) && entries == 0) ReportBadEntry(badEntry, library, u"", u"", u"", u"");
    RegCloseKey(libraryKey);
    if (FAILED(hr)) return hr;
  }
  if (libraries == 0) ReportBadEntry(badEntry, u"", u"", u"", u"", u"");
  return S_OK;
}

}  // namespace

// Holds only the flag; the registrations themselves are in State(), shared by the whole process.
struct ConversionEngine {
  bool badEntry = false;
};

struct ConversionRequest {
  HANDLE eventSource = nullptr;
  bool accepted = false;
  bool badEntry = false;
};

HRESULT HrLoadConversionRegistry(bool* badEntry) {
  auto& state = State();
  // Any node in the list counts as loaded, and *badEntry is then left as the caller set it.
  if (!state.classes.empty()) return S_OK;
  if (state.key == nullptr &&
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRegistrationKey, 0, KEY_READ, &state.key) != ERROR_SUCCESS) {
    state.key = nullptr;
    return E_FAIL;
  }
  HRESULT hr = HrEnumConversionKeys(state.key, badEntry);
  if (FAILED(hr)) return hr;
  // One bad entry makes the result a failure although the good entries are already in the list.
  return *badEntry ? ZEL_E_END : S_OK;
}

HRESULT HrCreateConversionEngine(ConversionEngine** engine) {
  *engine = nullptr;
  std::unique_ptr<ConversionEngine> made(new (std::nothrow) ConversionEngine);
  if (!made) return E_OUTOFMEMORY;
  // The engine is handed out even when loading fails, so the caller must still destroy it to
  // release the key and the libraries loaded so far.
  HRESULT hr = HrLoadConversionRegistry(&made->badEntry);
  *engine = made.release();
  return hr;
}

// Clears the process-wide state whichever engine is passed, null included. Function vectors
// obtained earlier point into the unloaded libraries and must not be used afterwards.
void DestroyConversionEngine(ConversionEngine* engine) {
  auto& state = State();
  state.classes.clear();
  if (state.key != nullptr) RegCloseKey(state.key);
  state.key = nullptr;
  for (const auto& dll : state.dlls) FreeLibrary(dll.module);
  state.dlls.clear();
  delete engine;
}

HRESULT HrNewConversion(HANDLE eventSource, ConversionRequest** request) {
  *request = nullptr;
  std::unique_ptr<ConversionRequest> made(new (std::nothrow) ConversionRequest);
  if (!made) return E_FAIL;
  made->eventSource = eventSource;
  if (State().classes.empty()) {
    HRESULT hr = HrLoadConversionRegistry(&made->badEntry);
    // On failure the caller's pointer stays null and the request is freed here.
    if (FAILED(hr)) return hr;
  }
  *request = made.release();
  return S_OK;
}

ULONG FreeConversion(ConversionRequest* request) {
  delete request;
  return 0;
}

bool HrMatchClassPattern(LPCWSTR pattern, LPCWSTR messageClass) {
  if (pattern == nullptr) return true;
  if (messageClass == nullptr) return false;
  // The match is not anchored: the pattern IPM.Note also takes REPORT.IPM.Note.NDR.
  return UpperCopy(messageClass).find(UpperCopy(pattern)) != std::u16string::npos;
}

namespace {

HMODULE HrFindConversionDll(const std::u16string& name) {
  for (const auto& dll : State().dlls)
    if (EqualNoCase(dll.name, name)) return dll.module;
  return nullptr;
}

}  // namespace

HRESULT HrConvert(ConversionRequest* request, const ConversionEnvironment* environment, LPWSTR messageClass,
                  LPVOID source, LPVOID destination, ULONG* status) {
  request->accepted = false;
  *status = kNoConverter;
  // A missing point becomes an empty string, which matches no node, because loading rejects
  // entries with an empty Point.
  const std::u16string point = environment != nullptr && environment->lpszPoint ? environment->lpszPoint : u"";
  const std::u16string cls = messageClass != nullptr ? messageClass : u"";
  bool found = false;
  std::u16string lastLibrary;
  for (const auto& node : State().classes) {
    if (!HrMatchClassPattern(node.pattern.c_str(), messageClass) || !EqualNoCase(node.entry->point, point)) continue;
    found = true;
    lastLibrary = node.entry->library;
    *status = kNotHandled;
    const ConverterEntry& entry = *node.entry;
    HMODULE module = HrFindConversionDll(entry.library);
    auto getVector =
        module ? reinterpret_cast<PFNGETTRIVIALVECTOR>(GetProcAddress(module, entry.entryPoint.c_str())) : nullptr;
    const ConversionVector* vector = nullptr;
    HRESULT hr = getVector ? getVector(1, &vector) : E_FAIL;
    // An entry without a usable vector ends the walk; later nodes are not tried.
    if (FAILED(hr) || vector == nullptr) {
      *status = kNoVector;
      return FAILED(hr) ? hr : E_FAIL;
    }
    LPCWSTR options = entry.options ? entry.options->c_str() : nullptr;
    BOOL canConvert = FALSE;
    hr = vector->pfnQueryCapability(options, messageClass, source, environment, &canConvert);
    if (FAILED(hr)) {
      std::u16string code = HexResult(hr);
      LogEvent(kEventQueryFailed, 4, entry.library.c_str(), point.c_str(), cls.c_str(), code.c_str(), 0);
      return hr;
    }
    if (!canConvert) continue;
    request->accepted = true;
    hr = vector->pfnConvert(options, messageClass, source, destination, environment, status);
    if (FAILED(hr)) {
      *status = kConversionFailed;
      std::u16string code = HexResult(hr);
      LogEvent(kEventConvertFailed, 4, entry.library.c_str(), point.c_str(), cls.c_str(), code.c_str(), 0);
      return hr;
    }
    // S_OK with another status means not converted, so the next matching node gets the same source
    // and destination. An entry with two matching patterns, such as IPM and IPM.Note, can be asked
    // twice.
    if (*status == kConverted) return S_OK;
  }
  // All paths to here return S_OK with kNoConverter, so callers must check the status too. If a
  // converter accepted the item but did not convert it, nothing is logged here.
  if (!found) {
    LogEvent(kEventNoRegistration, 2, point.c_str(), cls.c_str(), 0);
  } else if (!request->accepted) {
    std::u16string code = HexResult(ZEL_E_END);
    LogEvent(kEventNotAccepted, 4, lastLibrary.c_str(), point.c_str(), cls.c_str(), code.c_str(), 0);
  }
  *status = kNoConverter;
  return S_OK;
}
