// The library's shared conventions: the argument check of every routine
// (which changes nothing and leaves outputs alone), Win32 folding and the
// buffer limit of composed registry paths.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <functional>
#include <string>

#include "platform/win32/global_memory.h"
#include "setupapi/exchinst/conventions.h"
#include "setupapi/exchinst/exchinst.h"
#include "setupapi/exchinst/tests/registry_snapshot.h"

namespace {

// A page that cannot be read and one that cannot be written.
struct Pages {
  // Sets up three kinds of bad pointer that are not null: one that faults on reading, one that
  // reads but faults on writing, and a string whose end cannot be reached. Protection is applied
  // last, since the pages must be writable while they are filled.
  Pages() {
    none = static_cast<char*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    readOnly = static_cast<char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(readOnly, 4096, PROT_READ);  // all zero: an empty string, and a null list entry
    // A string that runs into the unreadable page: readable start, no NUL.
    edge = static_cast<char*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    memset(edge, 'a', 4096);
    mprotect(edge + 4096, 4096, PROT_NONE);
  }
  // The edge mapping is released as one piece of 8192 bytes, although its halves have different
  // protection.
  ~Pages() {
    munmap(none, 4096);
    munmap(readOnly, 4096);
    munmap(edge, 8192);
  }
  char* none;
  char* readOnly;
  char* edge;
};

}  // namespace

// Runs each routine with one bad argument and the rest usable, so E_INVALIDARG can only come from
// that argument. Registry, live memory blocks and output variables are compared afterwards, which
// shows that the check comes before any work.
TEST(ArgumentCheck, EveryBadArgumentIsRefusedAndNothingChanges) {
  Pages pages;
  const char* unreadable = pages.none;
  const char* noNul = pages.edge + 4000;  // 96 readable characters, then a fault
  // Reading through these gives null or 0 without a fault, so an output check that only reads
  // would accept them; the refusal has to come from testing that the target can be written.
  auto* roString = reinterpret_cast<LPSTR*>(pages.readOnly);
  auto* roBool = reinterpret_cast<BOOL*>(pages.readOnly);
  HKEY hklm = HKEY_LOCAL_MACHINE;
  const char* ok = "x";
  // With the literal's own terminator this ends in two NULs, a complete list of "a" and "b".
  const char* list = "a\0b\0";
  // Both baselines are taken before any case runs. The cases are stored as callables, so building
  // the table calls nothing.
  std::vector<std::string> before = exchinst_test::Snapshot();
  SIZE_T liveBefore = ZelGlobalLiveBlocks();

  // The outputs start at recognisable values that are neither null nor 0, so a routine that clears
  // its outputs before checking its arguments is caught as well.
  LPSTR out = reinterpret_cast<LPSTR>(0x1234);
  LPSTR out2 = reinterpret_cast<LPSTR>(0x5678);
  BOOL flag = 7;
  DWORD type = 9, size = 9;
  LPBYTE data = reinterpret_cast<LPBYTE>(0x9abc);
  struct Case {
    // Names the case in the failure message, since the loop reports the same source line for all
    // of them.
    const char* what;
    std::function<HRESULT()> call;
  } cases[] = {
      {"install: first R null", [&] { return HrInstallService(nullptr, ok, ok, ok, ok, ok, ok, ok, list, ok, ok); }},
      {"install: last R unreadable",
       [&] { return HrInstallService(ok, ok, ok, ok, ok, ok, ok, ok, list, ok, unreadable); }},
      {"install: string without NUL before a fault",
       [&] { return HrInstallService(ok, ok, ok, noNul, ok, ok, ok, ok, list, ok, ok); }},
      {"remove service: null", [&] { return HrRemoveService(nullptr); }},
      {"enum: product key null", [&] { return HrEnumProductServices(nullptr, &out, &out2); }},
      {"enum: first output null", [&] { return HrEnumProductServices(ok, nullptr, &out2); }},
      {"enum: second output read-only", [&] { return HrEnumProductServices(ok, &out, roString); }},
      {"server name: name null", [&] { return HrGetServiceServerName(nullptr, &out); }},
      {"site: output null", [&] { return HrGetServiceSiteDN(ok, nullptr); }},
      {"common name: output read-only", [&] { return HrGetServiceCommonName(ok, roString); }},
      {"executable: name unreadable", [&] { return HrGetServiceExecutableName(unreadable, &out); }},
      {"string: format null", [&] { return HrGetRegistryString(ok, nullptr, ok, REG_SZ, &out); }},
      {"string: value name unreadable", [&] { return HrGetRegistryString(ok, "%s", unreadable, REG_SZ, &out); }},
      {"string: output null", [&] { return HrGetRegistryString(ok, "%s", ok, REG_SZ, nullptr); }},
      {"value: name null", [&] { return HrGetRegistryValue(hklm, nullptr, &type, &size, &data); }},
      {"value: type null", [&] { return HrGetRegistryValue(hklm, ok, nullptr, &size, &data); }},
      {"value: data null", [&] { return HrGetRegistryValue(hklm, ok, &type, &size, nullptr); }},
      {"perfmon: close name null", [&] { return HrInstallServicePerfMon(ok, ok, ok, ok, ok, nullptr); }},
      {"linkage: service null", [&] { return HrAddServiceToLinkage(hklm, nullptr); }},
      {"perfmon remove: object null", [&] { return HrRemoveServicePerfMon(ok, nullptr, &flag); }},
      {"perfmon remove: flag read-only", [&] { return HrRemoveServicePerfMon(ok, ok, roBool); }},
      {"remove name: flag null", [&] { return HrRemoveName(hklm, ok, nullptr); }},
      {"contained: list null", [&] { return HrNameContained(ok, nullptr, 4); }},
      {"remove registry: null", [&] { return HrRemoveRegistry(nullptr); }},
      {"remove registry: empty would be the whole Services key", [&] { return HrRemoveRegistry(""); }},
      {"remove registry: a path, not one key", [&] { return HrRemoveRegistry("a\\b"); }},
      {"contained keys: name buffer null", [&] { return HrDeleteContainedKeysInternal(hklm, nullptr); }},
      {"converter: library null", [&] { return HrInstallMessageConverter(nullptr, ok, list, nullptr, ok); }},
      {"converter: options unreadable", [&] { return HrInstallMessageConverter(ok, ok, list, unreadable, ok); }},
      {"converter: point null", [&] { return HrInstallMessageConverter(ok, ok, list, "", nullptr); }},
      {"remove converter: empty would be every registration", [&] { return HrRemoveMessageConverter(""); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), E_INVALIDARG) << c.what;

  EXPECT_EQ(out, reinterpret_cast<LPSTR>(0x1234));
  EXPECT_EQ(out2, reinterpret_cast<LPSTR>(0x5678));
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(type, 9u);
  EXPECT_EQ(data, reinterpret_cast<LPBYTE>(0x9abc));
  EXPECT_EQ(exchinst_test::Snapshot(), before);
  EXPECT_EQ(ZelGlobalLiveBlocks(), liveBefore);
  // The size routine has no HRESULT to return, so a list it cannot read shows as 0 bytes.
  EXPECT_EQ(CbMultiSz(unreadable), 0u);
}

// Separates the argument check from failures that come later: an empty required string gets past
// the check, and the error then has to be something other than E_INVALIDARG.
TEST(ArgumentCheck, EmptyOptionalAndRequiredStringsPass) {
  // R accepts an empty string: the lookup then runs and fails on its own.
  LPSTR out = nullptr;
  HRESULT hr = HrGetServiceServerName("", &out);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(hr, E_INVALIDARG);
  // The failed lookup must leave no block behind in the output for the caller to free.
  EXPECT_EQ(out, nullptr);
  // A format asking for more than its one string is refused, not run.
  EXPECT_EQ(HrGetRegistryString("x", "%s\\%s", "v", REG_SZ, &out), E_FAIL);
  EXPECT_EQ(HrGetRegistryString("x", "%d", "v", REG_SZ, &out), E_FAIL);
}

// Folding keeps 0 as success and otherwise puts the low 16 bits of the code under 0x80070000. So
// 1078, which is 0x436, becomes 0x80070436.
TEST(Win32Folding, CodesAndLastError) {
  using zel::exchinst::HrFoldLastError;
  using zel::exchinst::HrFoldWin32;
  EXPECT_EQ(HrFoldWin32(0), S_OK);
  EXPECT_EQ(HrFoldWin32(5), static_cast<HRESULT>(0x80070005));
  EXPECT_EQ(HrFoldWin32(1078), static_cast<HRESULT>(0x80070436));
  EXPECT_EQ(HrFoldWin32(1057), static_cast<HRESULT>(0x80070421));
  // The upper half of a code is cut off: 0x12345678 keeps only 0x5678, and the facility and the
  // failure bit stay intact.
  EXPECT_EQ(HrFoldWin32(0x12345678), static_cast<HRESULT>(0x80075678));
  SetLastError(5);
  EXPECT_EQ(HrFoldLastError(), static_cast<HRESULT>(0x80070005));
  // The last error can be 0 even though the call failed. Folding it like a plain code would give
  // S_OK, so this path answers E_FAIL instead.
  SetLastError(0);
  EXPECT_EQ(HrFoldLastError(), E_FAIL) << "a failed call never folds to success";
}

// Tests both sides of the limit. 34 + 215 + 11 is 260 characters, and the terminating NUL takes
// the last byte; with 216 there is no room for it.
TEST(RegistryPath, AComposedPathThatDoesNotFitIsEFail) {
  // "SYSTEM\CurrentControlSet\Services\" is 34 characters, "\Parameters" 11:
  // a name of 215 fills the 261-byte buffer exactly, one more overflows.
  LPSTR out = nullptr;
  EXPECT_EQ(HrGetServiceServerName(std::string(216, 'n').c_str(), &out), E_FAIL);
  // File-not-found is the wanted answer here: it shows that the path was composed whole and that
  // the registry was asked for it.
  EXPECT_EQ(HrGetServiceServerName(std::string(215, 'n').c_str(), &out), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(out, nullptr);
  // A format asking for more than its one string is refused, not run.
  EXPECT_EQ(HrGetRegistryString("x", "%s\\%s", "v", REG_SZ, &out), E_FAIL);
  EXPECT_EQ(HrGetRegistryString("x", "%d", "v", REG_SZ, &out), E_FAIL);
}
