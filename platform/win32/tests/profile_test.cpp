// Conformance: profile files read and written with the platform's rules,
// on small files built by hand.
#include "platform/win32/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/files.h"
#include "testsupport/files.h"

namespace {

namespace fs = std::filesystem;

// Reads and writes INI files through the private profile calls and compares exact bytes, return
// counts and files. Each test gets an empty directory and a path in file_, which WriteFile fills
// and ReadFile reads back raw, so that spacing and line ends can be checked. Lookup tests share
// one sample file, and the editing tests apply a chain of writes in which each result is the input
// of the next. The last test leaves that directory and works in the machine's windows folder, so
// it removes its own file.
class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zel::win32::MachineFolder() / "profile-test";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "TEST.INI").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteFile(const std::string& bytes, const std::string& path = {}) {
    // Binary mode keeps CR and LF exactly as the test wrote them.
    std::ofstream out(path.empty() ? file_ : path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string ReadFile() { return zel::testsupport::ReadWholeFile(file_); }
  // The value, or the list, with the count the call returned.
  std::pair<std::string, DWORD> Get(const char* section, const char* key, const char* def, DWORD size = 256) {
    std::string buffer(size + 1, '#');
    DWORD n = GetPrivateProfileStringA(section, key, def, buffer.data(), size, file_.c_str());
    bool list = section == nullptr || key == nullptr;
    std::size_t used = list ? n + 1 : n;  // a list's content runs up to its final NUL
    // A cut result leaves room for the closing NUL, so at most size - 1 bytes are content. The
    // test for a size above 0 keeps the unsigned subtraction from wrapping.
    if (size > 0 && used >= size) used = size - 1;
    return {buffer.substr(0, used), n};
  }

  fs::path dir_;
  std::string file_;
};

// The sample mixes blanks around values, both kinds of quotes, a line without an equals sign, a
// commented key, a repeated section, a padded section name and two kinds of line end.
constexpr char kSample[] =
    "; settings of the outbound converter\r\n"
    "[Exchange]\r\n"
    "RTFFile = MSG.RTF  \r\n"
    "WINMAIL=  \"OFF\"  \r\n"
    "Quoted='  spaced  '\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    ";RTFFile=commented\r\n"
    "[exchange]\r\n"
    "RTFFile=second\r\n"
    "[ Other ]\n"
    "Key=v\n";

TEST_F(Profile, ValuesAreFoundWithoutCaseAndTrimmed) {
  WriteFile(kSample);
  // The first matching section wins, so RTFFile=second is never returned. A key that is present
  // but empty gives an empty value and not the default. Blanks outside the quotes go and those
  // inside stay. The default loses its trailing blanks, and a null default counts as empty.
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    std::string value;
  } cases[] = {
      {"Exchange", "RTFFile", "x", "MSG.RTF"},
      {"EXCHANGE", "rtffile", "x", "MSG.RTF"},
      {"Exchange", "WINMAIL", "ON", "OFF"},
      {"Exchange", "Quoted", "", "  spaced  "},
      {"Exchange", "Empty", "dflt", ""},
      {"Exchange", "NoEquals", "dflt", ""},
      {"Exchange", "Missing", "dflt   ", "dflt"},
      {"Exchange", "Missing", nullptr, ""},
      {"Exchange", ";RTFFile", "dflt", "dflt"},
      {"Other", "KEY", "x", "v"},
      {"Nowhere", "Key", "d", "d"},
  };
  for (const auto& c : cases) {
    auto [value, n] = Get(c.section, c.key, c.def);
    EXPECT_EQ(value, c.value) << c.section << "/" << c.key;
    EXPECT_EQ(n, c.value.size()) << c.section << "/" << c.key;
  }
  // With no file at all, the lookup falls back to the default.
  file_ = (dir_ / "MISSING.INI").string();
  EXPECT_EQ(Get("Exchange", "RTFFile", "MSG.RTF").first, "MSG.RTF");
}

TEST_F(Profile, ValuesAndListsAreCutToTheBuffer) {
  WriteFile(kSample);
  // A cut value returns size - 1: MSG.RTF in 4 bytes gives "MSG" and 3. A cut list returns size -
  // 2, since two NULs must close it: 12 bytes hold "Exchange", a NUL, "O" and two NULs, and the
  // count is 10. A list that fits counts every NUL but the last. The repeated section is listed
  // once, and only the keys of its first occurrence appear.
  struct Case {
    const char* section;
    const char* key;
    DWORD size;
    std::string bytes;  // what the buffer holds, NULs included
    DWORD count;
  } cases[] = {
      {"Exchange", "RTFFile", 8, std::string("MSG.RTF\0", 8), 7},
      {"Exchange", "RTFFile", 4, std::string("MSG\0", 4), 3},
      {"Exchange", "RTFFile", 1, std::string("\0", 1), 0},
      {nullptr, nullptr, 64, std::string("Exchange\0Other\0\0", 16), 15},
      {nullptr, nullptr, 12, std::string("Exchange\0O\0\0", 12), 10},
      {nullptr, nullptr, 2, std::string("\0\0", 2), 0},
      {"exchange", nullptr, 64, std::string("RTFFile\0WINMAIL\0Quoted\0Empty\0NoEquals\0\0", 39), 38},
      {"Exchange", nullptr, 10, std::string("RTFFile\0\0\0", 10), 8},
      {"Nowhere", nullptr, 8, std::string("\0\0", 2), 0},
  };
  for (const auto& c : cases) {
    // Four spare bytes follow the size given to the call, so any write past the end changes a '#'.
    std::string buffer(c.size + 4, '#');
    DWORD n = GetPrivateProfileStringA(c.section, c.key, "dflt", buffer.data(), c.size, file_.c_str());
    EXPECT_EQ(n, c.count) << c.size;
    EXPECT_EQ(buffer.substr(0, c.bytes.size()), c.bytes) << c.size;
    EXPECT_EQ(buffer.substr(c.size), "####") << "wrote past the buffer, size " << c.size;
  }
  char untouched = '#';
  // A size of 0 leaves no room even for a NUL, so nothing is written and the count is 0.
  EXPECT_EQ(GetPrivateProfileStringA("Exchange", "RTFFile", "d", &untouched, 0, file_.c_str()), 0u);
  EXPECT_EQ(untouched, '#');
}

TEST_F(Profile, WritesBuildAndEditTheFile) {
  // The rows run in order on one file that the first row creates. An empty value keeps the key, a
  // null value removes it, and a null key removes the section together with its blank line.
  // Removing what is absent succeeds and changes nothing.
  struct Step {
    const char* section;
    const char* key;
    const char* value;
    std::string file;
  } steps[] = {
      {"Exchange", "RTFFile", "MSG.RTF", "[Exchange]\r\nRTFFile=MSG.RTF\r\n"},
      {"exchange", "WINMAIL", "OFF", "[Exchange]\r\nRTFFile=MSG.RTF\r\nWINMAIL=OFF\r\n"},
      {"MSMAIL", "X", "1", "[Exchange]\r\nRTFFile=MSG.RTF\r\nWINMAIL=OFF\r\n\r\n[MSMAIL]\r\nX=1\r\n"},
      {"EXCHANGE", "rtffile", "", "[Exchange]\r\nRTFFile=\r\nWINMAIL=OFF\r\n\r\n[MSMAIL]\r\nX=1\r\n"},
      {"Exchange", "WinMail", nullptr, "[Exchange]\r\nRTFFile=\r\n\r\n[MSMAIL]\r\nX=1\r\n"},
      {"Exchange", "Nothing", nullptr, "[Exchange]\r\nRTFFile=\r\n\r\n[MSMAIL]\r\nX=1\r\n"},
      {"Exchange", nullptr, nullptr, "[MSMAIL]\r\nX=1\r\n"},
      {"Absent", nullptr, nullptr, "[MSMAIL]\r\nX=1\r\n"},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(WritePrivateProfileStringA(s.section, s.key, s.value, file_.c_str()));
    // Streaming a null char pointer is undefined, so the null key of the last rows is spelled out.
    EXPECT_EQ(ReadFile(), s.file) << s.section << "/" << (s.key ? s.key : "null");
  }
}

TEST_F(Profile, WritesKeepTheOtherLinesAsTheyWere) {
  WriteFile("; top\n[A]\nk = 1 \n\n[B]\nz=2");
  ASSERT_TRUE(WritePrivateProfileStringA("A", "n", "2", file_.c_str()));
  // The new key goes after the section's last line that is not blank and ends in CRLF, while the
  // old lines keep their bare LF.
  EXPECT_EQ(ReadFile(), "; top\n[A]\nk = 1 \nn=2\r\n\n[B]\nz=2");
  ASSERT_TRUE(WritePrivateProfileStringA("B", "y", "3", file_.c_str()));
  // The last line had no line end, so it gets a CRLF before the new key follows.
  EXPECT_EQ(ReadFile(), "; top\n[A]\nk = 1 \nn=2\r\n\n[B]\nz=2\r\ny=3\r\n");
  ASSERT_TRUE(WritePrivateProfileStringA("a", "K", "one", file_.c_str()));
  // A replaced line keeps the file's spelling of the key and its own LF, but loses the blanks
  // around the equals sign and after the value.
  EXPECT_EQ(ReadFile(), "; top\n[A]\nk=one\nn=2\r\n\n[B]\nz=2\r\ny=3\r\n");
  // A value with a line break would smuggle in lines of its own.
  EXPECT_FALSE(WritePrivateProfileStringA("A", "k", "x\r\n[Evil]", file_.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA("A\n", "k", "x", file_.c_str()));
  EXPECT_EQ(ReadFile(), "; top\n[A]\nk=one\nn=2\r\n\n[B]\nz=2\r\ny=3\r\n");
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "x", file_.c_str()));
  // All three null is the request to flush cached profile data, and it succeeds without an edit.
  EXPECT_TRUE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, file_.c_str()));
  // A last line that ends in a CR alone is ended before a line follows it.
  WriteFile("[A]\nk=1\r");
  ASSERT_TRUE(WritePrivateProfileStringA("A", "n", "2", file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("B", "y", "3", file_.c_str()));
  EXPECT_EQ(ReadFile(), "[A]\nk=1\r\nn=2\r\n\r\n[B]\r\ny=3\r\n");
}

TEST_F(Profile, NumbersComeFromTheValuesStart) {
  WriteFile("[N]\nPlain=42\nTrailing=  17abc \nNegative=-5\nWord=abc\nEmpty=\n");
  // Digits are read up to the first character that is not one, so "17abc" gives 17. -5 wraps to
  // 4294967291 as a UINT. A word gives 0, whereas an empty value or a missing key gives the
  // default 9.
  struct Case {
    const char* key;
    UINT value;
  } cases[] = {
      {"Plain", 42}, {"Trailing", 17}, {"Negative", static_cast<UINT>(-5)}, {"Word", 0}, {"Empty", 9}, {"Missing", 9},
  };
  for (const auto& c : cases) EXPECT_EQ(GetPrivateProfileIntA("n", c.key, 9, file_.c_str()), c.value) << c.key;
}

TEST_F(Profile, BareNamesLiveInTheWindowsDirectory) {
  fs::path windows = zel::win32::MachineSubfolder("windows");
  fs::path file = windows / "Ruriz.INI";
  WriteFile("[Exchange]\r\nWINMAIL=OFF\r\n", file.string());
  char value[16];
  // The name differs in case from the file on disk, so a match on a case-sensitive host needs a
  // search that ignores case.
  EXPECT_EQ(GetPrivateProfileStringA("Exchange", "WINMAIL", "ON", value, sizeof value, "RURIZ.ini"), 3u);
  EXPECT_STREQ(value, "OFF");
  ASSERT_TRUE(WritePrivateProfileStringA("Exchange", "RTFFile", "", "ruriz.ini"));
  EXPECT_TRUE(fs::exists(file));
  // The write must have gone to the existing file and not to a second one in the new spelling. The
  // equivalence test allows for a host whose file system ignores case.
  EXPECT_FALSE(fs::exists(windows / "ruriz.ini") && !fs::equivalent(windows / "ruriz.ini", file));
  fs::remove(file);
}

}  // namespace
