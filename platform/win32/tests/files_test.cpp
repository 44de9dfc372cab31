// Conformance: temporary names, current and temporary directories,
// deletion and attributes.
#include "platform/win32/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// Checks the calls that take or return path names: temporary names, special directories, deletion,
// attributes and the mapping of Windows paths to host paths. Fixture tests work in a folder
// rebuilt by SetUp and removed by TearDown, and they compare each return value and last error with
// what std::filesystem finds. Paths are passed with slashes or backslashes, so a name returned
// with backslashes goes through HostPath before the host's own calls use it. Some tests change the
// process environment or the current directory and put them back before they end.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (zel::win32::MachineFolder() / "files-test").string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Gives the owner full permissions before deleting, since tests leave read-only files behind.
  // With the error code, a folder that is already gone yields an empty iteration instead of an
  // exception.
  void TearDown() override {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, ec);
    fs::remove_all(dir_);
  }
  // Makes a one-byte file and returns its path with forward slashes; the stream closes before the
  // return.
  std::string Touch(const std::string& name) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "x";
    return path;
  }
  std::string dir_;
};

TEST_F(Files, TempFileNamesWithAGivenNumberAreOnlyNames) {
  struct Case {
    const char* path;
    const char* prefix;
    // A nonzero number is used as given, but only its low 16 bits: 0x12345 becomes 0x2345 in both
    // name and result. The prefix is cut to three characters, the hex digits are not padded, and a
    // separator is added only where the path lacks one.
    UINT unique;
    const char* name;
    UINT result;
  } cases[] = {
      {".\\", "CNV", 0x1A2B, ".\\CNV1A2B.TMP", 0x1A2B},
      {"C:\\TEMP", "EXCH", 0x12345, "C:\\TEMP\\EXC2345.TMP", 0x2345},
      {"/srv/tmp", "", 7, "/srv/tmp/7.TMP", 7},
      {"/srv/tmp/", "ZE", 0xFFFF, "/srv/tmp/ZEFFFF.TMP", 0xFFFF},
  };
  for (const auto& c : cases) {
    char name[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA(c.path, c.prefix, c.unique, name), c.result);
    EXPECT_STREQ(name, c.name);
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Files, TempFileNamesWithNumberZeroAreCreatedAndUnique) {
  std::set<std::string> names;
  std::string base = dir_;
  std::replace(base.begin(), base.end(), '/', '\\');  // the kit names directories its own way
  for (int i = 0; i < 5; ++i) {
    char name[MAX_PATH];
    // Zero asks the call to choose the number and create the file, so each round must find a name
    // that the files of earlier rounds do not use.
    UINT n = GetTempFileNameA(base.c_str(), "CNV", 0, name);
    ASSERT_NE(n, 0u);
    std::string s(name);
    EXPECT_TRUE(std::regex_match(s, std::regex(".*\\\\CNV[0-9A-F]{1,4}\\.TMP"))) << s;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", n);
    // The returned number must be the one in the name, printed in upper-case hex without padding.
    EXPECT_NE(s.find(std::string("CNV") + hex + ".TMP"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(zel::win32::HostPath(s))) << s;
    EXPECT_EQ(fs::file_size(zel::win32::HostPath(s)), 0u);
    names.insert(s);
  }
  // The set drops duplicates, so five entries prove five different names.
  EXPECT_EQ(names.size(), 5u);
  char name[MAX_PATH];
  EXPECT_EQ(GetTempFileNameA((dir_ + "/missing").c_str(), "CNV", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // MAX_PATH is 260. After 250 characters there is no room for a separator, CNV, up to four
  // digits, .TMP and the terminator, 13 in all, so the length error is expected.
  EXPECT_EQ(GetTempFileNameA(std::string(250, 'd').c_str(), "CNV", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
}

TEST_F(Files, DirectoryCallsReportTheSizeTheyNeed) {
  std::string cwd = fs::current_path().string();
  char small[2];
  // A buffer that is too small yields the size needed with the terminator; one that fits yields
  // the length without it.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), cwd.size() + 1);
  char buffer[MAX_PATH * 4];
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), cwd.size());
  EXPECT_EQ(std::string(buffer), cwd);

  const char* tmp = std::getenv("TMP");
  // Copied into a string because changing the environment can invalidate the pointer from getenv.
  std::string saved = tmp ? tmp : "";
  setenv("TMP", "/var/zeltmp", 1);
  // The 11 characters of /var/zeltmp gain a trailing slash, making 12. A buffer of 12 then lacks
  // room for the terminator, so the next call asks for 13.
  EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), 12u);
  EXPECT_STREQ(buffer, "/var/zeltmp/");
  EXPECT_EQ(GetTempPathA(12, buffer), 13u);
  unsetenv("TMP");
  const char* temp = std::getenv("TEMP");
  std::string savedTemp = temp ? temp : "";
  // TMP and TEMP must both be absent before the call falls back to the machine folder's temp
  // directory, which must then exist.
  unsetenv("TEMP");
  DWORD n = GetTempPathA(sizeof buffer, buffer);
  EXPECT_EQ(std::string(buffer, n), (zel::win32::MachineFolder() / "temp").string() + "/");
  EXPECT_TRUE(fs::is_directory(buffer));
  if (!saved.empty()) setenv("TMP", saved.c_str(), 1);
  if (!savedTemp.empty()) setenv("TEMP", savedTemp.c_str(), 1);

  // The buffer comes first and the size second here, the reverse of GetTempPathA.
  n = GetWindowsDirectoryA(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), (zel::win32::MachineFolder() / "windows").string());
}

TEST_F(Files, DeleteRefusesDirectoriesAndReadOnlyFiles) {
  std::string file = Touch("A.TXT");
  std::string backslashed = file;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_TRUE(DeleteFileA(backslashed.c_str()));
  EXPECT_FALSE(fs::exists(file));
  struct Case {
    std::string path;
    DWORD error;
  } cases[] = {
      {dir_ + "/A.TXT", ERROR_FILE_NOT_FOUND},
      {dir_ + "/nodir/A.TXT", ERROR_PATH_NOT_FOUND},
      {dir_, ERROR_ACCESS_DENIED},
  };
  // The first row names the file just deleted above. A missing file, a missing folder and a
  // directory given as a file each have their own error.
  for (const auto& c : cases) {
    EXPECT_FALSE(DeleteFileA(c.path.c_str())) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  std::string locked = Touch("LOCKED.TXT");
  ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY));
  // The attribute alone must stop the deletion, although the folder is writable.
  EXPECT_FALSE(DeleteFileA(locked.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::exists(locked));
}

TEST_F(Files, AttributesAreKeptWithTheFile) {
  std::string file = Touch("OUT.TXT");
  EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_NORMAL);
  struct Case {
    // NORMAL stands for no other attribute, so setting 0 reads back as NORMAL.
    DWORD set, get;
  } cases[] = {
      {FILE_ATTRIBUTE_TEMPORARY, FILE_ATTRIBUTE_TEMPORARY},
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
      {0, FILE_ATTRIBUTE_NORMAL},
  };
  // The rows share one file, so each call must replace the attributes of the row before and not
  // add to them.
  for (const auto& c : cases) {
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), c.set)) << c.set;
    EXPECT_EQ(GetFileAttributesA(file.c_str()), c.get) << c.set;
  }
  EXPECT_EQ(GetFileAttributesA(dir_.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA((dir_ + "/NONE.TXT").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SetFileAttributesA((dir_ + "/NONE.TXT").c_str(), FILE_ATTRIBUTE_NORMAL));
}

}  // namespace

TEST(HostPaths, WindowsPathsGoThroughTheDriveMappingAndFindFilesWithoutCase) {
  auto root = std::filesystem::path(zel::win32::HostPath("C:\\"));
  // Mixed-case names on disk let the rows below show that lookup ignores case and returns the
  // spelling found there.
  std::filesystem::create_directories(root / "Zel" / "In");
  std::ofstream(root / "Zel" / "In" / "Msg1.Txt") << "x";
  struct Case {
    const char* given;
    std::filesystem::path expected;
  } cases[] = {
      {"C:\\ZEL\\IN\\MSG1.TXT", root / "Zel" / "In" / "Msg1.Txt"},
      {"c:/zel/in/msg1.txt", root / "Zel" / "In" / "Msg1.Txt"},
      {"C:\\ZEL\\IN\\NEW.TXT", root / "Zel" / "In" / "NEW.TXT"},  // a new name keeps its spelling
      {"C:\\ZEL\\..\\..\\ZEL\\IN", root / "Zel" / "In"},          // never above the drive's root
  };
  // Both sides are normalised, so only the place named counts and not redundant separators or
  // dots.
  for (const auto& c : cases)
    EXPECT_EQ(std::filesystem::path(zel::win32::HostPath(c.given)).lexically_normal(), c.expected.lexically_normal())
        << c.given;
  // Relative names start at the current directory: the machine folder here,
  // so that the test leaves nothing where it was started.
  const auto started = std::filesystem::current_path();
  std::filesystem::create_directories(zel::win32::MachineFolder() / "Relative");
  // The current directory belongs to the whole process, so it is put back after the check.
  std::filesystem::current_path(zel::win32::MachineFolder());
  // The existing folder is found as Relative despite the lower-case request, while x does not
  // exist and keeps its spelling.
  EXPECT_EQ(zel::win32::HostPath(".\\relative\\x"), std::filesystem::current_path().string() + "/Relative/x");
  std::filesystem::current_path(started);
}
