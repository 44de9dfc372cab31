// Fault injection: every transaction, with a failure at each step it takes
// (open, read, write, short write, seek, delete, rename on every file it
// touches, and failures of the restore itself), loses nothing. Either the
// post office is byte-identical to before (CONTROL.GLB may have given up a
// serial), or the change went through, or a backup that could not be put
// back is still there with the original bytes and the next run answers 12.
#include <functional>
#include <set>

#include "msmail/poinstall/file_manager.h"
#include "msmail/poinstall/po_utils.h"
#include "msmail/poinstall/transactions.h"
#include "po_builder.h"
#include "po_fixture.h"

namespace {

using namespace mlinst;
using pob::Bytes;
using zel::dos::FaultKind;
using zel::dos::FaultOp;
using Files = std::map<std::string, Bytes>;

// Runs each transaction once without faults to learn the post office before and after it, then
// repeats it from a fresh build with one failure injected at a time. RunAll moves the failure over
// every candidate file, kind of operation and occurrence; RestoreFailures adds a second failure
// that hits the roll back. Both hand the snapshots and the result code to NothingLost, which
// decides whether the outcome is acceptable. Injected faults are shared by the process, so each
// round clears them before it sets its own.
constexpr std::uint32_t kNet = 0x80000000u;

struct Txn {
  const char* name;
  // Passed to Build: true starts with the MHS gateway routed through PODIRECT, false with a direct
  // one.
  bool indirectStart;
  // Called again for every fault, so it must set up its own arguments each time and depend on
  // nothing but the post office on disk.
  std::function<Result()> run;
};

class FaultTest : public PoTest {
 public:
  // Starts from an empty directory, so nothing a failed round left can reach the next. NETWORK.GLB
  // gets a free slot between NETA and MHS. For an indirect start two files must agree: the MHS
  // record names NETA and PODIRECT, and the PODIRECT record carries 1 instead of 0.
  void Build(bool indirect) {
    std::filesystem::remove_all(root_ / "po");
    for (const char* d : {"GLB", "KEY", "MBG", "XTN", "NME"}) std::filesystem::create_directories(root_ / "po" / d);
    pob::Net mhs{.type = 14, .name = "MHS", .key = "00000010"};
    if (indirect) mhs.route = 1, mhs.downNet = "NETA", mhs.downPo = "PODIRECT", mhs.downName = "PODIR";
    Put("GLB/MASTER.GLB", pob::Master(kNet | MASK_MHS | MASK_MCI));
    Put("GLB/CONTROL.GLB", pob::Control(0x1A));
    Put("GLB/FLAG.GLB", pob::Flag(5));
    Put("GLB/NETWORK.GLB",
        pob::NetRec({.type = 0, .name = "NETA", .xtn = "0000000A"}) + pob::NetRec({.inUse = 0}) + pob::NetRec(mhs));
    Put("XTN/0000000A.XTN", pob::XtnRec("PODIRECT", "PODIR", 0, indirect ? 1 : 0) + pob::XtnRec("POB", "POB", 0, 0));
    Put("KEY/00000010.KEY", Bytes(560, '\0'));
    Put("MBG/00000010.MBG", "");
    Put("GLB/MHS.GLB", Bytes(4, '\0'));
    Put("NME/MHS.NME", "");
  }

  // Swaps the extension, so GLB/NETWORK.GLB gives GLB/NETWORK.BK. The original extension is lost,
  // which is why callers search the known files for the one whose backup name matches instead of
  // converting back.
  static std::string BackupOf(const std::string& rel) {
    auto dot = rel.rfind('.');
    return rel.substr(0, dot) + ".BK";
  }
  static bool IsAux(const std::string& rel) {
    auto ext = rel.substr(rel.rfind('.') + 1);
    return ext == "BK" || ext == "$RS" || ext == "$BK" || rel == kMarker;
  }
  static constexpr const char* kMarker = "GLB/MLINST.CMT";

  // The outcome may be: untouched, rolled back with leftover backups that
  // hold the original bytes, or committed (with leftover backups when only
  // their deletion failed, or FLAG.GLB unchanged when only the counter did).
  ::testing::AssertionResult NothingLost(const Files& before, const Files& after, const Files& now, Result rc) {
    auto skip = [](const std::string& f) { return f == "GLB/CONTROL.GLB"; };
    // The union of all three snapshots, so that a file the transaction creates or deletes is
    // compared as well as one it changes.
    std::set<std::string> names;
    for (const auto* m : {&before, &after, &now})
      for (const auto& [f, b] : *m)
        if (!IsAux(f) && !skip(f)) names.insert(f);
    bool leftover = false;
    for (const auto& [f, b] : now) {
      // Only .BK files count as leftovers; the temporaries and the commit marker pass by here.
      if (!IsAux(f) || f.substr(f.size() - 3) != ".BK") continue;
      leftover = true;
      bool matches = false;
      for (const auto& [g, gb] : before)
        if (BackupOf(g) == f && gb == b) matches = true;
      if (!matches) return ::testing::AssertionFailure() << f << " holds bytes of no original file";
    }
    // Gives the first file that disagrees with ref, or an empty string when none does. A file
    // agrees when it is missing on both sides, has the same bytes, or has its original bytes in a
    // backup. A half-written NETWORK.GLB with a whole NETWORK.BK therefore agrees with both before
    // and after.
    auto state = [&](const Files& ref, bool flagFree) -> std::string {
      for (const auto& f : names) {
        if (flagFree && f == "GLB/FLAG.GLB") continue;
        auto r = ref.find(f);
        auto n = now.find(f);
        // The two count checks come first because at() throws for a name that is not in the map.
        bool saved = now.count(BackupOf(f)) && before.count(f) && now.at(BackupOf(f)) == before.at(f);
        if (r == ref.end() && n == now.end()) continue;
        if (r != ref.end() && n != now.end() && r->second == n->second) continue;
        if (saved) continue;  // the original is in its backup
        return f;
      }
      return "";
    };
    std::string asBefore = state(before, false);
    std::string asAfter = state(after, rc == RC_FLAG_CORRUPT);
    // Success is held to the strict standard of matching after. A failure may match either side,
    // but a mixture fails: with MASTER.GLB changed, NETWORK.GLB untouched and no backup of either,
    // neither state fits.
    if (rc == RC_SUCCESS && !asAfter.empty())
      return ::testing::AssertionFailure() << "success but " << asAfter << " differs";
    if (rc != RC_SUCCESS && !asBefore.empty() && !asAfter.empty())
      return ::testing::AssertionFailure() << "result " << rc << ": " << asBefore << " neither restored nor changed";
    // Tested ahead of plain leftovers because a marked commit may have backups too, and there the
    // next run has to delete them, not answer 12.
    if (now.count(kMarker)) {
      // Committed: the next run's check finishes the deletes.
      if (!asAfter.empty()) return ::testing::AssertionFailure() << "commit marked but " << asAfter << " differs";
      std::string svc = "MHS";
      // The answer is ignored here; what counts is the new snapshot, in which the backups and the
      // marker must be gone. The call works on the real post office, so now has to be taken before
      // NothingLost is called.
      FC_ChkInstall("M:", &svc, nullptr, nullptr, nullptr, nullptr);
      for (const auto& [f, b] : Snapshot())
        if (f.ends_with(".BK") || f == kMarker) return ::testing::AssertionFailure() << f << " left after the next run";
    } else if (leftover) {
      std::string svc = "MHS";
      Result again = FC_ChkInstall("M:", &svc, nullptr, nullptr, nullptr, nullptr);
      if (again != RC_RESTORE_NEEDED)
        return ::testing::AssertionFailure() << "leftover backup, next run answers " << again;
    }
    return ::testing::AssertionSuccess();
  }

  // Every file a run may touch, with its backup and temporary names.
  std::vector<std::string> Candidates(const Files& before, const Files& after) {
    // GLB/NETWORK.GLB adds GLB/NETWORK.BK, GLB/NETWORK.$RS and GLB/NETWORK.$BK. Names from after
    // are included to cover files the transaction creates. A name that is never touched costs just
    // one round for each kind of fault.
    std::set<std::string> all;
    for (const auto* m : {&before, &after})
      for (const auto& [f, b] : *m) {
        all.insert(f);
        all.insert(BackupOf(f));
        all.insert(f.substr(0, f.rfind('.')) + ".$RS");
        all.insert(f.substr(0, f.rfind('.')) + ".$BK");
      }
    all.insert(kMarker);
    return {all.begin(), all.end()};
  }

  // Faults are matched by DOS path, so GLB/NETWORK.GLB has to become M:GLB\NETWORK.GLB.
  static std::string DosName(const std::string& rel) {
    std::string p = "M:" + rel;
    for (auto& c : p)
      if (c == '/') c = '\\';
    return p;
  }

  // For each file and kind, the fault is placed on the 1st, 2nd, 3rd operation and so on, until a
  // run ends without reaching it. If a transaction reads a file twice, rounds 1 and 2 fire, round
  // 3 does not, and the sweep moves on to the next kind.
  void RunAll(const Txn& t) {
    Build(t.indirectStart);
    Files before = Snapshot();
    ASSERT_EQ(t.run(), RC_SUCCESS);
    Files after = Snapshot();
    std::vector<std::string> files = Candidates(before, after);
    struct Kind {
      FaultOp op;
      FaultKind kind;
    };
    const Kind kinds[] = {{FaultOp::Open, FaultKind::Fail},   {FaultOp::Read, FaultKind::Fail},
                          {FaultOp::Read, FaultKind::Short},  {FaultOp::Write, FaultKind::Fail},
                          {FaultOp::Write, FaultKind::Short}, {FaultOp::Seek, FaultKind::Fail},
                          {FaultOp::Delete, FaultKind::Fail}, {FaultOp::Rename, FaultKind::Fail}};
    int fired = 0;
    for (const auto& file : files) {
      for (const auto& k : kinds) {
        // The limit is a backstop; the loop normally ends at the break below.
        for (int nth = 1; nth < 40; ++nth) {
          Build(t.indirectStart);
          for (const auto& f : Snapshot())
            if (!before.count(f.first)) std::filesystem::remove(root_ / "po" / f.first);
          zel::dos::ClearFaults();
          zel::dos::InjectFault(k.op, DosName(file), nth, k.kind);
          Result rc = t.run();
          // Just one fault was set, so none pending means it was hit. This must be read before
          // ClearFaults, which in turn comes before NothingLost so that its FC_ChkInstall call
          // does not run into a fault still waiting.
          bool didFire = zel::dos::PendingFaults() == 0;
          zel::dos::ClearFaults();
          Files now = Snapshot();
          EXPECT_TRUE(NothingLost(before, after, now, rc))
              << t.name << ": fault " << int(k.op) << "/" << int(k.kind) << " #" << nth << " on " << file;
          // Failing paths must close their files too; a leaked handle would show here.
          EXPECT_EQ(zel::dos::OpenHandleCount(), 0u);
          if (!didFire) break;
          ++fired;
          // Clean up leftovers for the next round.
          for (const auto& f : now)
            if (!before.count(f.first)) std::filesystem::remove(root_ / "po" / f.first);
        }
      }
    }
    // Guards against an empty pass: if the fault paths matched nothing the transaction opens,
    // every round would succeed without testing anything.
    EXPECT_GT(fired, 20) << t.name;
  }

  // A failure of the last change (so that there is something to roll back),
  // together with a failure of the restore of each backed-up file.
  void RestoreFailures(const Txn& t, const std::string& lastWrite, int lastWriteNth) {
    Build(t.indirectStart);
    Files before = Snapshot();
    ASSERT_EQ(t.run(), RC_SUCCESS);
    Files after = Snapshot();
    int leftovers = 0;
    // Goes over before only, since files the transaction creates have no original to put back.
    for (const auto& [f, b] : before) {
      for (auto [op, kind, on] : {std::tuple{FaultOp::Write, FaultKind::Short, std::string(".$RS")},
                                  std::tuple{FaultOp::Write, FaultKind::Fail, std::string(".$RS")},
                                  std::tuple{FaultOp::Open, FaultKind::Fail, std::string(".$RS")},
                                  std::tuple{FaultOp::Rename, FaultKind::Fail, std::string(".$RS")},
                                  std::tuple{FaultOp::Read, FaultKind::Fail, std::string(".BK")}}) {
        Build(t.indirectStart);
        for (const auto& g : Snapshot())
          if (!before.count(g.first)) std::filesystem::remove(root_ / "po" / g.first);
        zel::dos::ClearFaults();
        // This fault makes the transaction fail and start its roll back; the one set next then
        // strikes the restore of f. For a file the transaction never backed up, the second does
        // not fire and the roll back simply succeeds.
        zel::dos::InjectFault(FaultOp::Write, DosName(lastWrite), lastWriteNth);
        std::string target = f.substr(0, f.rfind('.')) + on;
        zel::dos::InjectFault(op, DosName(target), 1, kind);
        Result rc = t.run();
        EXPECT_NE(rc, RC_SUCCESS);
        Files now = Snapshot();
        EXPECT_TRUE(NothingLost(before, after, now, rc)) << t.name << " restore of " << f << " failing at " << target;
        if (now.count(BackupOf(f))) ++leftovers;
        zel::dos::ClearFaults();
      }
    }
    // Since not every file is backed up, leftovers are required only in total, as proof that some
    // restore really failed.
    EXPECT_GT(leftovers, 0) << t.name;
  }
};

// The strings are passed by address, so each run gets new ones. Here 0 with empty net and po asks
// for a direct gateway.
Result InstallMci() {
  std::string svc = "MCI", net, po, gate;
  return FC_GtwInstall("M:", &svc, 0, &net, &po, &gate);
}
// NETA and PODIRECT are the names Build writes to NETWORK.GLB and 0000000A.XTN.
Result UpdateIndirect() {
  std::string svc = "MHS", net = "NETA", po = "PODIRECT", gate;
  return FC_GtwUpdate("M:", &svc, 1, &net, &po, &gate);
}
Result UpdateDirect() {
  std::string svc = "MHS", net, po, gate;
  return FC_GtwUpdate("M:", &svc, 0, &net, &po, &gate);
}
Result RemoveMhs() {
  std::string svc = "MHS", gate;
  return FC_GtwRemove("M:", &svc, &gate, 0);
}

TEST_F(FaultTest, InstallLosesNothing) { RunAll({"install", false, InstallMci}); }
TEST_F(FaultTest, UpdateToIndirectLosesNothing) { RunAll({"update indirect", false, UpdateIndirect}); }
// Begins with the indirect gateway, so that the update has a route to take away.
TEST_F(FaultTest, UpdateToDirectLosesNothing) { RunAll({"update direct", true, UpdateDirect}); }
TEST_F(FaultTest, RemoveLosesNothing) { RunAll({"remove", true, RemoveMhs}); }

TEST_F(FaultTest, FailedRestoresLeaveTheBackupAndBlockTheNextRun) {
  RestoreFailures({"install", false, InstallMci}, "GLB/NETWORK.GLB", 1);
  RestoreFailures({"update indirect", false, UpdateIndirect}, "GLB/NETWORK.GLB", 1);
  RestoreFailures({"remove", true, RemoveMhs}, "GLB/NETWORK.GLB", 1);
}

}  // namespace
