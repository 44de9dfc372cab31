// The performance object's registration and its Linkage list, byte for
// byte, and removal back to the registry as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setupapi/exchinst/exchinst.h"
#include "setupapi/exchinst/tests/registry_snapshot.h"

using exchinst_test::ReadValues;
using exchinst_test::Value;
using namespace std::string_literals;

namespace {

// Registers and removes a performance object in the registry and compares the result byte for
// byte. The object's key holds the library and its entry points under Performance and the list of
// services using it under Linkage\Export; each service's key points back to the object through
// Parameters\ObjectClass. Installing therefore touches two trees, and full removal takes one step
// for the list and another for each key. SetUp deletes the trees the tests use, so every test
// starts without them.
const std::string kServices = "SYSTEM\\CurrentControlSet\\Services";
const std::string kObject = kServices + "\\ZEL Exchange API";

class PerfMon : public ::testing::Test {
 protected:
  void SetUp() override {
    exchinst_test::DeleteTree(kObject);
    for (const char* s : {"ZELGW1", "ZELGW2", "A", "B", "C"}) exchinst_test::DeleteTree(kServices + "\\" + s);
    // A neighbouring service that no test touches; it shows that a recursive delete stays inside
    // its own key.
    exchinst_test::SetString(kServices + "\\Other", "Start", "\x03\0\0\0"s, REG_DWORD);
  }

  // Opens the object's Linkage key for HrAddServiceToLinkage / HrRemoveName.
  HKEY Linkage() {
    // The key is created when it is missing, which the cases without a list depend on. The caller
    // closes the handle.
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kObject + "\\Linkage").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    return key;
  }
  std::vector<Value> Export() { return ReadValues(kObject + "\\Linkage"); }
};

HRESULT Install(const char* service) {
  return HrInstallServicePerfMon(service, "ZEL Exchange API", "C:\\WINNT\\system32\\zel3eper.dll",
                                 "OpenGatewayPerformanceData", "CollectGatewayPerformanceData",
                                 "CloseGatewayPerformanceData");
}

}  // namespace

TEST_F(PerfMon, InstallWritesTheObjectAndTheServiceKeys) {
  ASSERT_EQ(Install("ZELGW1"), S_OK);
  EXPECT_EQ(ReadValues(kObject + "\\Performance"),
            (std::vector<Value>{{"Library", REG_SZ, "C:\\WINNT\\system32\\zel3eper.dll\0"s},
                                {"Open", REG_SZ, "OpenGatewayPerformanceData\0"s},
                                {"Collect", REG_SZ, "CollectGatewayPerformanceData\0"s},
                                {"Close", REG_SZ, "CloseGatewayPerformanceData\0"s}}));
  // The first zero ends the name and the second ends the list.
  EXPECT_EQ(Export(), (std::vector<Value>{{"Export", REG_MULTI_SZ, "ZELGW1\0\0"s}}));
  EXPECT_TRUE(exchinst_test::KeyExists(kServices + "\\ZELGW1\\Linkage"));
  EXPECT_TRUE(ReadValues(kServices + "\\ZELGW1\\Linkage").empty());
  EXPECT_EQ(ReadValues(kServices + "\\ZELGW1\\Parameters"),
            (std::vector<Value>{{"ObjectClass", REG_SZ, "ZEL Exchange API\0"s}}));

  // A second instance goes first; installing the first again changes nothing.
  ASSERT_EQ(Install("ZELGW2"), S_OK);
  // The name is found in spite of its case, and the entry keeps both its place and its stored
  // spelling.
  ASSERT_EQ(Install("zelgw1"), S_OK);
  EXPECT_EQ(Export(), (std::vector<Value>{{"Export", REG_MULTI_SZ, "ZELGW2\0ZELGW1\0\0"s}}));
}

TEST_F(PerfMon, LinkageListEdits) {
  // A new name goes to the front, and a removal takes out every equal entry, ignoring case. When
  // the last name goes, the value stays as a single zero byte and emptied turns TRUE. That "\0"s
  // has length one, so it does not count as the empty string that stands for "as stored".
  struct Case {
    const char* what;
    std::string stored;  // empty: no Export value
    bool add;
    const char* name;
    HRESULT hr;
    std::string after;  // empty: the value as stored
    BOOL emptied;
  } cases[] = {
      {"add to B, C", "B\0C\0\0"s, true, "A", S_OK, "A\0B\0C\0\0"s, FALSE},
      {"add b to A, B, C", "A\0B\0C\0\0"s, true, "b", S_OK, "", FALSE},
      {"add to no list", "", true, "A", S_OK, "A\0\0"s, FALSE},
      {"remove B from A, B, B", "A\0B\0B\0\0"s, false, "B", S_OK, "A\0\0"s, FALSE},
      {"remove A from A", "A\0\0"s, false, "a", S_OK, "\0"s, TRUE},
      {"remove X from A", "A\0\0"s, false, "X", S_OK, "", FALSE},
      {"remove from no list", "", false, "A", E_FAIL, "", FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exchinst_test::DeleteTree(kObject);
    if (!c.stored.empty()) exchinst_test::SetString(kObject + "\\Linkage", "Export", c.stored, REG_MULTI_SZ);
    HKEY key = Linkage();
    // Neither TRUE nor FALSE, so the check shows that HrRemoveName sets the flag even when it
    // fails for want of a list.
    BOOL emptied = 9;
    HRESULT hr = c.add ? HrAddServiceToLinkage(key, c.name) : HrRemoveName(key, c.name, &emptied);
    RegCloseKey(key);
    EXPECT_EQ(hr, c.hr);
    if (!c.add) {
      EXPECT_EQ(emptied, c.emptied);
    }
    std::string expected = c.after.empty() ? c.stored : c.after;
    if (expected.empty()) {
      EXPECT_TRUE(Export().empty());
    } else {
      EXPECT_EQ(Export(), (std::vector<Value>{{"Export", REG_MULTI_SZ, expected}}));
    }
  }

  // A list of another type is refused and kept.
  exchinst_test::SetString(kObject + "\\Linkage", "Export", "A\0"s, REG_SZ);
  HKEY key = Linkage();
  BOOL emptied = 9;
  EXPECT_EQ(HrAddServiceToLinkage(key, "B"), E_FAIL);
  EXPECT_EQ(HrRemoveName(key, "A", &emptied), E_FAIL);
  RegCloseKey(key);
  EXPECT_EQ(Export(), (std::vector<Value>{{"Export", REG_SZ, "A\0"s}}));
}

TEST_F(PerfMon, MultiStringHelpers) {
  // Counts ab and c with their zeros, 3 + 2 = 5. The zero the compiler adds to the literal ends
  // the list and is not counted.
  EXPECT_EQ(CbMultiSz("ab\0c\0"), 5u);
  EXPECT_EQ(CbMultiSz(""), 0u);
  EXPECT_EQ(CbMultiSz(nullptr), 0u);
  const char list[] = "msexchangesa\0MSExchangeDS\0";
  EXPECT_EQ(HrNameContained("MSEXCHANGEDS", list, sizeof list), S_OK);
  // Only a whole name matches; the beginning of an entry is not enough.
  EXPECT_EQ(HrNameContained("msexchange", list, sizeof list), ZEL_E_NOT_FOUND);
  // The length bounds the walk: the second string lies beyond it.
  EXPECT_EQ(HrNameContained("MSExchangeDS", list, 13), ZEL_E_NOT_FOUND);
}

TEST_F(PerfMon, InstallThenRemoveLeavesTheRegistryAsBefore) {
  std::vector<std::string> before = exchinst_test::Snapshot();
  ASSERT_EQ(Install("ZELGW1"), S_OK);
  ASSERT_EQ(Install("ZELGW2"), S_OK);
  // Guards the final comparison: two empty snapshots would be equal without proving anything.
  ASSERT_GT(before.size(), 2u);
  ASSERT_NE(exchinst_test::Snapshot(), before);

  BOOL emptied = 9;
  ASSERT_EQ(HrRemoveServicePerfMon("ZELGW1", "ZEL Exchange API", &emptied), S_OK);
  EXPECT_EQ(emptied, FALSE);
  ASSERT_EQ(HrRemoveRegistry("ZELGW1"), S_OK);
  // The flag is TRUE only now, when no service is left. The object's own key is still there with
  // an empty list, so the caller has to delete it with HrRemoveRegistry, as is done below.
  ASSERT_EQ(HrRemoveServicePerfMon("zelgw2", "ZEL Exchange API", &emptied), S_OK);
  EXPECT_EQ(emptied, TRUE);
  EXPECT_EQ(Export(), (std::vector<Value>{{"Export", REG_MULTI_SZ, "\0"s}}));
  ASSERT_EQ(HrRemoveRegistry("ZELGW2"), S_OK);
  ASSERT_EQ(HrRemoveRegistry("ZEL Exchange API"), S_OK);
  EXPECT_EQ(exchinst_test::Snapshot(), before);
}

TEST_F(PerfMon, RemovingWithoutTheObjectCreatesItsEmptyLinkageAndFails) {
  BOOL emptied = 9;
  // The failing call still has a side effect: it opens Linkage by creating it, which leaves an
  // empty key behind.
  EXPECT_EQ(HrRemoveServicePerfMon("ZELGW1", "ZEL Exchange API", &emptied), E_FAIL);
  EXPECT_EQ(emptied, FALSE);
  EXPECT_TRUE(exchinst_test::KeyExists(kObject + "\\Linkage"));
}

TEST_F(PerfMon, RemoveRegistryDeletesEveryLevel) {
  exchinst_test::SetString(kServices + "\\A\\L1\\L2\\L3", "v", "deep\0"s);
  // A sibling whose name begins like L1, so the delete has to cover several children as well as
  // several levels.
  exchinst_test::SetString(kServices + "\\A\\L1b", "v", "x\0"s);
  ASSERT_EQ(HrRemoveRegistry("a"), S_OK);
  EXPECT_FALSE(exchinst_test::KeyExists(kServices + "\\A"));
  EXPECT_TRUE(exchinst_test::KeyExists(kServices + "\\Other"));
  EXPECT_EQ(HrRemoveRegistry("A"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}
