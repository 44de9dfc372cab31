// zelreg: lists, reads, writes and deletes registry keys and values of the
// machine, the stand-in for the platform's registry editor.
//
//   zelreg list KEY                    values, then subkeys, of KEY
//   zelreg get KEY NAME                the data of one value
//   zelreg set KEY NAME TYPE [DATA...] writes a value, creating KEY
//   zelreg delete KEY [NAME]           deletes a value, or KEY with its subkeys
//
// KEY starts with a root (HKLM, HKCU, HKCR, HKU or their long names), e.g.
// "HKLM\SYSTEM\CurrentControlSet\Services\ZEL Gateway Service". NAME "" is
// the key's default value. TYPE is REG_SZ, REG_EXPAND_SZ (DATA: the text),
// REG_MULTI_SZ (each DATA one string), REG_DWORD, REG_QWORD (a number,
// decimal or 0x hex), REG_BINARY or REG_NONE (hex digits). Arguments and
// output are UTF-8.
//
// Data is shown as text for strings (a multi-string joined by "\0" in a
// listing, one string per line from get), 0x hex for numbers, and hex
// digits for the rest. Exit code 0 on success, 1 when a registry call
// fails (the Win32 code is printed), 2 for a wrong command line.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/registry.h"
#include "platform/win32/registry_text.h"

namespace {

namespace text = zel::win32::text;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Usage() {
  std::fputs(
      "usage: zelreg list KEY\n"
      "       zelreg get KEY NAME\n"
      "       zelreg set KEY NAME TYPE [DATA...]\n"
      "       zelreg delete KEY [NAME]\n",
      stderr);
  return kUsage;
}

// The code is printed in decimal as the registry call returned it. Returning kFailed lets a caller
// report and leave in one statement.
int Failed(const std::string& what, LONG rc) {
  std::fprintf(stderr, "zelreg: %s: error %ld\n", what.c_str(), static_cast<long>(rc));
  return kFailed;
}

// Both sides are folded to upper case first, so hklm matches HKLM and reg_sz matches REG_SZ.
bool EqualNoCase(std::string_view a, std::string_view b) { return text::UpperCp1252(a) == text::UpperCp1252(b); }

// A key path split at its first backslash: one of the predefined roots, and the rest as UTF-16 for
// the W calls. An empty sub means the root itself, which Delete checks before it removes a key.
struct KeyPath {
  HKEY root = nullptr;
  std::u16string sub;
};

// Splits the path and fills out only when the root is known, in its short or long form.
// "HKLM\SOFTWARE" has its backslash at index 4, giving the root "HKLM" and the sub "SOFTWARE". The
// sub key isn't checked here; whether it exists shows when a command opens it.
bool ParseKey(const std::string& path, KeyPath* out) {
  static const struct {
    const char* shortName;
    const char* longName;
    HKEY key;
  } roots[] = {
      {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {"HKU", "HKEY_USERS", HKEY_USERS},
  };
  std::size_t slash = path.find('\\');
  // Without a backslash, slash is npos and substr takes the whole path as the root name.
  std::string root = path.substr(0, slash);
  for (const auto& r : roots) {
    if (EqualNoCase(root, r.shortName) || EqualNoCase(root, r.longName)) {
      out->root = r.key;
      out->sub = slash == std::string::npos ? std::u16string() : text::Utf8ToUtf16(path.substr(slash + 1));
      return true;
    }
  }
  return false;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char pair[3];
  // The unsigned loop variable keeps bytes from 0x80 up from being sign-extended, which would
  // print more than two digits.
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", c);
    out += pair;
  }
  return out;
}

// Joins byte pairs, low byte first, into UTF-16 units: 41 00 becomes U+0041. A last odd byte is
// dropped, as stored data can have any length. The casts to unsigned char stop a byte such as E9
// from spreading its sign over the high half.
std::u16string Wide(const std::string& bytes) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return out;
}

// Splits multi-string data at its null units and stops at the first empty string. The units a 0 b
// 0 0 give "a" from 0 to 1 and "b" from 2 to 3; at 4 the end equals the start, so the loop ends.
// Data that lacks the closing nulls still yields its last string, because the end is then taken as
// the end of the data.
std::vector<std::string> Strings(const std::string& bytes) {
  std::u16string all = Wide(bytes);
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find(u'\0', start);
    if (end == std::u16string::npos) end = all.size();
    if (end == start) break;  // the empty string that ends the list
    out.push_back(text::Utf16ToUtf8(all.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

std::string Number(const std::string& bytes) {
  unsigned long long n = 0;
  // Going from the last byte to the first reads the data as little-endian: 2A 01 00 00 gives
  // 0x12a. Callers pass at most 8 bytes, which is what n can hold.
  for (std::size_t i = bytes.size(); i-- > 0;) n = (n << 8) | static_cast<unsigned char>(bytes[i]);
  char out[24];
  std::snprintf(out, sizeof out, "0x%llx", n);
  return out;
}

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_NONE:
      return "REG_NONE";
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN:
      return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK:
      return "REG_LINK";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_QWORD:
      return "REG_QWORD";
    default:
      return "REG_UNKNOWN";
  }
}

// One value's data as text; lines for get, one line for list.
std::vector<std::string> Show(DWORD type, const std::string& bytes, bool oneLine) {
  // With oneLine set, every case returns exactly one string, which List relies on when it takes
  // front(). Without it, an empty multi-string returns no strings, and Get then prints nothing.
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::u16string s = Wide(bytes);
      // The text ends at the first null. If the data has none, find returns npos and the whole of
      // it is kept.
      return {text::Utf16ToUtf8(s.substr(0, s.find(u'\0')))};
    }
    case REG_MULTI_SZ: {
      std::vector<std::string> strings = Strings(bytes);
      if (!oneLine) return strings;
      std::string joined;
      for (std::size_t i = 0; i < strings.size(); ++i) joined += (i ? "\\0" : "") + strings[i];
      return {joined};
    }
    case REG_DWORD:
    case REG_QWORD:
      // A number whose data has the wrong size is shown as raw hex digits instead, so the odd
      // length stays visible.
      if (bytes.size() == (type == REG_DWORD ? 4u : 8u)) return {Number(bytes)};
      return {Hex(bytes)};
    default:
      return {Hex(bytes)};
  }
}

using Key = zel::win32::OwnedKey;

// Asks for the size first, then reads into a buffer of that size. If the value grows between the
// two calls, the second one fails and its code goes back to the caller. The data is raw bytes,
// including any string terminators.
LONG ReadValue(HKEY key, const std::u16string& name, DWORD* type, std::string* data) {
  DWORD size = 0;
  LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  data->assign(size, '\0');
  rc = RegQueryValueExW(key, name.c_str(), nullptr, type, reinterpret_cast<BYTE*>(data->data()), &size);
  data->resize(size);
  return rc;
}

int List(const std::string& path, const KeyPath& where) {
  Key key;
  LONG rc = RegOpenKeyExW(where.root, where.sub.c_str(), 0, KEY_READ, key.put());
  if (rc != ERROR_SUCCESS) return Failed("cannot open " + path, rc);
  std::string base = path;
  while (!base.empty() && base.back() == '\\') base.pop_back();
  std::printf("%s\n", base.c_str());
  // A value name has at most 16383 characters, so this holds the longest one with its terminator.
  // The subkey loop below uses the same buffer.
  std::vector<char16_t> name(16384);
  for (DWORD i = 0;; ++i) {
    // The length is both input and output: capacity going in, characters without the terminator
    // coming out. It must be set anew on each pass, or a short name would shrink the room for the
    // next one.
    DWORD length = static_cast<DWORD>(name.size()), type = 0, size = 0;
    rc = RegEnumValueW(key.get(), i, name.data(), &length, nullptr, &type, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return Failed("cannot list the values of " + path, rc);
    std::u16string valueName(name.data(), length);
    std::string data;
    // The enumeration supplies the name; ReadValue then fetches type and data together, so the
    // type shown belongs to the bytes shown.
    if ((rc = ReadValue(key.get(), valueName, &type, &data)) != ERROR_SUCCESS)
      return Failed("cannot read a value of " + path, rc);
    std::string shown = valueName.empty() ? "(Default)" : text::Utf16ToUtf8(valueName);
    std::printf("    %s    %s    %s\n", shown.c_str(), TypeName(type), Show(type, data, true).front().c_str());
  }
  for (DWORD i = 0;; ++i) {
    DWORD length = static_cast<DWORD>(name.size());
    rc = RegEnumKeyExW(key.get(), i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return Failed("cannot list the subkeys of " + path, rc);
    std::printf("%s\\%s\n", base.c_str(), text::Utf16ToUtf8(std::u16string(name.data(), length)).c_str());
  }
  return 0;
}

int Get(const std::string& path, const KeyPath& where, const std::string& name) {
  Key key;
  LONG rc = RegOpenKeyExW(where.root, where.sub.c_str(), 0, KEY_READ, key.put());
  if (rc != ERROR_SUCCESS) return Failed("cannot open " + path, rc);
  DWORD type = 0;
  std::string data;
  if ((rc = ReadValue(key.get(), text::Utf8ToUtf16(name), &type, &data)) != ERROR_SUCCESS)
    return Failed("cannot read " + name, rc);
  for (const auto& line : Show(type, data, false)) std::printf("%s\n", line.c_str());
  return 0;
}

// Accepts s only if all of it is a number no greater than max. A leading minus is refused up front
// because strtoull would negate the number and wrap it to a huge one. Base 0 lets the prefix
// choose the base, so 0x10 is 16.
bool ParseNumber(const std::string& s, unsigned long long max, unsigned long long* n) {
  if (s.empty() || s[0] == '-') return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but doesn't clear it on success, so an older error would
  // otherwise make a good number fail.
  errno = 0;
  *n = std::strtoull(s.c_str(), &end, 0);
  return errno == 0 && *end == '\0' && *n <= max;
}

// Turns each two digits into one byte, so an odd count is refused; an empty string is valid and
// adds nothing. Bytes already appended stay in out when a later pair is bad.
bool ParseHex(const std::string& s, std::string* out) {
  if (s.size() % 2) return false;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    char pair[3] = {s[i], s[i + 1], '\0'};
    char* end = nullptr;
    long v = std::strtol(pair, &end, 16);
    // The end check catches a bad second character, as in "4G". The isxdigit check catches a first
    // character that strtol would skip or take as a sign, as in "+4".
    if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return false;
    out->push_back(static_cast<char>(v));
  }
  return true;
}

// Writes each unit low byte first, then a two-byte null: "A" becomes 41 00 00 00. This is the
// reverse of Wide.
void AppendWide(std::string* out, const std::u16string& s) {
  for (char16_t c : s) {
    out->push_back(static_cast<char>(c & 0xFF));
    out->push_back(static_cast<char>(c >> 8));
  }
  out->append(2, '\0');
}

// The bytes of a typed value from the command line; false for bad data.
bool Encode(const std::string& typeName, const std::vector<std::string>& args, DWORD* type, std::string* data) {
  // Appends to data, so the caller must pass it empty. On false, type and data may be partly
  // filled and must not be used.
  auto is = [&](const char* name) { return EqualNoCase(typeName, name); };
  if (is("REG_SZ") || is("REG_EXPAND_SZ")) {
    if (args.size() != 1) return false;
    *type = is("REG_SZ") ? REG_SZ : REG_EXPAND_SZ;
    AppendWide(data, text::Utf8ToUtf16(args[0]));
    return true;
  }
  if (is("REG_MULTI_SZ")) {
    *type = REG_MULTI_SZ;
    for (const auto& s : args) {
      if (s.empty()) return false;  // an empty string would end the list early
      AppendWide(data, text::Utf8ToUtf16(s));
    }
    // This second null closes the list: "a" and "b" give 61 00 00 00 62 00 00 00 00 00. With no
    // strings it is the only content, which Strings reads back as an empty list.
    data->append(2, '\0');
    return true;
  }
  if (is("REG_DWORD") || is("REG_QWORD")) {
    bool dword = is("REG_DWORD");
    unsigned long long n = 0;
    if (args.size() != 1 || !ParseNumber(args[0], dword ? 0xFFFFFFFFull : ~0ull, &n)) return false;
    *type = dword ? REG_DWORD : REG_QWORD;
    // Writes the lowest byte first, whatever the host's byte order: 300 is 0x12C and becomes 2C 01
    // 00 00 as a REG_DWORD.
    for (int i = 0; i < (dword ? 4 : 8); ++i) data->push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return true;
  }
  if (is("REG_BINARY") || is("REG_NONE")) {
    *type = is("REG_BINARY") ? REG_BINARY : REG_NONE;
    // REG_NONE may go without data, while REG_BINARY needs its argument, even if that is "" for
    // zero bytes.
    if (args.size() > 1 || (args.empty() && *type == REG_BINARY)) return false;
    return args.empty() || ParseHex(args[0], data);
  }
  return false;
}

int Set(const std::string& path, const KeyPath& where, const std::string& name, const std::string& typeName,
        const std::vector<std::string>& args) {
  DWORD type = 0;
  std::string data;
  // Encoding comes before the key is opened, so bad data never leaves a newly created key behind.
  if (!Encode(typeName, args, &type, &data)) {
    std::fprintf(stderr, "zelreg: bad %s data\n", typeName.c_str());
    return Usage();
  }
  Key key;
  LONG rc = RegCreateKeyExW(where.root, where.sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
  if (rc != ERROR_SUCCESS) return Failed("cannot create " + path, rc);
  // The size is in bytes and includes the terminators that Encode added, as the call expects for
  // string types.
  rc = RegSetValueExW(key.get(), text::Utf8ToUtf16(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                      static_cast<DWORD>(data.size()));
  return rc == ERROR_SUCCESS ? 0 : Failed("cannot write " + name, rc);
}

// Deletes everything below key, deepest first.
LONG DeleteSubkeys(HKEY key) {
  // A key name has at most 255 characters, so 256 leaves room for the terminator.
  std::vector<char16_t> name(256);
  for (;;) {
    DWORD length = static_cast<DWORD>(name.size());
    // Always index 0: each pass deletes the first subkey and the others move up. A rising index
    // would skip some of them.
    LONG rc = RegEnumKeyExW(key, 0, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    std::u16string sub(name.data(), length);
    Key child;
    if ((rc = RegOpenKeyExW(key, sub.c_str(), 0, KEY_ALL_ACCESS, child.put())) != ERROR_SUCCESS) return rc;
    // RegDeleteKeyW refuses a key that still has subkeys, so the child is emptied first. An error
    // at any depth stops the whole run, and what was deleted before it stays deleted.
    if ((rc = DeleteSubkeys(child.get())) != ERROR_SUCCESS) return rc;
    if ((rc = RegDeleteKeyW(key, sub.c_str())) != ERROR_SUCCESS) return rc;
  }
}

// A null name means the key itself, while a pointer to an empty string means the key's default
// value. The two must stay distinct, or deleting a default value would remove the whole key.
int Delete(const std::string& path, const KeyPath& where, const std::string* name) {
  Key key;
  LONG rc = RegOpenKeyExW(where.root, where.sub.c_str(), 0, KEY_ALL_ACCESS, key.put());
  if (rc != ERROR_SUCCESS) return Failed("cannot open " + path, rc);
  if (name != nullptr) {
    rc = RegDeleteValueW(key.get(), text::Utf8ToUtf16(*name).c_str());
    return rc == ERROR_SUCCESS ? 0 : Failed("cannot delete " + *name, rc);
  }
  // Checked before DeleteSubkeys runs, since that would empty the whole root before the final
  // delete could fail.
  if (where.sub.empty()) return Failed("a root key cannot be deleted", ERROR_ACCESS_DENIED);
  if ((rc = DeleteSubkeys(key.get())) != ERROR_SUCCESS) return Failed("cannot delete below " + path, rc);
  rc = RegDeleteKeyW(where.root, where.sub.c_str());
  return rc == ERROR_SUCCESS ? 0 : Failed("cannot delete " + path, rc);
}

}  // namespace

// The key is parsed before the command is looked at, so a bad root is reported for any command.
// Each command then requires its exact argument count, except that set takes any number of DATA
// arguments, including none, and leaves it to Encode to judge them.
int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string command = argv[1], path = argv[2];
  KeyPath where;
  if (!ParseKey(path, &where)) {
    std::fprintf(stderr, "zelreg: %s does not start with a root key\n", path.c_str());
    return Usage();
  }
  if (command == "list" && argc == 3) return List(path, where);
  if (command == "get" && argc == 4) return Get(path, where, argv[3]);
  if (command == "set" && argc >= 5) return Set(path, where, argv[3], argv[4], {argv + 5, argv + argc});
  if (command == "delete" && (argc == 3 || argc == 4)) {
    std::string name = argc == 4 ? argv[3] : "";
    return Delete(path, where, argc == 4 ? &name : nullptr);
  }
  return Usage();
}
