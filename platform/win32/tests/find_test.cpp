// Conformance: directory search, change notifications, directory creation,
// moves and copies.
#include "platform/win32/find.h"
#include "platform/win32/change_notify.h"
#include "platform/win32/movefile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/win32/sync.h"

namespace {

namespace fs = std::filesystem;

// Covers directory search, change notifications, directory creation, moves and copies in a folder
// rebuilt for each test. Files are made through Write or std::filesystem, then looked up or
// altered through the platform calls, and the results are checked against the host's view.
// Searches and notifications each have their own handle kind and closing call. Search order is not
// assumed: results are collected in a set or told apart by name. Notification tests depend on the
// order of change, wait and rearm, since a signal stays until it is rearmed.
class FindFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (zel::win32::MachineFolder() / "find-test").string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Restores permissions so that read-only files do not hinder the cleanup. remove_all deletes
  // symbolic links themselves and does not follow them, so a link to the machine folder does not
  // take that folder with it.
  void TearDown() override {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, ec);
    fs::remove_all(dir_);
  }
  // Creates the file or replaces its contents with the given number of bytes. The name may contain
  // a subfolder, which must already exist.
  std::string Write(const std::string& name, size_t size) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << std::string(size, 'x');
    return path;
  }
  // Runs a whole search and returns its names, or an empty set if the search cannot start.
  // FindFirstFileA already delivers the first entry, hence the do loop. Each completed search must
  // end with ERROR_NO_MORE_FILES, which tells a normal end from a failure.
  std::set<std::string> Names(const std::string& mask) {
    std::set<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir_ + "\\" + mask).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.insert(fd.cFileName);
    while (FindNextFileA(h, &fd));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
  }
  std::string dir_;
};

TEST_F(FindFiles, MasksMatchWholeNamesWithoutCase) {
  for (auto n : {"A.TXT", "b.txt", "c.txt.bak", "d.TX", "e.f.txt", "ab.doc"}) Write(n, 1);
  fs::create_directory(dir_ + "/sub.txt");
  struct Case {
    // The mask must cover the whole name: *.TXT leaves out c.txt.bak and d.TX, and ?.txt leaves
    // out e.f.txt because ? stands for one character. The *.* row also expects no . or .. entries.
    const char* mask;
    std::set<std::string> names;
  } cases[] = {
      {"*.TXT", {"A.TXT", "b.txt", "e.f.txt", "sub.txt"}},
      {"?.txt", {"A.TXT", "b.txt"}},
      {"a*", {"A.TXT", "ab.doc"}},
      {"*.*", {"A.TXT", "b.txt", "c.txt.bak", "d.TX", "e.f.txt", "ab.doc", "sub.txt"}},
      {"b.TXT", {"b.txt"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(c.mask), c.names) << c.mask;
}

TEST_F(FindFiles, EntriesCarryAttributesAndSize) {
  // The size is above 65535, so a value cut to 16 bits would show, while the high half must still
  // be zero.
  Write("BIG.TXT", 70000);
  std::string ro = Write("RO.TXT", 3);
  ASSERT_TRUE(SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY));
  fs::create_directory(dir_ + "/D.TXT");
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir_ + "\\*.txt").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  int seen = 0;
  do {
    std::string name = fd.cFileName;
    ++seen;
    if (name == "BIG.TXT") {
      EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
      EXPECT_EQ(fd.nFileSizeHigh, 0u);
      EXPECT_EQ(fd.nFileSizeLow, 70000u);
      // File times count 100-nanosecond steps from 1601, so a present-day time has a nonzero high
      // half.
      EXPECT_NE(fd.ftLastWriteTime.dwHighDateTime, 0u);
    } else if (name == "RO.TXT") {
      EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY);
      EXPECT_EQ(fd.nFileSizeLow, 3u);
    } else {
      EXPECT_EQ(name, "D.TXT");
      EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    }
  } while (FindNextFileA(h, &fd));
  // Without the count, an entry that was left out would go unnoticed, as the loop checks only what
  // it is given.
  EXPECT_EQ(seen, 3);
  FindClose(h);
}

TEST_F(FindFiles, LinksAreReportedAsLinksNotAsWhatTheyPointTo) {
  std::string outside = (zel::win32::MachineFolder() / "find-outside.txt").string();
  // The target has 500 bytes, so a search that followed the link would report 500 instead of 0.
  std::ofstream(outside) << std::string(500, 's');
  fs::create_symlink(outside, dir_ + "/LINK.TXT");
  fs::create_directory_symlink(zel::win32::MachineFolder(), dir_ + "/DIRLINK.TXT");
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir_ + "\\*.TXT").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  int seen = 0;
  do {
    ++seen;
    std::string name = fd.cFileName;
    // Both links carry the reparse attribute; the one to a directory is marked as a directory too.
    DWORD expected = FILE_ATTRIBUTE_REPARSE_POINT | (name == "DIRLINK.TXT" ? FILE_ATTRIBUTE_DIRECTORY : 0);
    EXPECT_EQ(fd.dwFileAttributes, expected) << name;
    EXPECT_EQ(fd.nFileSizeLow, 0u) << name;
  } while (FindNextFileA(h, &fd));
  EXPECT_EQ(seen, 2);
  FindClose(h);
  // The target lies outside dir_, so TearDown would not remove it.
  fs::remove(outside);
}

TEST_F(FindFiles, FailuresAndVanishedEntries) {
  WIN32_FIND_DATAA fd;
  // The folder exists but is empty, which counts as file not found; a missing folder in the next
  // search gives path not found.
  EXPECT_EQ(FindFirstFileA((dir_ + "\\*.TXT").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA((dir_ + "\\NONE\\*.TXT").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &fd));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // A name taken at the start but deleted before it is reached is passed over.
  std::string a = Write("A.TXT", 1), b = Write("B.TXT", 1);
  HANDLE h = FindFirstFileA((dir_ + "\\*.TXT").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Either file may come first, so the one not yet returned is deleted. The search must then end
  // normally rather than report the vanished name.
  fs::remove(std::string(fd.cFileName) == "A.TXT" ? b : a);
  EXPECT_FALSE(FindNextFileA(h, &fd));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(h);
}

TEST_F(FindFiles, ChangeNotificationSignalsFilteredChangesUntilRearmed) {
  std::string file = Write("A.TXT", 1);
  // Only attribute changes directly in this folder are asked for; FALSE leaves out the subfolders.
  HANDLE n = FindFirstChangeNotificationA(dir_.c_str(), FALSE, FILE_NOTIFY_CHANGE_ATTRIBUTES);
  ASSERT_NE(n, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WaitForSingleObject(n, 0), WAIT_TIMEOUT);
  Write("B.TXT", 1);  // a new name is not an attribute change
  // The short wait gives a wrongly delivered event time to arrive, where a wait of zero could miss
  // it.
  EXPECT_EQ(WaitForSingleObject(n, 200), WAIT_TIMEOUT);

  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_TEMPORARY));
  EXPECT_EQ(WaitForSingleObject(n, 5000), WAIT_OBJECT_0);
  // A satisfied wait does not clear the signal; only the rearming below does.
  EXPECT_EQ(WaitForSingleObject(n, 0), WAIT_OBJECT_0);  // stays signalled
  ASSERT_TRUE(FindNextChangeNotification(n));
  EXPECT_EQ(WaitForSingleObject(n, 100), WAIT_TIMEOUT);
  // Setting the value the file already has must not count as a change.
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_TEMPORARY));  // unchanged: no change
  EXPECT_EQ(WaitForSingleObject(n, 100), WAIT_TIMEOUT);

  // Waits together with an event; the read-only bit is an attribute too.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The event is never set, so the wait can end only through the notification at index 1, which
  // gives WAIT_OBJECT_0 + 1.
  HANDLE both[2] = {event, n};
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0 + 1);
  CloseHandle(event);
  EXPECT_TRUE(FindCloseChangeNotification(n));

  HANDLE names = FindFirstChangeNotificationA(dir_.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  ASSERT_NE(names, INVALID_HANDLE_VALUE);
  fs::create_directory(dir_ + "/SUB");  // a directory name is not a file name
  EXPECT_EQ(WaitForSingleObject(names, 200), WAIT_TIMEOUT);
  Write("C.TXT", 1);
  EXPECT_EQ(WaitForSingleObject(names, 5000), WAIT_OBJECT_0);
  FindCloseChangeNotification(names);
}

TEST_F(FindFiles, ChangeNotificationFailures) {
  struct Case {
    std::string path;
    BOOL subtree;
    DWORD filter;
    DWORD error;
  } cases[] = {
      {dir_ + "\\NONE", FALSE, FILE_NOTIFY_CHANGE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
      {dir_, FALSE, 0, ERROR_INVALID_PARAMETER},
      {dir_, TRUE, FILE_NOTIFY_CHANGE_ATTRIBUTES, ERROR_NOT_SUPPORTED},
  };
  // The rows differ in the reason for refusal: a missing folder, an empty filter, and a subtree
  // watch, which is not supported.
  for (const auto& c : cases) {
    EXPECT_EQ(FindFirstChangeNotificationA(c.path.c_str(), c.subtree, c.filter), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_FALSE(FindNextChangeNotification(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(FindCloseChangeNotification(nullptr));
}

TEST_F(FindFiles, CreateDirectoryAndMoves) {
  std::string arch = dir_ + "\\ARCHIVE";
  EXPECT_TRUE(CreateDirectoryA(arch.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(arch.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Only the last level is created, so the missing X makes the call fail.
  EXPECT_FALSE(CreateDirectoryA((dir_ + "\\X\\Y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  std::string a = Write("A.TXT", 10), empty = Write("ARCHIVE/BAK1.TMP", 0);
  // COPY_ALLOWED alone does not permit replacing. The lower-case target finds BAK1.TMP, so the
  // move is refused until REPLACE_EXISTING is added.
  EXPECT_FALSE(MoveFileExA(a.c_str(), (arch + "\\bak1.tmp").c_str(), MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExA(a.c_str(), (arch + "\\bak1.tmp").c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(fs::file_size(empty), 10u);  // found without case, the name kept
  // The source was moved away above, so this fails on the source and not on the target.
  EXPECT_FALSE(MoveFileA(a.c_str(), (arch + "\\C.TXT").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  std::string ro = Write("RO.TXT", 1), b = Write("B.TXT", 2);
  ASSERT_TRUE(SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY));
  // Permission to replace does not override the read-only attribute of the target.
  EXPECT_FALSE(MoveFileExA(b.c_str(), ro.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  std::string copy = dir_ + "\\COPY.TXT";
  // TRUE means fail if the target exists. The copy takes over the read-only attribute along with
  // the contents.
  EXPECT_TRUE(CopyFileA(ro.c_str(), copy.c_str(), TRUE));
  EXPECT_EQ(GetFileAttributesA(copy.c_str()), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(CopyFileA(b.c_str(), copy.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  // FALSE allows overwriting, but the copy is read-only itself by now, so the error changes from
  // file exists to access denied.
  EXPECT_FALSE(CopyFileA(b.c_str(), copy.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
