// Conformance: CreateFileA dispositions, sharing modes, delete on close,
// read-only files, and the reads and writes on the handle.
#include "platform/win32/file_handle.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/computer_name.h"
#include "platform/win32/files.h"
#include "testsupport/files.h"

namespace {

namespace fs = std::filesystem;

// Exercises CreateFileA and the calls on its handles against a real file, a.txt, in a folder that
// SetUp wipes and rebuilds before each fixture test. Most opens go through Open, which fixes the
// path and varies access, sharing, disposition and flags. A test then compares the handle,
// GetLastError and the state on disk as std::filesystem sees it. The error code has to be read
// before another platform call can replace it, and a handle left open would block later opens of
// the same path. The computer name test at the end stands apart and depends on an environment
// variable instead.
class FileHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (zel::win32::MachineFolder() / "handles-test").string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ + "/a.txt";
  }
  static std::string Contents(const std::string& path) { return zel::testsupport::ReadWholeFile(path); }
  // Failure shows as INVALID_HANDLE_VALUE, not as null, so callers compare with that constant.
  HANDLE Open(DWORD access, DWORD share, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileA(path_.c_str(), access, share, nullptr, disposition, flags, nullptr);
  }
  std::string dir_, path_;
};

TEST_F(FileHandles, DispositionsOnMissingAndExistingFiles) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    // Checked on success as well: CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file, yet
    // report ERROR_ALREADY_EXISTS.
    DWORD lastError;
    // A null pointer means that no file may exist afterwards; an empty string means that the file
    // exists with no bytes in it.
    const char* after;  // contents afterwards
  } cases[] = {
      {CREATE_NEW, false, true, 0, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, 0, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, 0, "old"},
      {OPEN_ALWAYS, false, true, 0, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, 0, ""},
  };
  for (const Case& c : cases) {
    fs::remove(path_);
    // The temporary stream is destroyed at the end of the statement, so "old" is written and the
    // file closed before Open runs.
    if (c.exists) std::ofstream(path_) << "old";
    HANDLE h = Open(GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    // Taken at once, because the checks and CloseHandle below could change the last error.
    DWORD error = GetLastError();
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << "disposition " << c.disposition << " exists " << c.exists;
    EXPECT_EQ(error, c.lastError) << "disposition " << c.disposition << " exists " << c.exists;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_EQ(fs::exists(path_), c.after != nullptr);
    if (c.after) {
      EXPECT_EQ(Contents(path_), c.after) << "disposition " << c.disposition;
    }
  }
  // A missing folder gives a different error from a missing file, even for a disposition that
  // creates files.
  std::string missingDir = dir_ + "/none/a.txt";
  EXPECT_EQ(CreateFileA(missingDir.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The folder exists, but this call does not open directories, so the answer is access denied and
  // not file not found.
  EXPECT_EQ(CreateFileA(dir_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileHandles, ReadsWritesAndSize) {
  HANDLE h = Open(GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  // Six bytes go in, and six must be counted and read back: the carriage return and line feed pass
  // through untranslated.
  ASSERT_TRUE(WriteFile(h, "line\r\n", 6, &n, nullptr));
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(GetFileSize(h, nullptr), 6u);
  char c = 0;
  EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr)) << "written for writing only";
  CloseHandle(h);
  // The new handle starts at offset zero, so the loop below reads the whole file one byte at a
  // time until a read yields no byte.
  h = Open(GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string got;
  while (ReadFile(h, &c, 1, &n, nullptr) && n == 1) got += c;
  EXPECT_EQ(got, "line\r\n");
  EXPECT_TRUE(ReadFile(h, &c, 1, &n, nullptr));
  EXPECT_EQ(n, 0u) << "the end of the file reads nothing and succeeds";
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  CloseHandle(h);
}

TEST_F(FileHandles, SharingModesHoldBetweenHandlesAndProcesses) {
  std::ofstream(path_) << "keep";
  struct Case {
    // Sharing is checked both ways: each handle's share mode must permit the access of the other.
    // In the fourth row the first handle lets others read, but the second does not share writing
    // while a writer is open, so it is refused. In the last row the second shares both and opens.
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  } cases[] = {
      {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
  };
  for (const Case& c : cases) {
    HANDLE first = Open(c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open(c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens)
        << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/" << c.secondShare;
    if (second != INVALID_HANDLE_VALUE) {
      // Both handles of a row must be closed before the next row, or their sharing modes would
      // decide its result.
      CloseHandle(second);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    CloseHandle(first);
  }

  // An unshared handle keeps another process out, and a truncating open
  // that is refused truncates nothing.
  HANDLE held = Open(GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The child inherits the fixture's memory, so path_ names the same file there, while its open is
  // made from a separate process.
  pid_t child = fork();
  if (child == 0) {
    // This open shares everything, so the refusal can only come from the held handle, which shares
    // nothing. CREATE_ALWAYS would empty the file if truncation came before the sharing check.
    HANDLE h = Open(GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
    // The result travels as the exit status, since a failed expectation in the child would not
    // reach the parent. _exit also skips the exit handlers copied from the parent.
    _exit(h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 1);
  }
  int status = 0;
  // Waiting first makes sure that the child's attempt is over before the contents are checked.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Contents(path_), "keep");
  CloseHandle(held);
  HANDLE after = Open(GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_NE(after, INVALID_HANDLE_VALUE) << "the close gave the file free";
  CloseHandle(after);
}

TEST_F(FileHandles, DeleteOnCloseAndReadOnlyFiles) {
  std::ofstream(path_) << "temp";
  // The flag takes effect at the close: the file is still visible while the handle is open and
  // gone after CloseHandle.
  HANDLE h = Open(GENERIC_READ, 0, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(fs::exists(path_));
  CloseHandle(h);
  EXPECT_FALSE(fs::exists(path_));

  std::ofstream(path_) << "ro";
  ASSERT_TRUE(SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_READONLY));
  // The read-only attribute blocks opening for writing, while the read below still succeeds.
  EXPECT_EQ(Open(GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  h = Open(GENERIC_READ, 0, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(ComputerName, IsTheMachinesNameInUpperCase) {
  setenv("COMPUTERNAME", "exsrv", 1);
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  // On input the size counts the whole buffer with its terminator; on success it becomes the
  // length without it, 5 for EXSRV.
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_STREQ(name, "EXSRV");
  EXPECT_EQ(size, 5u);
  // Five bytes hold the letters but not the terminator, so the call fails and sets the size to the
  // 6 it needs.
  size = 5;
  EXPECT_FALSE(GetComputerNameA(name, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 6u);
  unsetenv("COMPUTERNAME");
}

}  // namespace
