// The registry calls: handles, access rights, paths and the A/W forms over
// the store.
#include "platform/win32/registry.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/win32/computer_name.h"
#include "platform/win32/registry_store.h"
#include "platform/win32/registry_text.h"
#include "platform/win32/time.h"

namespace {

using zel::win32::regstore::KeyId;
namespace store = zel::win32::regstore;
namespace text = zel::win32::text;

// Implements the Reg* calls in their 8-bit and UTF-16 forms on top of a key store. Each exported
// function forwards to code shared by both forms, which turns the handle into a store key id,
// checks rights where the operation asks for them, converts names and data through Form, and calls
// the store. Handles other than the four predefined ones are heap objects recorded in one
// process-wide set, guarded by one mutex. They come from opening, creating or connecting, and stay
// valid until RegCloseKey takes them out of the set. Errors are returned as codes, not through
// SetLastError.
constexpr std::size_t kMaxKeyName = 255;
// Counted in UTF-16 units, since SetValueEx checks the name after conversion; the terminating NUL
// is not included.
constexpr std::size_t kMaxValueName = 16383;

// What a handle from RegOpenKeyEx or RegCreateKeyEx points at.
struct OpenKey {
  // The store's id for the key. The handle holds no key data, so each call goes back to the store
  // for it.
  KeyId id;
  // The rights as reduced by Normalise, so ResolveFor can test specific bits without knowing about
  // generic ones.
  REGSAM access;
};

std::mutex& HandleLock() {
  static std::mutex lock;
  return lock;
}
// Every use must hold HandleLock. The set is what makes a handle valid: a pointer that is not in
// it is never dereferenced.
std::unordered_set<OpenKey*>& LiveHandles() {
  static std::unordered_set<OpenKey*> handles;
  return handles;
}

// Predefined handles are plain numbers from 0x80000000 to 0x80000003, not pointers to OpenKey.
// Test for them before treating a handle as a pointer.
bool IsPredefined(HKEY key) {
  auto v = reinterpret_cast<ULONG_PTR>(key);
  return v >= 0x80000000u && v <= 0x80000003u;
}

// Turns a handle into a key id and the rights it carries. The two fields are copied out under the
// lock, so the caller can go on using them even if another thread closes the handle meanwhile.
LONG Resolve(HKEY key, KeyId* id, REGSAM* access) {
  if (IsPredefined(key)) {
    // The order must follow the handle numbers, because the offset from 0x80000000 is the index:
    // 0x80000002 gives index 2, LocalMachine.
    static constexpr store::Root roots[] = {store::Root::ClassesRoot, store::Root::CurrentUser,
                                            store::Root::LocalMachine, store::Root::Users};
    *access = KEY_ALL_ACCESS;
    return store::RootKey(roots[reinterpret_cast<ULONG_PTR>(key) - 0x80000000u], id);
  }
  std::lock_guard<std::mutex> lock(HandleLock());
  auto* open = static_cast<OpenKey*>(key);
  // The lookup compares only the pointer's value, so a stale or made-up handle is refused without
  // reading the memory it points at.
  if (key == nullptr || LiveHandles().count(open) == 0) return ERROR_INVALID_HANDLE;
  *id = open->id;
  *access = open->access;
  return ERROR_SUCCESS;
}

// Resolves the handle and checks that it carries the right.
LONG ResolveFor(HKEY key, REGSAM needed, KeyId* id) {
  REGSAM access = 0;
  LONG rc = Resolve(key, id, &access);
  if (rc != ERROR_SUCCESS) return rc;
  // Every bit in needed must be present; holding only some of them is still a denial.
  return (access & needed) == needed ? ERROR_SUCCESS : static_cast<LONG>(ERROR_ACCESS_DENIED);
}

// Reduces requested rights to the specific bits that ResolveFor tests. For example, GENERIC_READ
// becomes KEY_READ, which lets QueryValueEx through but makes SetValueEx return
// ERROR_ACCESS_DENIED.
REGSAM Normalise(REGSAM access) {
  // The 32-bit and 64-bit view flags are dropped, so both views lead to the same keys.
  access &= ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
  if (access & (MAXIMUM_ALLOWED | GENERIC_ALL)) access |= KEY_ALL_ACCESS;
  if (access & (GENERIC_READ | GENERIC_EXECUTE)) access |= KEY_READ;
  if (access & GENERIC_WRITE) access |= KEY_WRITE;
  // Removes the generic and MAXIMUM_ALLOWED bits, now that they have been expanded, along with
  // anything else outside KEY_ALL_ACCESS.
  return access & KEY_ALL_ACCESS;
}

// Allocates a handle and registers it as live. The caller owns the result and releases it through
// RegCloseKey, which does the matching delete.
HKEY NewHandle(KeyId id, REGSAM access) {
  auto* open = new OpenKey{id, Normalise(access)};
  std::lock_guard<std::mutex> lock(HandleLock());
  LiveHandles().insert(open);
  return static_cast<HKEY>(open);
}

// "A\B\C" -> {A, B, C}; a single trailing backslash is allowed.
LONG SplitPath(const std::u16string& path, std::vector<std::u16string>* parts) {
  parts->clear();
  // An empty path is valid and yields no parts; a null subkey arrives here as an empty path too.
  if (path.empty()) return ERROR_SUCCESS;
  if (path.front() == u'\\') return ERROR_BAD_PATHNAME;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string::npos) end = path.size();
    // An empty part means two backslashes in a row. In "A\\B" the second search starts at index 2
    // and finds a backslash right there, so end equals start.
    if (end == start) return ERROR_BAD_PATHNAME;
    if (end - start > kMaxKeyName) return ERROR_INVALID_PARAMETER;
    parts->push_back(path.substr(start, end - start));
    // Steps over the backslash. For "A\B\" the last part ends at 3, start becomes 4, the path's
    // length, and the loop stops without seeing an empty part. With no trailing backslash, start
    // ends one past the length, which stops it as well.
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// The two calling forms differ only in how names and string data convert.
template <typename C>
struct Form;

// The 8-bit form: names are CP1252 outside and UTF-16 inside. String value types are converted
// too, while the other types pass through byte for byte.
template <>
struct Form<char> {
  // Null and "" give the same empty name, so both address the same value.
  static std::u16string In(const char* s) { return s ? text::Cp1252ToUtf16(s) : std::u16string(); }
  static std::string Out(const std::u16string& s) { return text::Utf16ToCp1252(s); }
  static bool IsString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }
  // 8-bit string data becomes the UTF-16 form that is stored, and back.
  static std::string DataIn(DWORD type, const BYTE* data, DWORD size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!IsString(type)) return bytes;
    std::u16string wide = text::Cp1252ToUtf16(bytes);
    std::string out;
    out.reserve(wide.size() * 2);
    for (char16_t c : wide) {
      // Low byte first, whatever the host's byte order: 'A' is stored as 41 00. DataOut reads the
      // pairs in the same order, and the two must stay matched.
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
    return out;
  }
  static std::string DataOut(DWORD type, const std::string& stored) {
    if (!IsString(type)) return stored;
    std::u16string wide;
    // Takes two bytes at a time; an odd byte left at the end is ignored. The casts to unsigned
    // char keep bytes of 0x80 and above from being sign-extended into the other half of the unit.
    for (std::size_t i = 0; i + 1 < stored.size(); i += 2)
      wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(stored[i]) |
                                           (static_cast<unsigned char>(stored[i + 1]) << 8)));
    return text::Utf16ToCp1252(wide);
  }
};

// The UTF-16 form: the store already holds string data this way, so names and data pass through
// unchanged.
template <>
struct Form<char16_t> {
  static std::u16string In(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }
  static std::u16string Out(const std::u16string& s) { return s; }
  static std::string DataIn(DWORD, const BYTE* data, DWORD size) {
    return std::string(reinterpret_cast<const char*>(data), size);
  }
  static std::string DataOut(DWORD, const std::string& stored) { return stored; }
};

// Copies a name with its NUL into a buffer of capacity characters.
template <typename C, typename S>
LONG CopyName(const S& name, C* buffer, DWORD* capacity) {
  // On entry the capacity counts the NUL, on success the length written back does not: a
  // three-character name needs a capacity of 4 and returns 3. When the name does not fit, neither
  // the buffer nor the capacity is touched.
  if (*capacity <= name.size()) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = C{};
  *capacity = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Hands out value data the size-then-data way.
LONG CopyData(const std::string& bytes, LPBYTE data, LPDWORD size) {
  if (size == nullptr) return ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(bytes.size());
  // A null buffer is a size query: it reports the bytes needed and succeeds.
  if (data == nullptr) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  // Nothing is copied in part. With 6 bytes to return and room for 4, size becomes 6 and the
  // buffer stays as it was, so the caller can allocate and ask again.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// The key a handle names and the parts of a subkey path below it.
template <typename C>
LONG ResolvePath(HKEY key, const C* subKey, KeyId* base, REGSAM* held, std::vector<std::u16string>* parts) {
  LONG rc = Resolve(key, base, held);
  return rc != ERROR_SUCCESS ? rc : SplitPath(Form<C>::In(subKey), parts);
}

// Opens an existing key and never creates one. The result is set to null first, so a failure past
// that point leaves no stale handle with the caller. The new handle carries the rights requested
// in access, not those of the parent.
template <typename C>
LONG OpenKeyEx(HKEY key, const C* subKey, REGSAM access, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  REGSAM held = 0;
  KeyId base = 0;
  std::vector<std::u16string> parts;
  LONG rc = ResolvePath(key, subKey, &base, &held, &parts);
  if (rc != ERROR_SUCCESS) return rc;
  KeyId id = 0;
  if ((rc = store::OpenPath(base, parts, &id)) != ERROR_SUCCESS) return rc;
  *result = NewHandle(id, access);
  return ERROR_SUCCESS;
}

// Opens the key if it exists and creates it otherwise, telling the caller which happened through
// disposition.
template <typename C>
LONG CreateKeyEx(HKEY key, const C* subKey, const C* className, DWORD options, REGSAM access, PHKEY result,
                 LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (options & ~REG_OPTION_VOLATILE) return ERROR_INVALID_PARAMETER;
  REGSAM held = 0;
  KeyId base = 0;
  std::vector<std::u16string> parts;
  LONG rc = ResolvePath(key, subKey, &base, &held, &parts);
  if (rc != ERROR_SUCCESS) return rc;
  KeyId id = 0;
  bool created = false;
  // Trying to open first means that an existing key needs no KEY_CREATE_SUB_KEY on the parent
  // handle. Only ERROR_FILE_NOT_FOUND leads on to creation; other errors are returned as they are.
  rc = store::OpenPath(base, parts, &id);
  if (rc == ERROR_FILE_NOT_FOUND) {
    if ((held & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    rc = store::CreatePath(base, parts, Form<C>::In(className), &id, &created);
  }
  if (rc != ERROR_SUCCESS) return rc;
  // Relies on created starting out false: the open path never sets it, so only CreatePath can
  // cause REG_CREATED_NEW_KEY to be reported.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(id, access);
  return ERROR_SUCCESS;
}

template <typename C>
LONG QueryValueEx(HKEY key, const C* name, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  KeyId id = 0;
  LONG rc = ResolveFor(key, KEY_QUERY_VALUE, &id);
  if (rc != ERROR_SUCCESS) return rc;
  store::ValueEntry value;
  if ((rc = store::GetValue(id, Form<C>::In(name), &value)) != ERROR_SUCCESS) return rc;
  // Set before the data is copied, so a caller whose buffer is too small still learns the type
  // along with the size.
  if (type) *type = value.type;
  // Conversion comes before measuring, so the size is in the caller's form: "AB", stored as 4
  // bytes, is reported as 2 by the 8-bit call.
  return CopyData(Form<C>::DataOut(value.type, value.data), data, size);
}

template <typename C>
LONG SetValueEx(HKEY key, const C* name, DWORD type, const BYTE* data, DWORD size) {
  // Null data with size 0 is allowed and stores an empty value.
  if (data == nullptr && size > 0) return ERROR_INVALID_PARAMETER;
  std::u16string valueName = Form<C>::In(name);
  if (valueName.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
  KeyId id = 0;
  LONG rc = ResolveFor(key, KEY_SET_VALUE, &id);
  if (rc != ERROR_SUCCESS) return rc;
  // The size test keeps a null data pointer from reaching DataIn, which builds a string from it.
  return store::SetValue(id, valueName, type, size ? Form<C>::DataIn(type, data, size) : std::string());
}

template <typename C>
LONG DeleteValue(HKEY key, const C* name) {
  KeyId id = 0;
  LONG rc = ResolveFor(key, KEY_SET_VALUE, &id);
  if (rc != ERROR_SUCCESS) return rc;
  return store::DeleteValue(id, Form<C>::In(name));
}

// Callers walk the subkeys by raising index until SubkeyAt returns an error, which is passed back
// unchanged. nameLength must be set to the buffer's full capacity before each call, since success
// overwrites it with the name's length.
template <typename C>
LONG EnumKeyEx(HKEY key, DWORD index, C* name, LPDWORD nameLength, C* className, LPDWORD classLength,
               LPFILETIME lastWrite) {
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  if (className != nullptr && classLength == nullptr) return ERROR_INVALID_PARAMETER;
  KeyId id = 0;
  LONG rc = ResolveFor(key, KEY_ENUMERATE_SUB_KEYS, &id);
  if (rc != ERROR_SUCCESS) return rc;
  store::KeyEntry entry;
  if ((rc = store::SubkeyAt(id, index, &entry)) != ERROR_SUCCESS) return rc;
  if ((rc = CopyName(Form<C>::Out(entry.name), name, nameLength)) != ERROR_SUCCESS) return rc;
  // The name has been delivered by now, so a class buffer that is too small fails the call with
  // name and nameLength already changed.
  if (className != nullptr && (rc = CopyName(Form<C>::Out(entry.className), className, classLength)) != ERROR_SUCCESS)
    return rc;
  if (lastWrite) *lastWrite = zel::win32::FromTicks(entry.written);
  return ERROR_SUCCESS;
}

template <typename C>
LONG EnumValue(HKEY key, DWORD index, C* name, LPDWORD nameLength, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  KeyId id = 0;
  LONG rc = ResolveFor(key, KEY_QUERY_VALUE, &id);
  if (rc != ERROR_SUCCESS) return rc;
  store::ValueEntry value;
  if ((rc = store::ValueAt(id, index, &value)) != ERROR_SUCCESS) return rc;
  // The name is copied before the data. If CopyData then returns ERROR_MORE_DATA, nameLength
  // already holds the bare length and must be reset to the capacity before a retry, or the same
  // name no longer fits.
  if ((rc = CopyName(Form<C>::Out(value.name), name, nameLength)) != ERROR_SUCCESS) return rc;
  if (type) *type = value.type;
  return CopyData(Form<C>::DataOut(value.type, value.data), data, size);
}

// Reports a key's counts and maximum lengths. Each output is optional, except that a class buffer
// needs its length.
template <typename C>
LONG QueryInfoKey(HKEY key, C* className, LPDWORD classLength, LPDWORD subkeys, LPDWORD maxSubkeyLength,
                  LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                  LPDWORD securityDescriptorSize, LPFILETIME lastWrite) {
  if (className != nullptr && classLength == nullptr) return ERROR_INVALID_PARAMETER;
  KeyId id = 0;
  LONG rc = ResolveFor(key, KEY_QUERY_VALUE, &id);
  if (rc != ERROR_SUCCESS) return rc;
  store::KeyStats stats;
  if ((rc = store::Stats(id, &stats)) != ERROR_SUCCESS) return rc;
  if (className != nullptr) {
    auto name = Form<C>::Out(stats.className);
    // Unlike the enumeration calls, this one reports the class name's length, without the NUL,
    // when the buffer is too small; the remaining outputs are then left unset.
    if ((rc = CopyName(name, className, classLength)) != ERROR_SUCCESS) {
      *classLength = static_cast<DWORD>(name.size());
      return rc;
    }
  } else if (classLength != nullptr) {
    *classLength = static_cast<DWORD>(stats.className.size());
  }
  if (subkeys) *subkeys = stats.subkeys;
  if (maxSubkeyLength) *maxSubkeyLength = stats.maxSubkeyName;
  if (maxClassLength) *maxClassLength = stats.maxSubkeyClass;
  if (values) *values = stats.values;
  if (maxValueNameLength) *maxValueNameLength = stats.maxValueName;
  if (maxValueLength) *maxValueLength = stats.maxValueData;
  if (securityDescriptorSize) *securityDescriptorSize = 0;
  if (lastWrite) *lastWrite = zel::win32::FromTicks(stats.written);
  return ERROR_SUCCESS;
}

template <typename C>
LONG DeleteKey(HKEY key, const C* subKey) {
  // Null is refused, whereas an empty string is accepted and names the handle's own key.
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  REGSAM held = 0;
  KeyId base = 0;
  std::vector<std::u16string> parts;
  LONG rc = ResolvePath(key, subKey, &base, &held, &parts);
  if (rc != ERROR_SUCCESS) return rc;
  // With no parts the target would be a root itself, which must not be deleted.
  if (parts.empty() && IsPredefined(key)) return ERROR_ACCESS_DENIED;
  KeyId id = 0;
  if ((rc = store::OpenPath(base, parts, &id)) != ERROR_SUCCESS) return rc;
  return store::DeleteKey(id);
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return OpenKeyEx(key, subKey, access, result);
}
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return OpenKeyEx(key, subKey, access, result);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR className, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  return CreateKeyEx<char>(key, subKey, className, options, access, result, disposition);
}
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR className, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  return CreateKeyEx<char16_t>(key, subKey, className, options, access, result, disposition);
}

// Closing a predefined handle succeeds and does nothing, as there is no object behind it. A second
// close of the same handle finds nothing to erase and returns ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY key) {
  if (IsPredefined(key)) return ERROR_SUCCESS;
  auto* open = static_cast<OpenKey*>(key);
  {
    std::lock_guard<std::mutex> lock(HandleLock());
    // Looking up and removing in one step under the lock means that, of two threads closing the
    // same handle, only one goes on to delete it.
    if (key == nullptr || LiveHandles().erase(open) == 0) return ERROR_INVALID_HANDLE;
  }
  // Can run outside the lock: the pointer has left the set, and Resolve reads an OpenKey only
  // while holding the lock.
  delete open;
  return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY key) {
  // Every call has committed its transaction already.
  REGSAM access = 0;
  KeyId id = 0;
  // What remains to do is to check the handle and then the key behind it.
  LONG rc = Resolve(key, &id, &access);
  return rc != ERROR_SUCCESS ? rc : store::CheckKey(id);
}

// The unnamed parameter is the reserved one; here and in the other calls it is accepted and
// ignored.
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return QueryValueEx(key, name, type, data, size);
}
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return QueryValueEx(key, name, type, data, size);
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return SetValueEx(key, name, type, data, size);
}
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return SetValueEx(key, name, type, data, size);
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) { return DeleteValue(key, name); }
LONG RegDeleteValueW(HKEY key, LPCWSTR name) { return DeleteValue(key, name); }

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPSTR className, LPDWORD classLength,
                   LPFILETIME lastWrite) {
  return EnumKeyEx(key, index, name, nameLength, className, classLength, lastWrite);
}
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR className,
                   LPDWORD classLength, LPFILETIME lastWrite) {
  return EnumKeyEx(key, index, name, nameLength, className, classLength, lastWrite);
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD size) {
  return EnumValue(key, index, name, nameLength, type, data, size);
}
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD size) {
  return EnumValue(key, index, name, nameLength, type, data, size);
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classLength, LPDWORD, LPDWORD subkeys, LPDWORD maxSubkeyLength,
                      LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                      LPDWORD securityDescriptorSize, LPFILETIME lastWrite) {
  return QueryInfoKey(key, className, classLength, subkeys, maxSubkeyLength, maxClassLength, values, maxValueNameLength,
                      maxValueLength, securityDescriptorSize, lastWrite);
}
LONG RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classLength, LPDWORD, LPDWORD subkeys,
                      LPDWORD maxSubkeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptorSize, LPFILETIME lastWrite) {
  return QueryInfoKey(key, className, classLength, subkeys, maxSubkeyLength, maxClassLength, values, maxValueNameLength,
                      maxValueLength, securityDescriptorSize, lastWrite);
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) { return DeleteKey(key, subKey); }
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, subKey); }

LONG RegConnectRegistryA(LPCSTR machineName, HKEY key, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string name = machineName ? machineName : "";
  // "\\HOST" and "HOST" are treated alike. A null name, "" and a bare "\\" all end up empty, which
  // means this computer.
  if (name.rfind("\\\\", 0) == 0) name.erase(0, 2);
  // Only this computer's registry exists here.
  if (!name.empty() && text::UpperCp1252(name) != zel::win32::ThisComputerName()) return ERROR_BAD_NETPATH;
  // Only a predefined root can be connected to; a handle from RegOpenKeyEx is refused even while
  // it is live.
  if (!IsPredefined(key)) return ERROR_INVALID_HANDLE;
  // The result is an ordinary allocated handle with full rights to the root, not the predefined
  // number, so the caller has to close it.
  KeyId id = 0;
  REGSAM access = 0;
  LONG rc = Resolve(key, &id, &access);
  if (rc != ERROR_SUCCESS) return rc;
  *result = NewHandle(id, KEY_ALL_ACCESS);
  return ERROR_SUCCESS;
}
