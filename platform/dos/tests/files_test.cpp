// Conformance of DOS file handles: sharing modes, read-only, create, faults.
#include <sys/wait.h>

#include <csignal>

#include "dos_fixture.h"

namespace {

using namespace zel::dos;

// Tests DOS handles against the sharing table, within one process and across processes, then
// read-only files, error codes, reading and writing, injected faults and whole records. A row of
// the table names two opens of one file and the code that the second must return. Tests that need
// a second process fork and use pipes or the exit status to report back. Faults are set by path
// and call number before the operations they are meant to hit.
struct ShareCase {
  Access a1;
  Share s1;
  Access a2;
  Share s2;
  WORD expected;
};

// The DOS sharing table for two opens of one file.
const ShareCase kShareCases[] = {
    {Access::Read, Share::DenyNone, Access::ReadWrite, Share::DenyNone, 0},
    {Access::Read, Share::DenyWrite, Access::Read, Share::DenyWrite, 0},
    {Access::Read, Share::DenyWrite, Access::Write, Share::DenyNone, ERROR_SHARING_VIOLATION},
    {Access::ReadWrite, Share::DenyReadWrite, Access::Read, Share::DenyNone, ERROR_SHARING_VIOLATION},
    {Access::Read, Share::DenyNone, Access::Read, Share::DenyReadWrite, ERROR_SHARING_VIOLATION},
    {Access::Write, Share::DenyRead, Access::Write, Share::DenyNone, 0},
    {Access::Write, Share::DenyRead, Access::Read, Share::DenyNone, ERROR_SHARING_VIOLATION},
    {Access::ReadWrite, Share::DenyNone, Access::Read, Share::DenyWrite, ERROR_SHARING_VIOLATION},
    {Access::Read, Share::DenyNone, Access::Read, Share::DenyWrite, 0},
    {Access::Read, Share::Compat, Access::Read, Share::DenyNone, ERROR_SHARING_VIOLATION},
    {Access::Read, Share::DenyNone, Access::Read, Share::Compat, ERROR_SHARING_VIOLATION},
    {Access::ReadWrite, Share::Compat, Access::ReadWrite, Share::Compat, 0},  // same process
};

TEST_F(DosTest, SharingModesAreEnforcedBetweenHandlesOfOneProcess) {
  Put("Data/F.DAT", "abc");
  for (const auto& c : kShareCases) {
    Handle h1, h2;
    ASSERT_EQ(Open("M:\\DATA\\F.DAT", c.a1, c.s1, 0, &h1), 0);
    // The other spelling must reach the same file, or no conflict would be seen. In the row
    // Write/DenyRead then Write/DenyNone the second joins, because neither open denies writing.
    WORD rc = Open("m:\\data\\f.dat", c.a2, c.s2, 0, &h2);
    EXPECT_EQ(rc, c.expected) << int(c.a1) << "/" << int(c.s1) << " then " << int(c.a2) << "/" << int(c.s2);
    // h2 holds a handle only after a successful open.
    if (rc == 0) Close(h2);
    Close(h1);
  }
}

// Runs body in a child process that holds the file open until told to go.
class Holder {
 public:
  // One pipe carries the child's result up, the other tells it when to go. The constructor waits
  // for the result, so the file is already held when it returns.
  Holder(const std::string& path, Access a, Share s) {
    int up[2], down[2];
    EXPECT_EQ(::pipe(up), 0);
    EXPECT_EQ(::pipe(down), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      Handle h;
      char rc = static_cast<char>(Open(path, a, s, 0, &h));
      (void)!::write(up[1], &rc, 1);
      // Nothing is ever sent: the read returns when the parent closes its end. The child then
      // exits, and the system drops its open file and the markers on it.
      char go;
      (void)!::read(down[0], &go, 1);
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    go_ = down[1];
    // Starts as a failure, so that a child that dies before reporting is not taken for success.
    char rc = 1;
    EXPECT_EQ(::read(up[0], &rc, 1), 1);
    EXPECT_EQ(rc, 0);
    ::close(up[0]);
  }
  // The pipe must be closed before the wait, or the child would block in its read and the wait
  // would never end. Afterwards the child is gone and its hold on the file with it.
  ~Holder() {
    ::close(go_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_;
  int go_;
};

TEST_F(DosTest, SharingModesAreEnforcedBetweenProcesses) {
  Put("Data/F.DAT", "abc");
  Handle h;
  {
    Holder other("M:\\DATA\\F.DAT", Access::ReadWrite, Share::DenyReadWrite);
    EXPECT_EQ(Open("M:\\DATA\\F.DAT", Access::Read, Share::DenyNone, 0, &h), ERROR_SHARING_VIOLATION);
    // Delete and rename look for any open handle, so a holder in another process stops them too.
    EXPECT_EQ(Delete("M:\\DATA\\F.DAT"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Rename("M:\\DATA\\F.DAT", "M:\\DATA\\G.DAT"), ERROR_SHARING_VIOLATION);
  }
  {
    // Compatibility mode shuts out another process even for compatible opens.
    Holder other("M:\\DATA\\F.DAT", Access::Read, Share::Compat);
    EXPECT_EQ(Open("M:\\DATA\\F.DAT", Access::Read, Share::Compat, 0, &h), ERROR_SHARING_VIOLATION);
  }
  {
    Holder other("M:\\DATA\\F.DAT", Access::Read, Share::DenyWrite);
    // Reading is compatible with a holder that denies writing. The same open with write access is
    // refused two lines on.
    ASSERT_EQ(Open("M:\\DATA\\F.DAT", Access::Read, Share::DenyNone, 0, &h), 0);
    Close(h);
    EXPECT_EQ(Open("M:\\DATA\\F.DAT", Access::ReadWrite, Share::DenyNone, 0, &h), ERROR_SHARING_VIOLATION);
  }
  // Once the other process is gone the file is free again.
  ASSERT_EQ(Open("M:\\DATA\\F.DAT", Access::ReadWrite, Share::DenyReadWrite, 0, &h), 0);
  Close(h);
}

TEST_F(DosTest, CreateChecksSharingBeforeItTruncates) {
  Put("Data/F.DAT", "keep me");
  Handle h1, h2;
  ASSERT_EQ(Open("M:\\DATA\\F.DAT", Access::Read, Share::DenyReadWrite, 0, &h1), 0);
  // Truncating before the sharing check would empty a file that another handle holds; the content
  // is compared after h1 is closed.
  EXPECT_EQ(Open("M:\\DATA\\F.DAT", Access::ReadWrite, Share::DenyReadWrite, kCreate | kTruncate, &h2),
            ERROR_SHARING_VIOLATION);
  Close(h1);
  EXPECT_EQ(Get("Data/F.DAT"), "keep me");
  // With the holder gone the same call succeeds and does empty the file.
  ASSERT_EQ(Open("M:\\DATA\\F.DAT", Access::ReadWrite, Share::DenyReadWrite, kCreate | kTruncate, &h2), 0);
  Close(h2);
  EXPECT_EQ(Get("Data/F.DAT"), "");
}

TEST_F(DosTest, ReadOnlyIsTheOwnerWriteBitAndIsEnforcedForRoot) {
  Put("Data/RO.DAT", "x");
  ASSERT_EQ(SetAttributes("M:\\DATA\\RO.DAT", kAttrReadOnly), 0);
  WORD attr = 0;
  ASSERT_EQ(GetAttributes("M:\\DATA\\RO.DAT", &attr), 0);
  EXPECT_EQ(attr & kAttrReadOnly, kAttrReadOnly);
  Handle h;
  // The system lets root write whatever the permission bits say, so the DOS layer has to check the
  // bit itself for this to hold.
  EXPECT_EQ(Open("M:\\DATA\\RO.DAT", Access::ReadWrite, Share::DenyNone, 0, &h), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open("M:\\DATA\\RO.DAT", Access::Write, Share::DenyNone, kCreate | kTruncate, &h), ERROR_ACCESS_DENIED);
  // On the host, deleting depends on the directory's permissions and not the file's, so this
  // refusal also comes from the DOS layer.
  EXPECT_EQ(Delete("M:\\DATA\\RO.DAT"), ERROR_ACCESS_DENIED);
  ASSERT_EQ(Open("M:\\DATA\\RO.DAT", Access::Read, Share::DenyNone, 0, &h), 0);
  Close(h);
  // Clearing the attribute makes the file deletable again, here and for teardown.
  ASSERT_EQ(SetAttributes("M:\\DATA\\RO.DAT", 0), 0);
  EXPECT_EQ(Delete("M:\\DATA\\RO.DAT"), 0);
}

TEST_F(DosTest, OpenReportsMissingFileAndPathApart) {
  Handle h;
  EXPECT_EQ(Open("M:\\DATA\\NONE.DAT", Access::Read, Share::DenyNone, 0, &h), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open("M:\\NODIR\\NONE.DAT", Access::Read, Share::DenyNone, 0, &h), ERROR_PATH_NOT_FOUND);
  // kCreate makes a missing file but not a missing directory.
  EXPECT_EQ(Open("M:\\NODIR\\NONE.DAT", Access::Write, Share::DenyNone, kCreate, &h), ERROR_PATH_NOT_FOUND);
  // A directory exists but cannot be opened as a file, so the answer is access denied and not a
  // missing file.
  EXPECT_EQ(Open("M:\\DATA", Access::Read, Share::DenyNone, 0, &h), ERROR_ACCESS_DENIED);
  Put("Data/F.DAT", "");
  // kExclusive turns an existing file into an error instead of opening it.
  EXPECT_EQ(Open("M:\\DATA\\F.DAT", Access::Write, Share::DenyNone, kCreate | kExclusive, &h), ERROR_FILE_EXISTS);
}

TEST_F(DosTest, ReadWriteSeekFollowTheHandlesAccess) {
  Handle h;
  ASSERT_EQ(Open("M:\\DATA\\New.Dat", Access::ReadWrite, Share::DenyWrite, kCreate, &h), 0);
  std::size_t n = 0;
  ASSERT_EQ(Write(h, "hello world", 11, &n), 0);
  EXPECT_EQ(n, 11u);
  std::int64_t pos = -1;
  ASSERT_EQ(Seek(h, 6, Origin::Begin, &pos), 0);
  EXPECT_EQ(pos, 6);
  char buf[16] = {};
  // The buffer has room for 16 bytes but 5 remain after position 6, which is a success with a
  // short count.
  ASSERT_EQ(Read(h, buf, sizeof buf, &n), 0);
  EXPECT_EQ(std::string(buf, n), "world");
  // At the end of the file a read succeeds with 0 bytes, unlike ReadRecord, which reports an error
  // there.
  ASSERT_EQ(Read(h, buf, sizeof buf, &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Seek(h, -1, Origin::Begin, &pos), kErrNegativeSeek);
  std::int64_t size = 0;
  ASSERT_EQ(FileSize(h, &size), 0);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(Commit(h), 0);
  Close(h);
  // The new file keeps the letter case it was created with, yet the next open finds it as NEW.DAT.
  EXPECT_TRUE(std::filesystem::exists(root_ / "Data" / "New.Dat"));

  ASSERT_EQ(Open("M:\\DATA\\NEW.DAT", Access::Read, Share::DenyNone, 0, &h), 0);
  // The handle's access decides, not the file's permissions: this one was opened for reading.
  EXPECT_EQ(Write(h, "x", 1, &n), ERROR_ACCESS_DENIED);
  Close(h);
  ASSERT_EQ(Open("M:\\DATA\\NEW.DAT", Access::Write, Share::DenyNone, 0, &h), 0);
  EXPECT_EQ(Read(h, buf, 1, &n), ERROR_ACCESS_DENIED);
  Close(h);
  // A closed handle number is refused rather than closed twice, and so is a number that was never
  // opened.
  EXPECT_EQ(Close(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(Read(77, buf, 1, &n), ERROR_INVALID_HANDLE);
}

TEST_F(DosTest, FaultHookFailsOrShortensTheNthCallOnAPath) {
  Put("Data/F.DAT", "0123456789");
  // The count is per operation and path, and the path may differ in case. The second read asks for
  // 4 bytes and gets 2.
  InjectFault(FaultOp::Read, "m:\\data\\f.dat", 2, FaultKind::Short);
  InjectFault(FaultOp::Write, "M:\\DATA\\F.DAT", 1);
  Handle h;
  ASSERT_EQ(Open("M:\\DATA\\F.DAT", Access::ReadWrite, Share::DenyNone, 0, &h), 0);
  char buf[4];
  std::size_t n;
  ASSERT_EQ(Read(h, buf, 4, &n), 0);
  EXPECT_EQ(n, 4u);
  ASSERT_EQ(Read(h, buf, 4, &n), 0);
  EXPECT_EQ(n, 2u);  // shortened
  EXPECT_EQ(Write(h, "x", 1, &n), ERROR_WRITE_FAULT);
  EXPECT_EQ(Write(h, "x", 1, &n), 0);  // each fault fires once
  Close(h);
  // A fault leaves the list once it has fired, so an empty list shows that both were reached.
  EXPECT_EQ(PendingFaults(), 0u);

  // The last argument picks the returned code; without one, the code depends on the operation, as
  // the write, delete and seek cases show.
  InjectFault(FaultOp::Open, "M:\\DATA\\F.DAT", 1, FaultKind::Fail, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Open("M:\\DATA\\F.DAT", Access::Read, Share::DenyNone, 0, &h), ERROR_SHARING_VIOLATION);
  InjectFault(FaultOp::Delete, "M:\\DATA\\F.DAT", 1);
  EXPECT_EQ(Delete("M:\\DATA\\F.DAT"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Exists("M:\\DATA\\F.DAT"));
  InjectFault(FaultOp::Seek, "M:\\DATA\\F.DAT", 1);
  ASSERT_EQ(Open("M:\\DATA\\F.DAT", Access::Read, Share::DenyNone, 0, &h), 0);
  EXPECT_EQ(Seek(h, 0, Origin::End, nullptr), kErrSeek);
  Close(h);
}

// The kill point ends the process at the Nth file operation of any kind;
// a write taken there leaves half its bytes.
TEST_F(DosTest, KillPointStopsTheProcessAtTheNthOperation) {
  // Returns the negated signal number when the child was killed, else its exit status, so the two
  // cannot be confused.
  auto run = [](int nth) {
    pid_t pid = ::fork();
    if (pid == 0) {
      InjectKill(nth);
      Handle h;
      WORD rc = Open("M:\\DATA\\K.DAT", Access::Write, Share::DenyNone, kCreate | kTruncate, &h);
      std::size_t n;
      if (rc == 0) rc = Write(h, "abcdef", 6, &n);
      if (rc == 0) rc = Write(h, "ghijkl", 6, &n);
      // This is the fourth operation, after the open and two writes. The file is missing, so file
      // not found is the expected answer.
      if (rc == 0) rc = Delete("M:\\DATA\\NONE.DAT") == ERROR_FILE_NOT_FOUND ? 0 : 1;
      _exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
  };
  // The first operation is the open, and the process dies before the file is created.
  EXPECT_EQ(run(1), -SIGKILL);
  EXPECT_FALSE(std::filesystem::exists(root_ / "Data" / "K.DAT"));
  // Killed in the second write: 6 whole bytes plus 3 of the next 6 make the 9 expected below.
  EXPECT_EQ(run(3), -SIGKILL);
  EXPECT_EQ(Get("Data/K.DAT"), "abcdefghi");
  EXPECT_EQ(run(4), -SIGKILL);
  EXPECT_EQ(Get("Data/K.DAT"), "abcdefghijkl");
  // With four operations in all, the fifth is never reached; 0 sets no kill point.
  EXPECT_EQ(run(5), 0);
  EXPECT_EQ(run(0), 0);
}

TEST_F(DosTest, TypedFilesMoveWholeRecords) {
  Handle h;
  ASSERT_EQ(Open("M:\\DATA\\ZEL.ADR", Access::ReadWrite, Share::DenyWrite, kCreate, &h), 0);
  ASSERT_EQ(WriteRecord(h, "aaaa", 4), 0);
  ASSERT_EQ(WriteRecord(h, "bbbb", 4), 0);
  ASSERT_EQ(Write(h, "cc", 2, nullptr), 0);  // a torn last record
  std::int64_t n = 0;
  ASSERT_EQ(FileRecords(h, 4, &n), 0);
  // The file is 10 bytes long, and 10 / 4 leaves 2 whole records; the torn tail is not counted.
  EXPECT_EQ(n, 2);
  char rec[4];
  // Records count from 0, so number 1 starts at byte 4.
  ASSERT_EQ(SeekRecord(h, 1, 4), 0);
  ASSERT_EQ(ReadRecord(h, rec, 4), 0);
  EXPECT_EQ(std::string(rec, 4), "bbbb");
  // Two bytes remain at position 8, too few for a record. The position must stay there, so that a
  // following write starts on a record boundary.
  EXPECT_EQ(ReadRecord(h, rec, 4), ERROR_HANDLE_EOF);
  std::int64_t at = 0;
  ASSERT_EQ(Seek(h, 0, Origin::Current, &at), 0);
  EXPECT_EQ(at, 8);  // a failed read leaves the position
  InjectFault(FaultOp::Write, "M:\\DATA\\ZEL.ADR", 1, FaultKind::Short);
  // Part of a record written is an error here, not a short count, so a caller cannot mistake it
  // for a stored record.
  EXPECT_EQ(WriteRecord(h, "dddd", 4), ERROR_DISK_FULL);
  Close(h);
}

TEST_F(DosTest, StandardOutputIsHandleOne) {
  // Handle 1 works without an Open, and writing no bytes or closing it succeeds.
  std::size_t n = 0;
  EXPECT_EQ(Write(kStdOut, "", 0, &n), 0);
  EXPECT_EQ(Close(kStdOut), 0);
}

}  // namespace
