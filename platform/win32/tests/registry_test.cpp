// Conformance: the registry's keys, typed values, names, handles and rights,
// and its persistence across processes.
#include "platform/win32/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Tests the registry calls against a scratch key below HKEY_LOCAL_MACHINE that is deleted before
// and after each test. The fixture keeps that key open in root_, and its helpers create keys below
// it, write raw bytes, read values back and list names. The tests go from paths, spelling and
// value types to enumeration, deletion, access rights and bad input. The last ones fork a child
// that works on the same keys, to show that changes reach other processes and that concurrent
// writes are all kept. A key handle obtained in a test is that test's to close.
constexpr const char* kTestRoot = "SOFTWARE\\ZelRegistryTest";

// Deletes a key and everything below it, deepest first.
void DeleteTree(HKEY parent, const std::string& name) {
  HKEY key = nullptr;
  // A missing key simply ends the call, so SetUp can clean up without knowing whether an earlier
  // run left anything.
  if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  char sub[256];
  DWORD length = sizeof sub;
  // The index stays 0 because each deletion moves the next subkey into that place. Counting upward
  // would skip every second one.
  while (RegEnumKeyExA(key, 0, sub, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
    DeleteTree(key, sub);
    // The call overwrote length with the length of the name it returned, so the full buffer size
    // must be restored before the next one.
    length = sizeof sub;
  }
  RegCloseKey(key);
  RegDeleteKeyA(parent, name.c_str());
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // A run that was cut short never reached TearDown, so its keys may still be there.
    DeleteTree(HKEY_LOCAL_MACHINE, kTestRoot);
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestRoot, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(root_);
    DeleteTree(HKEY_LOCAL_MACHINE, kTestRoot);
  }

  // The path is relative to root_ and the caller closes the result. The check is EXPECT because
  // ASSERT cannot be used in a function that returns a value; on failure the caller gets null.
  HKEY Create(const char* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root_, path, 0, nullptr, 0, access, nullptr, &key, disposition), ERROR_SUCCESS) << path;
    return key;
  }
  // The bytes are stored as given, with no NUL added. Callers that want one count it in, as
  // std::string("SRV1", 5) takes the literal's own NUL.
  LONG Set(HKEY key, const char* name, DWORD type, const std::string& bytes) {
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
  }
  // Reads a value through the size-then-data sequence.
  std::string Get(HKEY key, const char* name, DWORD* type = nullptr) {
    DWORD size = 0;
    // A null data pointer asks for the size and type only.
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, nullptr, &size), ERROR_SUCCESS) << name;
    std::string data(size, '\0');
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size),
              ERROR_SUCCESS);
    // The second call sets size to the bytes it delivered, so the string is fitted to that.
    data.resize(size);
    return data;
  }
  std::vector<std::string> Subkeys(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
      // Length goes in as the buffer size and comes out as the name's length without its NUL, so
      // it is set anew for each index.
      DWORD length = sizeof name;
      LONG rc = RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      // Any other failure ends the list too: it may repeat at every index.
      if (rc != ERROR_SUCCESS) {
        ADD_FAILURE() << "RegEnumKeyExA at " << i << ": " << rc;
        break;
      }
      EXPECT_EQ(length, std::string(name).size());
      names.emplace_back(name);
    }
    return names;
  }
  std::vector<std::string> ValueNames(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
      DWORD length = sizeof name;
      // The type and data pointers are null because only the name is wanted.
      LONG rc = RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) {
        ADD_FAILURE() << "RegEnumValueA at " << i << ": " << rc;
        break;
      }
      names.emplace_back(name);
    }
    return names;
  }

  HKEY root_ = nullptr;
};

TEST_F(Registry, CreateReportsNewOrExistingAndMakesTheWholePath) {
  DWORD disposition = 0;
  // The two parent keys are made on the way, and the disposition speaks of the last key in the
  // path.
  HKEY key = Create("One\\Two\\Three", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  // The trailing backslash is ignored, so this is the same key and is reported as existing.
  key = Create("One\\Two\\Three\\", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
  HKEY two = nullptr;
  ASSERT_EQ(RegOpenKeyExA(root_, "One\\Two", 0, KEY_READ, &two), ERROR_SUCCESS);
  EXPECT_EQ(Subkeys(two), std::vector<std::string>{"Three"});
  RegCloseKey(two);
  // Starting from a value that is not null shows that a failed open clears the handle.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(root_, "One\\Four", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirSpelling) {
  RegCloseKey(Create("ZEL Gateway Service\\Parameters"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(root_, "zel gateway SERVICE\\parameters", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // Opening under another spelling neither renames the key nor adds a second one.
  EXPECT_EQ(Subkeys(root_), std::vector<std::string>{"ZEL Gateway Service"});
  ASSERT_EQ(Set(key, "HomeDSA", REG_SZ, std::string("SRV1", 5)), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, "SiteDN", REG_SZ, std::string("x", 2)), ERROR_SUCCESS);
  EXPECT_EQ(Get(key, "HOMEDSA"), std::string("SRV1", 5));
  // Rewriting under another spelling keeps the first spelling and place.
  ASSERT_EQ(Set(key, "homedsa", REG_SZ, std::string("SRV2", 5)), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"HomeDSA", "SiteDN"}));
  EXPECT_EQ(Get(key, "HomeDSA"), std::string("SRV2", 5));
  // Letters of code page 1252 fold as well.
  RegCloseKey(Create("Caf\xE9"));
  HKEY accented = nullptr;
  // In code page 1252 the bytes E9 and C9 are the small and capital form of the same accented
  // letter.
  EXPECT_EQ(RegOpenKeyExA(root_, "CAF\xC9", 0, KEY_READ, &accented), ERROR_SUCCESS);
  RegCloseKey(accented);
  RegCloseKey(key);
}

TEST_F(Registry, QueryGivesTheSizeThenTheDataOfEveryType) {
  // The stored bytes must come back unchanged whatever the type says: a string without its NUL
  // stays at 3 bytes, the variable in the expandable string is not replaced, and an empty value
  // has size 0.
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {"Sz", REG_SZ, std::string("abc\0", 4)},
      {"SzWithoutNul", REG_SZ, "abc"},
      {"Expand", REG_EXPAND_SZ, std::string("%SystemRoot%\\x\0", 15)},
      {"Multi", REG_MULTI_SZ, std::string("ENVELOPE.IPM\0IPM\0\0", 19)},
      {"EmptyMulti", REG_MULTI_SZ, std::string("\0", 1)},
      {"Dword", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
      {"Binary", REG_BINARY, std::string("\x00\xFF\x10\x80\x9D", 5)},
      {"None", REG_NONE, ""},
  };
  HKEY key = Create("Values");
  for (const auto& c : cases) ASSERT_EQ(Set(key, c.name, c.type, c.bytes), ERROR_SUCCESS) << c.name;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 99 is no type used in the table, so a query that failed to set the type would be noticed.
    DWORD type = 99, size = 0;
    ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.bytes.size());
    std::string data(c.bytes.size() + 4, '#');
    // An empty value has no smaller buffer to try, and size - 1 would wrap to the largest DWORD.
    if (size > 0) {
      DWORD small = size - 1;
      EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &small),
                ERROR_MORE_DATA);
      // The failed call must report the full size needed, so that a caller can enlarge its buffer
      // and ask again.
      EXPECT_EQ(small, size);
    }
    // The buffer is 4 bytes larger than the value, so the call has to lower room to the true size.
    DWORD room = static_cast<DWORD>(data.size());
    ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &room),
              ERROR_SUCCESS);
    EXPECT_EQ(room, c.bytes.size());
    EXPECT_EQ(data.substr(0, room), c.bytes);
  }
  RegCloseKey(key);
}

TEST_F(Registry, MissingValuesAndTheDefaultValue) {
  HKEY key = Create("Defaults");
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Nothing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A null name means the key's default value, which does not exist until it is set.
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(key, "Nothing"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Set(key, nullptr, REG_SZ, std::string("d", 2)), ERROR_SUCCESS);
  // The value was set under a null name and is read under an empty one: both mean the default
  // value.
  EXPECT_EQ(Get(key, ""), std::string("d", 2));
  EXPECT_EQ(RegDeleteValueA(key, ""), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  BYTE buffer[4];
  // A data buffer without a size pointer is refused before the missing name matters.
  EXPECT_EQ(RegQueryValueExA(key, "Nothing", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(Registry, StringsCrossBetweenTheAnsiAndWideForms) {
  HKEY key = Create("Wide");
  // "café€" in code page 1252, with its NUL.
  ASSERT_EQ(Set(key, "Ansi", REG_SZ, std::string("caf\xE9\x80\0", 6)), ERROR_SUCCESS);
  BYTE wide[32];
  DWORD size = sizeof wide, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"ANSI", nullptr, &type, wide, &size), ERROR_SUCCESS);
  // The six bytes become six UTF-16 units, low byte first, so 12 bytes. The euro sign is 0x80 in
  // the code page and U+20AC in UTF-16, hence AC 20.
  const BYTE expected[] = {'c', 0, 'a', 0, 'f', 0, 0xE9, 0, 0xAC, 0x20, 0, 0};
  ASSERT_EQ(size, sizeof expected);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wide), size),
            std::string(reinterpret_cast<const char*>(expected), sizeof expected));
  // Binary data is never converted.
  const char16_t text[] = u"x\u20AC";
  // The size is given in bytes, not characters: three units with the NUL are 6 bytes. Read in the
  // ANSI form they become 3.
  ASSERT_EQ(RegSetValueExW(key, u"Wide", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  EXPECT_EQ(Get(key, "Wide"), std::string("x\x80\0", 3));
  ASSERT_EQ(RegSetValueExW(key, u"Bin", 0, REG_BINARY, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  EXPECT_EQ(Get(key, "Bin").size(), sizeof text);
  // Wide key names enumerate in both forms.
  HKEY sub = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key, u"\u00C9t\u00E9", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  EXPECT_EQ(Subkeys(key), std::vector<std::string>{"\xC9t\xE9"});
  char16_t name[16];
  // Unlike the data sizes above, the length of a name counts characters, so it is 16 and not 32.
  DWORD length = 16;
  ASSERT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, length), u"\u00C9t\u00E9");
  RegCloseKey(key);
}

TEST_F(Registry, EnumerationOrderAndShortBuffers) {
  HKEY key = Create("Order");
  // The keys are created out of order on purpose, to show that the enumeration sorts them.
  for (const char* sub : {"b", "A", "c", "_x"}) RegCloseKey(Create((std::string("Order\\") + sub).c_str()));
  // Case-blind order, upper-case letters before the underscore as on NT.
  EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"A", "b", "c", "_x"}));
  for (const char* value : {"zeta", "alpha", "mid"})
    ASSERT_EQ(Set(key, value, REG_DWORD, std::string("\1\0\0\0", 4)), ERROR_SUCCESS);
  // Values are not sorted but keep the order in which they were first set.
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"zeta", "alpha", "mid"}));

  char name[8];
  DWORD length = 2;  // "_x" needs 3 with its NUL
  // Index 3 is "_x", the last of the four keys, so index 4 below is past the end.
  EXPECT_EQ(RegEnumKeyExA(key, 3, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  length = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(key, 4, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  length = 4;  // "zeta" needs 5
  EXPECT_EQ(RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  BYTE data[2];
  DWORD size = sizeof data, type = 0;
  length = sizeof name;
  // The name "alpha" fits but its 4 bytes of data do not fit in 2. The call fails and still
  // delivers the name, the type and the size needed.
  EXPECT_EQ(RegEnumValueA(key, 1, name, &length, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_STREQ(name, "alpha");
  length = sizeof name;
  EXPECT_EQ(RegEnumValueA(key, 3, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(Registry, QueryInfoKeyCountsAndMeasures) {
  HKEY key = Create("Info");
  RegCloseKey(Create("Info\\Short"));
  RegCloseKey(Create("Info\\AMuchLongerName"));
  ASSERT_EQ(Set(key, "Classes", REG_MULTI_SZ, std::string("ENVELOPE.IPM\0\0", 14)), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, "P", REG_BINARY, std::string(40, 'b')), ERROR_SUCCESS);
  DWORD subkeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  // The counts and lengths that are not wanted are passed as null.
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &maxSub, nullptr, &values, &maxName, &maxData,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 2u);
  // The longest subkey name, AMuchLongerName, has 15 characters, and the longest value name,
  // Classes, has 7. Neither count includes a NUL.
  EXPECT_EQ(maxSub, 15u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 7u);
  // The 14 bytes of the multi-string take two bytes per character once stored. The 40 bytes of
  // binary data are larger than that, so they set the maximum.
  EXPECT_EQ(maxData, 40u);  // the multi-string is 28 bytes as stored
  RegCloseKey(key);
}

TEST_F(Registry, DeleteKeyRefusesSubkeysAndOrphansOpenHandles) {
  RegCloseKey(Create("Tree\\Leaf"));
  HKEY leaf = nullptr;
  ASSERT_EQ(RegOpenKeyExA(root_, "Tree\\Leaf", 0, KEY_ALL_ACCESS, &leaf), ERROR_SUCCESS);
  ASSERT_EQ(Set(leaf, "v", REG_DWORD, std::string(4, '\0')), ERROR_SUCCESS);
  // A key that still has a subkey is not deleted, which is why DeleteTree works from the bottom
  // up.
  EXPECT_EQ(RegDeleteKeyA(root_, "Tree"), ERROR_ACCESS_DENIED);
  // The path is matched without case, and only its last key is deleted; Tree stays.
  EXPECT_EQ(RegDeleteKeyA(root_, "tree\\LEAF"), ERROR_SUCCESS);
  DWORD size = 0;
  // The open handle outlives its key: queries through it say that the key was deleted, yet it can
  // and must still be closed.
  EXPECT_EQ(RegQueryValueExA(leaf, "v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(leaf), ERROR_SUCCESS);
  // A key made again under the old name starts empty.
  HKEY again = Create("Tree\\Leaf");
  EXPECT_EQ(RegQueryValueExA(again, "v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(again);
  EXPECT_EQ(RegDeleteKeyA(root_, "Tree\\Missing"), ERROR_FILE_NOT_FOUND);
  // An empty path names the predefined root itself, which cannot be deleted.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, HandlesCarryTheirAccessRights) {
  RegCloseKey(Create("Rights\\Existing"));
  struct Case {
    REGSAM access;
    // Whether each operation is expected to succeed through a handle opened with that access.
    bool query, set, enumerate, createNew;
  } cases[] = {
      {KEY_READ, true, false, true, false},         {KEY_WRITE, false, true, false, true},
      {KEY_QUERY_VALUE, true, false, false, false}, {KEY_ALL_ACCESS, true, true, true, true},
      {GENERIC_READ, true, false, true, false},
  };
  HKEY writer = Create("Rights");
  ASSERT_EQ(Set(writer, "v", REG_DWORD, std::string("\1\0\0\0", 4)), ERROR_SUCCESS);
  RegCloseKey(writer);
  // Each case tries to create a key under a new name, New0 to New4. With a shared name, the key
  // made in the KEY_WRITE case would exist for the later ones, and opening it would succeed
  // without the right to create.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(root_, "Rights", 0, c.access, &key), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS, c.query);
    EXPECT_EQ(Set(key, "v", REG_DWORD, std::string("\2\0\0\0", 4)) == ERROR_SUCCESS, c.set);
    char name[32];
    DWORD length = sizeof name;
    // Rights\Existing guarantees a subkey at index 0, so a failure here can only mean a missing
    // right.
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS, c.enumerate);
    HKEY sub = nullptr;
    std::string fresh = "New" + std::to_string(n++);
    EXPECT_EQ(RegCreateKeyExA(key, fresh.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr) == ERROR_SUCCESS,
              c.createNew);
    RegCloseKey(sub);
    // Opening what exists needs no right on the parent.
    EXPECT_EQ(RegCreateKeyExA(key, "Existing", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
    RegCloseKey(key);
  }
}

TEST_F(Registry, BadPathsAndHandles) {
  // A path may not begin with a backslash or contain an empty part, and a single name of 256
  // characters is too long.
  struct Case {
    std::string path;
    LONG rc;
  } cases[] = {
      {"\\Leading", ERROR_BAD_PATHNAME},
      {"Double\\\\Slash", ERROR_BAD_PATHNAME},
      {std::string(256, 'k'), ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root_, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), c.rc)
        << c.path;
  }
  // The longest name allowed is 255 characters, so this one succeeds where 256 failed above.
  RegCloseKey(Create(std::string(255, 'k').c_str()));
  HKEY key = Create("Closing");
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle is recognised as invalid, both when it is closed again and when it is used in
  // a query.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  // Closing a predefined root succeeds and does not shut it: TearDown still works through it.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(Registry, ClassesRootIsTheMachineClassesKey) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "MAPI Conversions\\ZelRegistryTest.dll", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The key made through HKEY_CLASSES_ROOT is found under Software\Classes of the machine, in
  // another spelling, so both names lead to one key.
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\MAPI Conversions\\zelregistrytest.DLL", 0, KEY_READ, &key),
      ERROR_SUCCESS);
  RegCloseKey(key);
  // This key lies outside the scratch key, so the fixture's cleanup would not reach it.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "MAPI Conversions\\ZelRegistryTest.dll"), ERROR_SUCCESS);
  // A fresh machine has the services key that setup opens without creating.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(Registry, ConnectAnswersOnlyForThisComputer) {
  setenv("COMPUTERNAME", "ZELHOST", 1);
  // Null, an empty name, the bare name in another case and the name with two backslashes all mean
  // this computer. The cast gives the list one element type, which a plain nullptr would prevent.
  for (const char* name : {static_cast<const char*>(nullptr), "", "zelhost", "\\\\ZELHOST"}) {
    HKEY remote = nullptr;
    ASSERT_EQ(RegConnectRegistryA(name, HKEY_LOCAL_MACHINE, &remote), ERROR_SUCCESS) << (name ? name : "null");
    HKEY key = nullptr;
    // SetUp made this key through the local root, so finding it here shows that the connected
    // handle leads to the same registry.
    EXPECT_EQ(RegOpenKeyExA(remote, kTestRoot, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegCloseKey(remote), ERROR_SUCCESS);
  }
  HKEY remote = nullptr;
  EXPECT_EQ(RegConnectRegistryA("\\\\OTHERHOST", HKEY_LOCAL_MACHINE, &remote), ERROR_BAD_NETPATH);
  EXPECT_EQ(remote, nullptr);
  unsetenv("COMPUTERNAME");
}

// Runs body in a forked child; returns its exit code.
template <typename Body>
int InChild(Body body) {
  pid_t pid = fork();
  // The child leaves through _exit, so it does not go on into the remaining tests or run the
  // parent's cleanup.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and gives -1, which no body here returns.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Registry, AnotherProcessSeesEveryChange) {
  // The parent's connection is open before the fork; the child must not use it.
  HKEY key = Create("Shared");
  ASSERT_EQ(Set(key, "FromParent", REG_SZ, std::string("p", 2)), ERROR_SUCCESS);
  // The child opens its own handle and reports each failed step by its own code, 10 to 13. Test
  // assertions would be recorded only in the child's memory and be lost to the parent.
  int rc = InChild([] {
    HKEY shared = nullptr;
    std::string path = std::string(kTestRoot) + "\\Shared";
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &shared) != ERROR_SUCCESS) return 10;
    char data[8];
    DWORD size = sizeof data;
    if (RegQueryValueExA(shared, "fromparent", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS ||
        std::string(data, size) != std::string("p", 2))
      return 11;
    DWORD number = 7;
    if (RegSetValueExA(shared, "FromChild", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4) != ERROR_SUCCESS)
      return 12;
    HKEY sub = nullptr;
    if (RegCreateKeyExA(shared, "ChildKey", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) != ERROR_SUCCESS)
      return 13;
    return 0;
  });
  ASSERT_EQ(rc, 0);
  // The parent reads through the handle it opened before the fork, so the child's change must be
  // visible without opening the key again. The number 7 is stored low byte first.
  EXPECT_EQ(Get(key, "FromChild"), std::string("\7\0\0\0", 4));
  EXPECT_EQ(Subkeys(key), std::vector<std::string>{"ChildKey"});
  RegCloseKey(key);
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  HKEY key = Create("Busy");
  constexpr int kEach = 40;
  // Both processes run this on the same key. The prefix keeps their value names apart, so no write
  // replaces another.
  auto writer = [](const char* prefix) {
    HKEY busy = nullptr;
    std::string path = std::string(kTestRoot) + "\\Busy";
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &busy) != ERROR_SUCCESS) return 1;
    for (DWORD i = 0; i < kEach; ++i) {
      std::string name = prefix + std::to_string(i);
      if (RegSetValueExA(busy, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4) != ERROR_SUCCESS) return 2;
    }
    RegCloseKey(busy);
    return 0;
  };
  // The fork comes before either side writes, so that the two loops can overlap.
  pid_t pid = fork();
  if (pid == 0) _exit(writer("child"));
  int mine = writer("parent");
  int status = 0;
  // The child is collected before any assertion, since a failed ASSERT would return and leave it
  // unwaited for.
  waitpid(pid, &status, 0);
  ASSERT_EQ(mine, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // 40 values from each process make 80. A smaller count would mean that one process had
  // overwritten the other's changes.
  EXPECT_EQ(values, 2u * kEach);
  RegCloseKey(key);
}

}  // namespace
