// The zelreg tool, run as its own process against the test's machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tools/tests/tool_run.h"
#include "platform/win32/registry.h"

namespace {

// Checks zelreg against the registry API in both directions: values the tool sets are read back
// with RegQueryValueExA, and values written with RegSetValueExA are shown by the tool's list and
// get. The remaining tests cover deletion and the exit codes, 1 for an operation that fails and 2
// for a refused command line. The tests write under one key, which the fixture deletes before and
// after each of them, so no values carry over.
constexpr const char* kKey = "HKLM\\SOFTWARE\\ZelToolTest";

tooltest::Result Zelreg(const std::vector<std::string>& args) { return tooltest::Run("zelreg", args); }

// Returns the stored bytes with their terminating zeros, since the string is built from the size
// the query reports. An empty sub means the test key itself. A value over 256 bytes does not fit
// the buffer and comes back as "<no value>".
std::string Read(const char* sub, const char* name, DWORD* type) {
  HKEY key = nullptr;
  // Must name the same key as kKey, which also carries the root.
  std::string path = std::string("SOFTWARE\\ZelToolTest") + (*sub ? "\\" : "") + sub;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char data[256];
  DWORD size = sizeof data;
  LONG rc = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? std::string(data, size) : "<no value>";
}

class Zelreg_ : public ::testing::Test {
 protected:
  // The exit code is ignored because the key is usually absent, and deleting an absent key exits
  // with 1.
  void SetUp() override { Zelreg({"delete", kKey}); }
  void TearDown() override { Zelreg({"delete", kKey}); }
};

TEST_F(Zelreg_, SetWritesTypedValuesThatTheRegistryReadsBack) {
  // The byte strings carry explicit lengths because they contain zeros: "ENVELOPE.IPM" and "IPM"
  // take 13 and 4 bytes with their terminators, and the list's closing zero makes 18. The UTF-8
  // pair C3 A9 comes back as the single byte E9, and numbers are stored low byte first.
  struct Case {
    std::vector<std::string> data;
    const char* type;
    DWORD expectedType;
    std::string bytes;  // as an A call reads them
  } cases[] = {
      {{"C:\\ZEL\\zel3eapi.exe"}, "REG_EXPAND_SZ", REG_EXPAND_SZ, std::string("C:\\ZEL\\zel3eapi.exe\0", 20)},
      {{"caf\xC3\xA9"}, "REG_SZ", REG_SZ, std::string("caf\xE9\0", 5)},
      {{"ENVELOPE.IPM", "IPM"}, "REG_MULTI_SZ", REG_MULTI_SZ, std::string("ENVELOPE.IPM\0IPM\0\0", 18)},
      {{}, "REG_MULTI_SZ", REG_MULTI_SZ, std::string("\0", 1)},
      {{"0x12345678"}, "REG_DWORD", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
      {{"16"}, "reg_dword", REG_DWORD, std::string("\x10\0\0\0", 4)},
      {{"00FF10"}, "REG_BINARY", REG_BINARY, std::string("\x00\xFF\x10", 3)},
      {{}, "REG_NONE", REG_NONE, ""},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string name = "V" + std::to_string(i++);
    SCOPED_TRACE(name);
    std::vector<std::string> args = {"set", std::string(kKey) + "\\Sub", name, c.type};
    args.insert(args.end(), c.data.begin(), c.data.end());
    ASSERT_EQ(Zelreg(args).exit, 0);
    // Starts at a value no case expects. Zero would not do, because REG_NONE is 0 and an untouched
    // variable would pass.
    DWORD type = 99;
    EXPECT_EQ(Read("Sub", name.c_str(), &type), c.bytes);
    EXPECT_EQ(type, c.expectedType);
  }
}

TEST_F(Zelreg_, ListAndGetShowWhatTheRegistryHolds) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZelToolTest\\Parameters", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "HomeDSA", 0, REG_SZ, reinterpret_cast<const BYTE*>("SRV1"), 5);
  // Four characters are written out and the literal's own zero is the fifth byte, which closes the
  // list.
  RegSetValueExA(key, "Classes", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>("A\0B\0"), 5);
  DWORD n = 42;
  RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4);
  RegSetValueExA(key, "Blob", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x01\xAB"), 2);
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("d"), 2);
  HKEY sub = nullptr;
  RegCreateKeyExA(key, "Linkage", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
  RegCloseKey(sub);
  RegCloseKey(key);

  // The path is typed in another case than the key was created with: the lookup ignores case,
  // while the output repeats the path as typed.
  tooltest::Result list = Zelreg({"list", "hklm\\software\\zeltooltest\\PARAMETERS"});
  EXPECT_EQ(list.exit, 0);
  EXPECT_EQ(list.out,
            "hklm\\software\\zeltooltest\\PARAMETERS\n"
            "    HomeDSA    REG_SZ    SRV1\n"
            "    Classes    REG_MULTI_SZ    A\\0B\n"
            "    Count    REG_DWORD    0x2a\n"
            "    Blob    REG_BINARY    01AB\n"
            "    (Default)    REG_SZ    d\n"
            "hklm\\software\\zeltooltest\\PARAMETERS\\Linkage\n");
  // get prints each string of a list on its own line, where list joins them with \0. An empty name
  // asks for the default value.
  struct Case {
    const char* name;
    const char* out;
  } gets[] = {{"homedsa", "SRV1\n"}, {"Classes", "A\nB\n"}, {"Count", "0x2a\n"}, {"", "d\n"}};
  for (const auto& g : gets) {
    tooltest::Result r = Zelreg({"get", std::string(kKey) + "\\Parameters", g.name});
    EXPECT_EQ(r.exit, 0) << g.name;
    EXPECT_EQ(r.out, g.out) << g.name;
  }
  EXPECT_EQ(Zelreg({"get", std::string(kKey) + "\\Parameters", "Missing"}).exit, 1);
}

TEST_F(Zelreg_, DeleteRemovesAValueOrAWholeTree) {
  ASSERT_EQ(Zelreg({"set", std::string(kKey) + "\\A\\B\\C", "v", "REG_SZ", "x"}).exit, 0);
  ASSERT_EQ(Zelreg({"set", std::string(kKey) + "\\A", "w", "REG_SZ", "y"}).exit, 0);
  EXPECT_EQ(Zelreg({"delete", std::string(kKey) + "\\A", "w"}).exit, 0);
  DWORD type = 0;
  // "<no value>" rather than "<no key>" shows that the key outlived its value.
  EXPECT_EQ(Read("A", "w", &type), "<no value>");
  // Without a value name the key goes together with B and C below it; a second attempt finds
  // nothing and exits with 1.
  EXPECT_EQ(Zelreg({"delete", std::string(kKey) + "\\A"}).exit, 0);
  EXPECT_EQ(Read("A", "v", &type), "<no key>");
  EXPECT_EQ(Zelreg({"delete", std::string(kKey) + "\\A"}).exit, 1);
}

TEST_F(Zelreg_, BadCommandLinesAreRefused) {
  // 0x100000000 is one more than 32 bits hold, and ABC has an odd number of hex digits.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"list"},
      {"frobnicate", kKey},
      {"list", "NOROOT\\SOFTWARE"},
      {"set", kKey, "v", "REG_DWORD", "0x100000000"},
      {"set", kKey, "v", "REG_DWORD", "twelve"},
      {"set", kKey, "v", "REG_BINARY", "ABC"},
      {"set", kKey, "v", "REG_SZ"},
      {"set", kKey, "v", "REG_WHATEVER", "x"},
  };
  for (const auto& args : cases) EXPECT_EQ(Zelreg(args).exit, 2) << (args.empty() ? "" : args[0]);
  // A bare root is a valid path, so the refusal counts as a failed operation, not a bad command
  // line.
  EXPECT_EQ(Zelreg({"delete", "HKLM"}).exit, 1);
}

}  // namespace
