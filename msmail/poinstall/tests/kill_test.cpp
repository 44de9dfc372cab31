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
// The kill points are shared out over a few lanes, each with a post office
// of its own, so that the few hundred runs take seconds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "msmail/poinstall/po_files.h"
#include "po_builder.h"
#include "po_fixture.h"

namespace {

using pob::Bytes;
using Files = std::map<std::string, Bytes>;
namespace stdfs = std::filesystem;

constexpr std::uint32_t kMask = mlinst::MASK_INTERNETWORK | mlinst::MASK_MHS | mlinst::MASK_MCI;
constexpr int kKilled = -SIGKILL;
constexpr int kLanes = 4;

// One lane's post office, drive M: of the programs it starts.
class PostOffice {
 public:
  explicit PostOffice(stdfs::path root) : root_(std::move(root)) {}

  // NETA with one external post office, a free slot and, for a remove, a
  // direct MHS gateway with its files.
  void Build(bool withMhs) {
    stdfs::remove_all(root_);
    for (const char* d : {"GLB", "KEY", "MBG", "XTN", "NME"}) stdfs::create_directories(root_ / d);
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
  void Put(const std::string& rel, const Bytes& bytes) { std::ofstream(root_ / rel, std::ios::binary) << bytes; }
  Bytes Get(const std::string& rel) { return PoTest::ReadHost(root_ / rel); }
  bool Has(const std::string& rel) { return stdfs::exists(root_ / rel); }
  Files Snapshot() {
    Files all;
    for (const auto& e : stdfs::recursive_directory_iterator(root_))
      if (e.is_regular_file()) all[stdfs::relative(e.path(), root_).string()] = PoTest::ReadHost(e.path());
    return all;
  }

  // MLINST on this post office: the exit code, or kKilled. Spawned rather
  // than forked, so that no copy of the test process is made each time.
  int Mlinst(const std::string& action, int killAt) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view kv(*e);
      if (!kv.starts_with("ZEL_DOS_KILL_AT=") && !kv.starts_with("ZEL_DRIVES=")) env.emplace_back(kv);
    }
    env.push_back("ZEL_DRIVES=M=" + root_.string());
    if (killAt > 0) env.push_back("ZEL_DOS_KILL_AT=" + std::to_string(killAt));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string a = action;
    const char* argv[] = {ZEL_BINDIR "/MLINST", a.c_str(), "-DM:", "-SMHS", "-G", nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &quiet, nullptr, const_cast<char* const*>(argv), envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // GLB/NETWORK.BK -> GLB/NETWORK.GLB: the extension names the subdirectory.
  static std::string OriginalOf(const std::string& backup) {
    return backup.substr(0, backup.rfind('.')) + "." + backup.substr(0, backup.find('/'));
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
      stdfs::remove(root_ / f);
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
    if (rec != pob::NetRec({.type = 14, .name = "MHS", .key = key, .carry = false}))
      return ::testing::AssertionFailure() << "the MHS record is not as created";
    if (Get("KEY/" + key + ".KEY") != Bytes(560, '\0') || !Has("MBG/" + key + ".MBG"))
      return ::testing::AssertionFailure() << "the files of gateway " << key << " are missing";
    if (Get("GLB/MASTER.GLB") != before.at("GLB/MASTER.GLB"))
      return ::testing::AssertionFailure() << "MASTER.GLB changed";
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

 private:
  stdfs::path root_;
};

using Outcome = ::testing::AssertionResult (PostOffice::*)(const Files&);

class KillTest : public PoTest {
 public:
  // Kills the action at every file operation, the lanes taking every
  // kLanes-th one; the number of kills.
  int Sweep(const std::string& action, bool withMhs, Outcome done) {
    std::atomic<int> kills{0};
    std::mutex m;
    std::set<int> answers;
    auto lane = [&](int first) {
      PostOffice po(root_ / ("lane" + std::to_string(first)));
      for (int nth = first;; nth += kLanes) {
        po.Build(withMhs);
        const Files before = po.Snapshot();
        int rc = po.Mlinst(action, nth);
        if (rc != kKilled) {
          EXPECT_EQ(rc, 0) << action << " ran through";
          EXPECT_TRUE((po.*done)(before));
          return;
        }
        ++kills;
        EXPECT_TRUE(po.BackupsAreWhole(before)) << action << " killed at " << nth;
        int next = po.Mlinst(action, 0);
        {
          std::lock_guard<std::mutex> lock(m);
          answers.insert(next);
        }
        if (next == mlinst::RC_RESTORE_NEEDED) {
          po.RestoreByHand();
          EXPECT_TRUE(po.AsBefore(before)) << action << " killed at " << nth;
          next = po.Mlinst(action, 0);
        }
        EXPECT_TRUE(next == 0 || next == mlinst::RC_NOT_INSTALLED) << action << " killed at " << nth << ": " << next;
        auto changed = (po.*done)(before);
        auto clean = po.NoLeftovers();
        EXPECT_TRUE(changed) << action << " killed at " << nth << ", then " << next;
        EXPECT_TRUE(clean) << action << " killed at " << nth;
        if (!changed || !clean) return;  // one broken run tells enough
      }
    };
    std::vector<std::thread> lanes;
    for (int first = 1; first <= kLanes; ++first) lanes.emplace_back(lane, first);
    for (auto& t : lanes) t.join();
    // Kills before the change, in the middle of it and in its commit.
    EXPECT_TRUE(answers.count(0) && answers.count(mlinst::RC_RESTORE_NEEDED) && answers.count(mlinst::RC_NOT_INSTALLED))
        << action;
    return kills;
  }
};

TEST_F(KillTest, InstallAndRemoveSurviveAKillAtEveryFileOperation) {
  int kills = Sweep("-C", false, &PostOffice::Installed);
  kills += Sweep("-R", true, &PostOffice::Removed);
  EXPECT_GE(kills, 80);
  RecordProperty("kills", kills);
}

}  // namespace
