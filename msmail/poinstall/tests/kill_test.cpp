// MLINST killed part-way: the real program, started as the channel tools
// start it, is stopped with SIGKILL at its 1st, 2nd, 3rd... file operation
// of an install and of a remove (a write taken there moves half its bytes),
// until a run gets through. After every kill:
//   - each backup on disk holds the whole original of its file;
//   - the next run either finishes the job (0), finds it done (3, after
//     finishing a marked commit), or asks for the restore (12), and the
//     restore by hand (each .BK copied over its file) gives back the post
//     office as it was, after which the job runs through;
//   - at the end the post office holds exactly the change, and no backup,
//     temporary or commit marker is left.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "msmail/poinstall/po_files.h"
#include "po_builder.h"
#include "po_fixture.h"

namespace {

using pob::Bytes;
using Files = std::map<std::string, Bytes>;

constexpr std::uint32_t kMask = mlinst::MASK_INTERNETWORK | mlinst::MASK_MHS | mlinst::MASK_MCI;
constexpr int kKilled = -SIGKILL;

class KillTest : public PoTest {
 public:
  // NETA with one external post office, a free slot and, for a remove, a
  // direct MHS gateway with its files.
  void Build(bool withMhs) {
    std::filesystem::remove_all(root_ / "po");
    for (const char* d : {"GLB", "KEY", "MBG", "XTN", "NME"}) std::filesystem::create_directories(root_ / "po" / d);
    Put("GLB/MASTER.GLB", pob::Master(kMask));
    Put("GLB/CONTROL.GLB", pob::Control(0x1A));
    Put("GLB/FLAG.GLB", pob::Flag(5));
    Bytes net = pob::NetRec({.type = 0, .name = "NETA", .xtn = "0000000A"}) + pob::NetRec({.inUse = 0, .carry = false});
    if (withMhs) {
      net += pob::NetRec({.type = 14, .name = "MHS", .key = "00000010"});
      Put("KEY/00000010.KEY", Bytes(560, '\0'));
      Put("MBG/00000010.MBG", "");
      Put("GLB/MHS.GLB", Bytes(4, '\0'));
      Put("NME/MHS.NME", "");
    }
    Put("GLB/NETWORK.GLB", net);
    Put("XTN/0000000A.XTN", pob::XtnRec("PODIRECT", "PODIR", 0, 0));
  }

  // The exit code, or kKilled.
  static int Mlinst(const std::string& action, int killAt) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      if (killAt > 0) ::setenv("ZEL_DOS_KILL_AT", std::to_string(killAt).c_str(), 1);
      std::string a = action;
      const char* argv[] = {ZEL_BINDIR "/MLINST", a.c_str(), "-DM:", "-SMHS", "-G", nullptr};
      ::execv(argv[0], const_cast<char* const*>(argv));
      _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // GLB/NETWORK.BK -> GLB/NETWORK.GLB: the extension names the subdirectory.
  static std::string OriginalOf(const std::string& backup) {
    auto slash = backup.find('/');
    return backup.substr(0, backup.rfind('.')) + "." + backup.substr(0, slash);
  }

  ::testing::AssertionResult BackupsAreWhole(const Files& before) {
    for (const auto& [f, b] : Snapshot()) {
      if (!f.ends_with(".BK")) continue;
      auto original = before.find(OriginalOf(f));
      if (original == before.end() || original->second != b)
        return ::testing::AssertionFailure() << f << " is no whole copy of " << OriginalOf(f);
    }
    return ::testing::AssertionSuccess();
  }

  // What the administrator does on "manual restore required".
  void RestoreByHand() {
    for (const auto& [f, b] : Snapshot()) {
      if (!f.ends_with(".BK")) continue;
      Put(OriginalOf(f), b);
      std::filesystem::remove(root_ / "po" / f);
    }
  }

  // Every file of before is there again as it was (CONTROL.GLB may have
  // given up serials; files a stopped install created may stay).
  ::testing::AssertionResult AsBefore(const Files& before) {
    Files now = Snapshot();
    for (const auto& [f, b] : before) {
      if (f == "GLB/CONTROL.GLB") continue;
      auto it = now.find(f);
      if (it == now.end() || it->second != b) return ::testing::AssertionFailure() << f << " not restored";
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult NoLeftovers() {
    for (const auto& [f, b] : Snapshot())
      if (f.ends_with(".BK") || f.ends_with(".$BK") || f.ends_with(".$RS") || f == "GLB/MLINST.CMT")
        return ::testing::AssertionFailure() << f << " left behind";
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult Installed(const Files& before) {
    Bytes net = Get("GLB/NETWORK.GLB");
    const Bytes& was = before.at("GLB/NETWORK.GLB");
    if (net.size() != was.size() || net.compare(0, 122, was, 0, 122) != 0)
      return ::testing::AssertionFailure() << "NETWORK.GLB is not NETA and one more record";
    Bytes rec = net.substr(122, 122);
    std::string key = rec.substr(33, 8);
    Bytes want = pob::NetRec({.type = 14, .name = "MHS", .key = key, .carry = false});
    if (rec != want) return ::testing::AssertionFailure() << "the MHS record is not as created";
    if (Get("KEY/" + key + ".KEY") != Bytes(560, '\0') || !Has("MBG/" + key + ".MBG"))
      return ::testing::AssertionFailure() << "the files of gateway " << key << " are missing";
    if (Get("GLB/MASTER.GLB") != before.at("GLB/MASTER.GLB")) return ::testing::AssertionFailure() << "MASTER.GLB changed";
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult Removed(const Files& before) {
    Bytes want = before.at("GLB/NETWORK.GLB");
    want[244] = 0;  // the gateway's slot is free, the rest of it as it was
    if (Get("GLB/NETWORK.GLB") != want) return ::testing::AssertionFailure() << "NETWORK.GLB is not as removed";
    for (const char* f : {"KEY/00000010.KEY", "MBG/00000010.MBG", "GLB/MHS.GLB", "NME/MHS.NME"})
      if (Has(f)) return ::testing::AssertionFailure() << f << " is still there";
    if (Get("GLB/MASTER.GLB") != pob::Master(kMask & ~mlinst::MASK_MHS))
      return ::testing::AssertionFailure() << "the MHS bit is still set";
    return ::testing::AssertionSuccess();
  }

  // Kills the action at each file operation in turn; the number of kills.
  int Sweep(const std::string& action, bool withMhs,
            ::testing::AssertionResult (KillTest::*done)(const Files&)) {
    int kills = 0;
    std::set<int> answers;
    for (int nth = 1;; ++nth) {
      Build(withMhs);
      const Files before = Snapshot();
      int rc = Mlinst(action, nth);
      if (rc != kKilled) {
        EXPECT_EQ(rc, 0) << action << " ran through";
        EXPECT_TRUE((this->*done)(before));
        break;
      }
      ++kills;
      EXPECT_TRUE(BackupsAreWhole(before)) << action << " killed at " << nth;
      int next = Mlinst(action, 0);
      answers.insert(next);
      if (next == mlinst::RC_RESTORE_NEEDED) {
        RestoreByHand();
        EXPECT_TRUE(AsBefore(before)) << action << " killed at " << nth;
        next = Mlinst(action, 0);
      }
      EXPECT_TRUE(next == 0 || next == mlinst::RC_NOT_INSTALLED) << action << " killed at " << nth << ": " << next;
      EXPECT_TRUE((this->*done)(before)) << action << " killed at " << nth << ", then " << next;
      EXPECT_TRUE(NoLeftovers()) << action << " killed at " << nth;
      if (::testing::Test::HasFailure()) break;  // one broken run tells enough
    }
    // Kills before the change, in the middle of it and in its commit.
    EXPECT_TRUE(answers.count(0) && answers.count(mlinst::RC_RESTORE_NEEDED) && answers.count(mlinst::RC_NOT_INSTALLED))
        << action;
    return kills;
  }
};

TEST_F(KillTest, InstallAndRemoveSurviveAKillAtEveryFileOperation) {
  int kills = Sweep("-C", false, &KillTest::Installed);
  kills += Sweep("-R", true, &KillTest::Removed);
  EXPECT_GE(kills, 80);
  RecordProperty("kills", kills);
}

}  // namespace
