// The service entry and its parameters, the instance enumeration and the
// readers of a service's configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/global_memory.h"
#include "setupapi/exchinst/exchinst.h"
#include "setupapi/exchinst/scm_calls.h"
#include "setupapi/exchinst/tests/registry_snapshot.h"

using exchinst_test::ReadValues;
using exchinst_test::Value;
using namespace std::string_literals;

namespace {

// Drives the service calls against registry keys that the tests fill and read back themselves,
// comparing exact bytes, terminators included. Install fixes every argument but the name and
// account, so a test states only what it varies, and Take turns a returned block into a string and
// frees it. The first two tests skip unless kScmCallsWired is set; the reader test needs nothing
// but registry values and has no such condition. Blocks handed out by the service calls belong to
// the test, which has to free them.
const std::string kServices = "SYSTEM\\CurrentControlSet\\Services";
// The names are separated by NULs inside the literal, and the NUL the compiler adds after the last
// one closes the list.
constexpr char kDependencies[] = "msexchangesa\0msexchangeds\0msexchangeis\0msexchangemta\0";
constexpr char kNoScm[] = "the service control manager is not wired to the platform yet";

HRESULT Install(const char* name, const char* account = "LocalSystem") {
  return HrInstallService("EXSRV1", "/o=ZEL/ou=Site1", "ZEL Exchange Gateway (GW1)", name, "ZEL GW1",
                          "61DF5950-E40A-11ce-A2C9-00AA0040E865", "ZEL Exchange API", "C:\\ZEL\\ZEL3EAPI.EXE",
                          kDependencies, account, "");
}

// The length has to be given because the block may hold several strings: built from the pointer
// alone, the result would stop at the first NUL. The block is freed here, so the caller's pointer
// is dead afterwards.
std::string Take(LPSTR block, size_t bytes) {
  std::string s(block, bytes);
  GlobalFree(block);
  return s;
}

}  // namespace

TEST(Service, InstallWritesTheEntryAndParametersAndRemoveLeavesTheRegistryAsBefore) {
  if (!zel::exchinst::kScmCallsWired) GTEST_SKIP() << kNoScm;
  // This neighbouring entry exists before the snapshot is taken, so the comparison at the end also
  // shows that install and remove leave other services alone.
  exchinst_test::SetString(kServices + "\\Other", "Start", "\x03\0\0\0"s, REG_DWORD);
  std::vector<std::string> before = exchinst_test::Snapshot();
  ASSERT_EQ(Install("ZELGW1"), S_OK);
  // The vectors are compared in order, so name, type, bytes and sequence all count. A REG_DWORD is
  // four bytes with the lowest first: 10 00 00 00 is 16, a service in its own process.
  // DependOnService ends in two NULs, one for the last name and one for the list.
  EXPECT_EQ(ReadValues(kServices + "\\ZELGW1"),
            (std::vector<Value>{
                {"Type", REG_DWORD, "\x10\0\0\0"s},
                {"Start", REG_DWORD, "\x03\0\0\0"s},
                {"ErrorControl", REG_DWORD, "\x01\0\0\0"s},
                {"ImagePath", REG_EXPAND_SZ, "C:\\ZEL\\ZEL3EAPI.EXE\0"s},
                {"DisplayName", REG_SZ, "ZEL Exchange Gateway (GW1)\0"s},
                {"ObjectName", REG_SZ, "LocalSystem\0"s},
                {"DependOnService", REG_MULTI_SZ, "msexchangesa\0msexchangeds\0msexchangeis\0msexchangemta\0\0"s}}));
  // ProductGUID receives the product key, not a GUID; it is the value by which the enumeration
  // finds instances.
  EXPECT_EQ(ReadValues(kServices + "\\ZELGW1\\Parameters"),
            (std::vector<Value>{{"HomeDSA", REG_SZ, "EXSRV1\0"s},
                                {"SiteDN", REG_SZ, "/o=ZEL/ou=Site1\0"s},
                                {"CommonName", REG_SZ, "ZEL GW1\0"s},
                                {"ObjectGUID", REG_SZ, "61DF5950-E40A-11ce-A2C9-00AA0040E865\0"s},
                                {"ProductGUID", REG_SZ, "ZEL Exchange API\0"s}}));
  LPSTR out = nullptr;
  ASSERT_EQ(HrGetServiceExecutableName("ZELGW1", &out), S_OK);
  EXPECT_STREQ(out, "C:\\ZEL\\ZEL3EAPI.EXE");
  GlobalFree(out);

  // A name in use: the manager's code, folded, and the existing entry's
  // Parameters are not written over.
  exchinst_test::SetString(kServices + "\\ZELGW1\\Parameters", "HomeDSA", "KEEP\0"s);
  // The name differs from the installed one only in case and must still count as taken.
  EXPECT_EQ(Install("zelgw1"), static_cast<HRESULT>(0x80070436)) << "the code setup tells apart";
  // HomeDSA is the first value written, hence index 0. A failed install that still wrote its
  // parameters would have put EXSRV1 back in place of the marker.
  EXPECT_EQ(ReadValues(kServices + "\\ZELGW1\\Parameters")[0], (Value{"HomeDSA", REG_SZ, "KEEP\0"s}));

  EXPECT_EQ(HrRemoveService("ZELGW1"), S_OK);
  // Equality with the first snapshot shows that removal also takes the Parameters subkey and the
  // marker in it.
  EXPECT_EQ(exchinst_test::Snapshot(), before);
  EXPECT_EQ(HrRemoveService("ZELGW1"), HRESULT_FROM_WIN32(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST(Service, EnumerationFindsInstancesByProductKey) {
  if (!zel::exchinst::kScmCallsWired) GTEST_SKIP() << kNoScm;
  // The product key is stored in lower case here and asked for in mixed case below, so the match
  // has to ignore case.
  exchinst_test::SetString(kServices + "\\GwA\\Parameters", "ProductGUID", "zel exchange api\0"s);
  exchinst_test::SetString(kServices + "\\GwA", "DisplayName", "Gateway A\0"s);
  // An empty display name must yield a placeholder, otherwise the second list would lose its place
  // against the first.
  exchinst_test::SetString(kServices + "\\GwB", "DisplayName", "\0"s);
  exchinst_test::SetString(kServices + "\\GwB\\Parameters", "ProductGUID", "ZEL Exchange API\0"s);
  exchinst_test::SetString(kServices + "\\GwC\\Parameters", "ProductGUID", "Other\0"s);
  LPSTR names = nullptr, displays = nullptr;
  ASSERT_EQ(HrEnumProductServices("ZEL Exchange API", &names, &displays), S_OK);
  ASSERT_NE(names, nullptr);
  // Nine bytes are two names of three letters with their NULs, 4 + 4, and the closing NUL. The
  // display names take 10 + 17 + 1 = 28.
  EXPECT_EQ(Take(names, 9), "GwA\0GwB\0\0"s);
  EXPECT_EQ(Take(displays, 28), "Gateway A\0No Display Name!\0\0"s);
  // No match is a success with null lists. Both pointers still hold the freed blocks from above,
  // so the null checks prove that the call resets them.
  ASSERT_EQ(HrEnumProductServices("No Such Product", &names, &displays), S_OK);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(displays, nullptr);
  for (const char* s : {"GwA", "GwB", "GwC"}) exchinst_test::DeleteTree(kServices + "\\" + s);
}

TEST(ServiceReaders, ParametersAndImagePath) {
  const std::string key = kServices + "\\ZELREAD";
  exchinst_test::SetString(key, "ImagePath", "%SystemRoot%\\ZEL3EAPI.EXE\0"s, REG_EXPAND_SZ);
  exchinst_test::SetString(key + "\\Parameters", "HomeDSA", "EXSRV1\0"s);
  exchinst_test::SetString(key + "\\Parameters", "SiteDN", "/o=ZEL/ou=Site1"s);  // stored without its NUL
  exchinst_test::SetString(key + "\\Parameters", "CommonName", "GW1\0"s, REG_EXPAND_SZ);

  // The count is taken before the first read and compared at the end, so a block kept by any of
  // the calls between, failed ones included, would show.
  SIZE_T live = ZelGlobalLiveBlocks();
  LPSTR out = nullptr;
  ASSERT_EQ(HrGetServiceServerName("zelread", &out), S_OK);
  EXPECT_EQ(Take(out, 7), "EXSRV1\0"s);
  ASSERT_EQ(HrGetServiceSiteDN("ZELREAD", &out), S_OK);
  EXPECT_EQ(Take(out, 16), "/o=ZEL/ou=Site1\0"s) << "the string is given its NUL";
  ASSERT_EQ(HrGetServiceExecutableName("ZELREAD", &out), S_OK);
  // The path comes back as stored, with its environment variable not expanded.
  EXPECT_STREQ(out, "%SystemRoot%\\ZEL3EAPI.EXE");
  GlobalFree(out);

  // A pointer that is not null going in shows that the reader itself clears it on failure.
  out = reinterpret_cast<LPSTR>(1);
  EXPECT_EQ(HrGetServiceCommonName("ZELREAD", &out), E_FAIL) << "REG_EXPAND_SZ where REG_SZ is expected";
  EXPECT_EQ(out, nullptr);
  // A missing value under an existing key gives E_FAIL, while a missing key, as in the next check,
  // keeps the system's own code.
  EXPECT_EQ(
      HrGetRegistryString("ZELREAD", "SYSTEM\\CurrentControlSet\\Services\\%s\\Parameters", "Missing", REG_SZ, &out),
      E_FAIL);
  EXPECT_EQ(HrGetServiceServerName("NoSuchService", &out), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

  // An allocation failure after the type was read keeps its own code.
  ZelFailGlobalAlloc(1);
  EXPECT_EQ(HrGetServiceServerName("ZELREAD", &out), HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ZelGlobalLiveBlocks(), live);
  exchinst_test::DeleteTree(key);
}
