// Conformance: the ADVAPI32 stand-in module, loaded by name, binds the
// registry's entry points, the legacy forms included.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/module.h"
#include "platform/win32/registry.h"

namespace {

using CreateKey = LONG (*)(HKEY, LPCSTR, HKEY*);
using OpenKey = LONG (*)(HKEY, LPCSTR, HKEY*);
using SetValue = LONG (*)(HKEY, LPCSTR, DWORD, LPCSTR, DWORD);
using QueryValue = LONG (*)(HKEY, LPCSTR, LPSTR, LONG*);
using EnumKey = LONG (*)(HKEY, DWORD, LPSTR, DWORD);
using CloseKey = LONG (*)(HKEY);

// The cast is unchecked: F has to match the exported function's real signature, and a name that is
// not found yields a null pointer, hence the lookups at the start of the test.
template <typename F>
F Bind(HMODULE module, const char* name) {
  return reinterpret_cast<F>(GetProcAddress(module, name));
}

}  // namespace

// Drives the registry through pointers bound by name. The steps build on each other: the key made
// first holds the child that the later calls query, enumerate and open.
TEST(Advapi32, TheLegacyRegistryFormsThroughTheModule) {
  HMODULE module = LoadLibraryA("ADVAPI32.DLL");
  ASSERT_NE(module, nullptr);
  for (const char* name :
       {"RegCloseKey", "RegCreateKeyA", "RegDeleteKeyA", "RegOpenKeyA", "RegQueryValueA", "RegSetValueA",
        "RegCreateKeyExA", "RegOpenKeyExA", "RegQueryValueExA", "RegSetValueExA", "RegEnumKeyA", "RegQueryInfoKeyA"})
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  auto createKey = Bind<CreateKey>(module, "RegCreateKeyA");
  auto openKey = Bind<OpenKey>(module, "RegOpenKeyA");
  auto setValue = Bind<SetValue>(module, "RegSetValueA");
  auto queryValue = Bind<QueryValue>(module, "RegQueryValueA");
  auto enumKey = Bind<EnumKey>(module, "RegEnumKeyA");
  auto closeKey = Bind<CloseKey>(module, "RegCloseKey");

  HKEY key = nullptr;
  ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZEL\\Legacy", &key), ERROR_SUCCESS);
  // Child is not created explicitly; setting its value brings the key into being, as the
  // enumeration below confirms. A length of 0 still stores the whole string.
  ASSERT_EQ(setValue(key, "Child", REG_SZ, "default text", 0), ERROR_SUCCESS);
  char text[32] = {};
  LONG size = sizeof text;
  ASSERT_EQ(queryValue(key, "Child", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "default text");
  // 12 characters plus the terminating NUL.
  EXPECT_EQ(size, 13);
  // The call overwrote size with 13, so the capacity is set again.
  size = sizeof text;
  ASSERT_EQ(queryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZEL", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "") << "an unset default value is empty";
  char name[32] = {};
  ASSERT_EQ(enumKey(key, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Child");
  // Child is the only subkey, so index 1 is already past the end.
  EXPECT_EQ(enumKey(key, 1, name, sizeof name), ERROR_NO_MORE_ITEMS);
  HKEY opened = nullptr;
  ASSERT_EQ(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZEL\\Legacy\\Child", &opened), ERROR_SUCCESS);
  EXPECT_EQ(closeKey(opened), ERROR_SUCCESS);
  EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZEL\\None", &opened), ERROR_FILE_NOT_FOUND);
  closeKey(key);
  EXPECT_TRUE(FreeLibrary(module));
}
