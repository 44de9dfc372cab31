// File manager: path building, registry, copy, backup, commit and roll back.
#include <sys/wait.h>

#include "msmail/poinstall/memory.h"
#include "po_fixture.h"

namespace {

using namespace mlinst;
using zel::dos::FaultKind;
using zel::dos::FaultOp;
using zel::dos::InjectFault;

// Tests the file manager from the bottom up: joining path parts, the registry of open handles,
// record reads and writes, and then the backup list that transactions build on. A backup is
// written to a .$BK temporary and renamed to .BK, and its name goes on a ListHead; from there
// FM_DeleteFiles commits by dropping the backups, or FM_RestoreFiles rolls back by copying them
// over the files. The later tests break these steps with injected faults, a failed allocation or a
// kill, and check which files and list entries remain.
TEST(FormPath, PartsJoinAsTheCallersExpect) {
  struct Case {
    const char *drive, *dir, *sub, *name, *ext, *want;
  };
  // A null part is left out. Backslashes are added only where missing and not after a drive colon,
  // and the extension may come with or without its dot. A lone letter as dir counts as a drive
  // when no drive is given (M becomes M:) but as a directory when one is (C:M\). Without a name
  // the path ends in a backslash.
  const Case cases[] = {
      {nullptr, "M:", "GLB", "MASTER", ".GLB", "M:GLB\\MASTER.GLB"},
      {nullptr, "M:\\MAIL", "GLB", "MASTER", ".GLB", "M:\\MAIL\\GLB\\MASTER.GLB"},
      {nullptr, "M", "XTN", "0000001A", "XTN", "M:XTN\\0000001A.XTN"},
      {"C", "\\PO\\", "KEY\\", "X", nullptr, "C:\\PO\\KEY\\X"},
      {"C:", "M", nullptr, nullptr, nullptr, "C:M\\"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_EQ(FM_FormPath(&out, c.drive, c.dir, c.sub, c.name, c.ext), RC_SUCCESS);
    EXPECT_EQ(out, c.want);
  }
  std::string out;
  // The parts would join to 266 characters; a path that long is refused, not cut short.
  EXPECT_EQ(FM_FormPath(&out, nullptr, std::string(250, 'D').c_str(), "GLB", "NETWORK", ".GLB"), RC_FILE_ERROR);
}

TEST_F(PoTest, RegistryNamesEveryHandleAndRefusesUnknownOnes) {
  StartTrace(2);
  Put("GLB/MASTER.GLB", "m");
  int h;
  ASSERT_EQ(FM_SOpen(&h, "M:GLB\\MASTER.GLB", FM_RDONLY, Share::DenyNone, 0), RC_SUCCESS);
  EXPECT_STREQ(FM_HtoFName(h), "M:GLB\\MASTER.GLB");
  // The address of h was never registered as a file, so the lookup gives null.
  EXPECT_EQ(FM_FtoFName(&h), nullptr);
  // A handle the registry does not know is only warned about; the file opened above stays open
  // until FM_Term.
  FM_Close(h + 40);
  EXPECT_NE(Trace().find("WARN:  Attempt to close a file with a bad handle\n"), std::string::npos);
  EXPECT_EQ(FM_SOpen(&h, "M:GLB\\NONE.GLB", FM_RDONLY, Share::DenyNone, 0), RC_FILE_ERROR);
  EXPECT_NE(Trace().find("ERROR: Open M:GLB\\NONE.GLB Failed, No such file or directory\n"), std::string::npos);
  FM_Term();                                   // closes what is still open
  EXPECT_EQ(zel::dos::OpenHandleCount(), 1u);  // the trace file only
}

TEST_F(PoTest, RecordReadsReportShortReadsAndWritesShortWrites) {
  StartTrace(2);
  Put("GLB/F.GLB", "abc");
  int h;
  ASSERT_EQ(FM_SOpen(&h, "M:GLB\\F.GLB", FM_RDWR, Share::DenyWrite, 0), RC_SUCCESS);
  char buf[8];
  // A short read is no error: the caller gets the count, here 3 of 8, and has to compare it
  // itself. A short write, tested next, is reported as RC_FILE_ERROR.
  EXPECT_EQ(FM_GetRecord(h, buf, 8), 3);
  EXPECT_NE(Trace().find("WARN:  Reading M:GLB\\F.GLB, Requested 8 bytes - Read 3 bytes\n"), std::string::npos);
  InjectFault(FaultOp::Write, "M:GLB\\F.GLB", 1, FaultKind::Short);
  EXPECT_EQ(FM_PutRecord(h, "wxyz", 4), RC_FILE_ERROR);
  EXPECT_NE(Trace().find("ERROR: Write M:GLB\\F.GLB Failed, Incomplete Record Output\n"), std::string::npos);
  EXPECT_EQ(FM_LSeek(h, 0, 0), RC_SUCCESS);
  EXPECT_EQ(FM_Tell(h), 0);
  FM_Close(h);
}

TEST_F(PoTest, BackupCopiesOnceAndCommitDeletesIt) {
  Put("GLB/NETWORK.GLB", std::string(1000, 'n'));
  ListHead list;
  FM_InitBackup(&list);
  ASSERT_EQ(FM_Backup("M:", "NETWORK", ".GLB", &list), RC_SUCCESS);
  EXPECT_EQ(Get("GLB/NETWORK.BK"), std::string(1000, 'n'));
  Put("GLB/NETWORK.GLB", "changed");
  // A second copy at this point would save "changed" over the original, and a later roll back
  // would bring back the wrong bytes.
  ASSERT_EQ(FM_Backup("M:", "NETWORK", ".GLB", &list), RC_SUCCESS);  // listed already
  EXPECT_EQ(Get("GLB/NETWORK.BK"), std::string(1000, 'n'));
  ASSERT_NE(LL_First(&list), nullptr);
  EXPECT_EQ(LL_First(&list), LL_Last(&list));
  // The entry holds name and extension without the directory.
  EXPECT_STREQ(static_cast<const char*>(LL_Data(LL_First(&list))), "NETWORK.GLB");
  // Commit deletes the backups and empties the list, but leaves the changed files alone.
  EXPECT_EQ(FM_DeleteFiles("M:", &list), RC_SUCCESS);
  EXPECT_FALSE(Has("GLB/NETWORK.BK"));
  EXPECT_EQ(Get("GLB/NETWORK.GLB"), "changed");
  EXPECT_EQ(LL_First(&list), nullptr);
}

TEST_F(PoTest, BackupWithoutMemoryForItsEntryIsNotTaken) {
  Put("GLB/NETWORK.GLB", "n");
  ListHead list;
  FM_InitBackup(&list);
  // Makes the next allocation fail, the one for the list entry; 0 switches this off again so that
  // later tests are not hit.
  MM_FailNth(1);
  EXPECT_EQ(FM_Backup("M:", "NETWORK", ".GLB", &list), RC_FILE_ERROR);
  MM_FailNth(0);
  EXPECT_FALSE(Has("GLB/NETWORK.BK"));  // an unlisted backup could never be restored
}

TEST_F(PoTest, LeftoverBackupOfAnotherRunAnswers12) {
  Put("XTN/0000001A.XTN", "x");
  Put("XTN/0000001A.BK", "old");
  ListHead list;
  FM_InitBackup(&list);
  // The backup found is not this run's own, so it is neither overwritten nor listed. Were it
  // listed, a roll back would copy another run's old bytes over the file.
  EXPECT_EQ(FM_Backup("M:", "0000001A", "XTN", &list), RC_RESTORE_NEEDED);
  EXPECT_EQ(Get("XTN/0000001A.BK"), "old");
  EXPECT_EQ(LL_First(&list), nullptr);
}

TEST_F(PoTest, FailedOrShortBackupIsAFailureAndLeavesNoBackup) {
  // Long enough to be copied in several pieces, so that the third write and the second read exist
  // for the faults below.
  Put("GLB/NETWORK.GLB", std::string(1200, 'n'));
  struct Case {
    FaultOp op;
    const char* path;
    int nth;
    FaultKind kind;
  };
  const Case cases[] = {
      {FaultOp::Write, "M:GLB\\NETWORK.$BK", 3, FaultKind::Short},
      {FaultOp::Write, "M:GLB\\NETWORK.$BK", 1, FaultKind::Fail},
      {FaultOp::Read, "M:GLB\\NETWORK.GLB", 2, FaultKind::Fail},
      {FaultOp::Open, "M:GLB\\NETWORK.GLB", 1, FaultKind::Fail},
      {FaultOp::Open, "M:GLB\\NETWORK.$BK", 1, FaultKind::Fail},
      {FaultOp::Rename, "M:GLB\\NETWORK.$BK", 1, FaultKind::Fail},
  };
  for (const auto& c : cases) {
    ListHead list;
    FM_InitBackup(&list);
    InjectFault(c.op, c.path, c.nth, c.kind);
    EXPECT_EQ(FM_Backup("M:", "NETWORK", ".GLB", &list), RC_FILE_ERROR) << c.path << " " << c.nth;
    EXPECT_FALSE(Has("GLB/NETWORK.BK"));
    // The temporary must go as well, even when the rename was the step that failed.
    EXPECT_FALSE(Has("GLB/NETWORK.$BK"));
    EXPECT_EQ(LL_First(&list), nullptr);
    zel::dos::ClearFaults();
  }
  EXPECT_EQ(Get("GLB/NETWORK.GLB"), std::string(1200, 'n'));
}

// Stopped at any point of taking a backup, a program leaves either no .BK
// or a whole one; the temporary it leaves is written over by the next run.
TEST_F(PoTest, BackupOfAStoppedProgramIsWholeOrAbsent) {
  const std::string original(1200, 'n');
  Put("GLB/NETWORK.GLB", original);
  int killed = 0;
  // Kills the child one operation later each round and stops at the first child that finishes by
  // itself.
  for (int nth = 1;; ++nth) {
    // A .BK from the last round would make FM_Backup answer 12. A leftover .$BK is kept, since the
    // next backup has to cope with it.
    std::filesystem::remove(root_ / "po/GLB/NETWORK.BK");
    pid_t pid = ::fork();
    // The kill is armed in the child only. It leaves through _exit, which skips the exit handlers
    // and buffered output copied from the test process, and hands the result code back as its exit
    // status.
    if (pid == 0) {
      zel::dos::InjectKill(nth);
      ListHead list;
      FM_InitBackup(&list);
      _exit(FM_Backup("M:", "NETWORK", ".GLB", &list));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (Has("GLB/NETWORK.BK")) {
      EXPECT_EQ(Get("GLB/NETWORK.BK"), original) << "stopped at " << nth;
    }
    if (!WIFSIGNALED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), RC_SUCCESS);
      break;
    }
    ++killed;
  }
  // Shows that the kills really struck inside the backup and that the loop did not end at once.
  EXPECT_GE(killed, 5);
  EXPECT_EQ(Get("GLB/NETWORK.BK"), original);
  EXPECT_FALSE(Has("GLB/NETWORK.$BK"));
  EXPECT_EQ(Get("GLB/NETWORK.GLB"), original);
}

TEST_F(PoTest, RestoreCopiesBackAndAFailedRestoreKeepsFileAndBackup) {
  Put("GLB/NETWORK.GLB", "net-before");
  Put("GLB/MASTER.GLB", "master-before");
  ListHead list;
  FM_InitBackup(&list);
  ASSERT_EQ(FM_Backup("M:", "NETWORK", ".GLB", &list), RC_SUCCESS);
  ASSERT_EQ(FM_Backup("M:", "MASTER", ".GLB", &list), RC_SUCCESS);
  Put("GLB/NETWORK.GLB", "net-after");
  Put("GLB/MASTER.GLB", "master-after");
  // The copy back of NETWORK writes short: that file stays as it is (never
  // missing) and keeps its backup; MASTER is restored all the same.
  InjectFault(FaultOp::Write, FM_TempName("M:GLB\\NETWORK.GLB"), 1, FaultKind::Short);
  // One failed file is enough for an error, even though the other was restored.
  EXPECT_EQ(FM_RestoreFiles("M:", &list), RC_FILE_ERROR);
  EXPECT_EQ(Get("GLB/NETWORK.GLB"), "net-after");
  EXPECT_EQ(Get("GLB/NETWORK.BK"), "net-before");
  EXPECT_EQ(Get("GLB/MASTER.GLB"), "master-before");
  EXPECT_FALSE(Has("GLB/MASTER.BK"));
  EXPECT_FALSE(Has("GLB/NETWORK.$RS"));
}

TEST_F(PoTest, CreateChecksEveryWriteAndNeverClobbersWhenNew) {
  std::string zeros(560, '\0');
  EXPECT_EQ(FM_Create("M:KEY\\0000001A.KEY", zeros.data(), zeros.size(), true), RC_SUCCESS);
  EXPECT_EQ(Get("KEY/0000001A.KEY"), zeros);
  // With true as the last argument an existing file is refused and keeps its contents.
  EXPECT_EQ(FM_Create("M:KEY\\0000001A.KEY", "x", 1, true), RC_FILE_ERROR);
  EXPECT_EQ(Get("KEY/0000001A.KEY"), zeros);
  InjectFault(FaultOp::Write, "M:KEY\\0000001B.KEY", 1, FaultKind::Short);
  // A short write fails the call, and the partial file is removed.
  EXPECT_EQ(FM_Create("M:KEY\\0000001B.KEY", zeros.data(), zeros.size(), true), RC_FILE_ERROR);
  EXPECT_FALSE(Has("KEY/0000001B.KEY"));
  Put("GLB/RO.GLB", "old");
  zel::dos::SetAttributes("M:GLB\\RO.GLB", zel::dos::kAttrReadOnly);
  // Without the flag an existing file is replaced, even a read-only one.
  EXPECT_EQ(FM_Create("M:GLB\\RO.GLB", "new", 3), RC_SUCCESS);
  EXPECT_EQ(Get("GLB/RO.GLB"), "new");
}

}  // namespace
