// End-to-end transactions on a hand-built post office: every case states
// the exact bytes of every file afterwards.
#include <cctype>
#include <functional>

#include "msmail/poinstall/po_utils.h"
#include "msmail/poinstall/transactions.h"
#include "po_builder.h"
#include "po_fixture.h"

namespace {

using namespace mlinst;
using pob::Bytes;
using Files = std::map<std::string, Bytes>;

// Drives the install, update, remove and check entry points and compares the whole post office
// before and after. The usual path is Build or Standard, a Snapshot taken as the expected state,
// one transaction, edits to the expected map for what should have changed, then ExpectFiles. A
// file not edited in the map must therefore stay byte for byte the same. Refusals use the same
// path with no edits, and the failure tests arm a fault just before the call. This constant is the
// mask bit that an install needs to get past RC_NO_GATEWAYS.
constexpr std::uint32_t kNet = 0x80000000u;

// The new MCI record of an install into slot 1, written out from the
// NetworkRecord table.
const Bytes kNewMciRecord = pob::Hex(
    "01 01 4D4349 0000000000000000"                   // in use, type 1, "MCI"
    "000000000000000000"                              // no XTN file
    "0000000000000000000000"                          // 22..32
    "3030303030303141 00"                             // KEY/MBG base "0000001A"
    "0000 1E00 0300 0A00 0A00"                        // 0, 30, 3, 10, 10
    "0000000000000000000000000000000000000000000000"  // 52..74
    "00"                                              // direct
    "0000000000000000000000 0000000000000000000000 000000000000000000"
    "0000 01 000000000000000000000000");

pob::Net NetA() { return {.type = 0, .name = "NETA", .xtn = "0000000A"}; }
// The key is the base name of the KEY and MBG files that Build writes, so the two must change
// together.
pob::Net Mhs() { return {.type = 14, .name = "MHS", .key = "00000010"}; }
// With carry off the pattern bytes stay zero, so a reused slot can be compared with kNewMciRecord,
// which has zeros there.
pob::Net Free() { return {.inUse = 0, .carry = false}; }

// The helpers take strings by value because the entry points want pointers to strings; a test can
// then pass literals.
class TxTest : public PoTest {
 public:
  // The standard post office: a network NETA with two external post
  // offices, a free slot, and a direct MHS gateway with its files.
  void Build(std::uint32_t mask, const std::vector<pob::Net>& records, std::int16_t podirectRoutes = 0) {
    Put("GLB/MASTER.GLB", pob::Master(mask));
    // The next serial is thus "0000001A", the base name written into kNewMciRecord.
    Put("GLB/CONTROL.GLB", pob::Control(0x1A));
    Put("GLB/FLAG.GLB", pob::Flag(5));
    Bytes net;
    // Records lie back to back, so the vector index times 122 is the byte offset in the file.
    for (const auto& r : records) net += pob::NetRec(r);
    Put("GLB/NETWORK.GLB", net);
    // The direct byte decides whether a post office can carry a route: PODIRECT has 0 and is
    // accepted, POINDIR has 1 and is refused with RC_ROUTE_NOT_DIRECT.
    Put("XTN/0000000A.XTN",
        pob::XtnRec("PODIRECT", "PODIR", 0, podirectRoutes) + pob::XtnRec("POINDIR", "POIND", 1, 0));
    // All zeros mean no queued mail, so a remove is not held back.
    Put("KEY/00000010.KEY", Bytes(560, '\0'));
    Put("MBG/00000010.MBG", "");
    Put("GLB/MHS.GLB", Bytes(4, '\0'));
    Put("NME/MHS.NME", "");
  }
  // The MCI bit is set although no MCI record exists, so an MCI install passes the access check
  // and finds the free slot at offset 122.
  void Standard() { Build(kNet | MASK_MHS | MASK_MCI | MASK_PROFS, {NetA(), Free(), Mhs()}); }

  Result Install(std::string svc, std::string gate = "", std::uint16_t indirect = 0) {
    std::string net, po;
    return FC_GtwInstall("M:", &svc, indirect, &net, &po, &gate);
  }
  Result Update(std::string svc, std::uint16_t indirect, std::string net = "", std::string po = "",
                std::string gate = "") {
    return FC_GtwUpdate("M:", &svc, indirect, &net, &po, &gate);
  }
  Result Remove(std::string svc, std::uint16_t deleteQueue = 0, std::string gate = "") {
    return FC_GtwRemove("M:", &svc, &gate, deleteQueue);
  }
  Result Check(std::string svc) { return FC_ChkInstall("M:", &svc, nullptr, nullptr, nullptr, nullptr); }

  // Compares in both directions, so a leftover backup fails a test just as a missing or changed
  // file does. Differences are collected without stopping, so one run shows them all.
  void ExpectFiles(const Files& want) {
    Files got = Snapshot();
    for (const auto& [path, bytes] : want) {
      auto it = got.find(path);
      if (it == got.end()) {
        ADD_FAILURE() << path << " is missing";
        continue;
      }
      EXPECT_EQ(it->second, bytes) << path;
    }
    for (const auto& [path, bytes] : got)
      if (!want.count(path)) ADD_FAILURE() << path << " should not exist";
  }
};

TEST_F(TxTest, InstallMciTakesTheFreeSlotAndOneSerial) {
  Standard();
  // MASTER.GLB is never edited in this map, so an install that touched the mask would fail here.
  Files want = Snapshot();
  ASSERT_EQ(Install("mci"), RC_SUCCESS);
  Bytes net = pob::NetRec(NetA()) + kNewMciRecord + pob::NetRec(Mhs());
  want["GLB/NETWORK.GLB"] = net;
  want["GLB/CONTROL.GLB"] = pob::Control(0x1B);
  want["GLB/FLAG.GLB"] = pob::Flag(6);
  want["KEY/0000001A.KEY"] = Bytes(560, '\0');
  want["MBG/0000001A.MBG"] = "";
  ExpectFiles(want);
}

TEST_F(TxTest, InstallIntoEmptyNetworkFileWritesRecordAtZero) {
  // With no records there is no free slot to reuse, so the new record is appended at offset 0.
  Build(kNet | MASK_MCI, {});
  ASSERT_EQ(Install("MCI"), RC_SUCCESS);
  EXPECT_EQ(Get("GLB/NETWORK.GLB"), kNewMciRecord);
}

TEST_F(TxTest, InstallProfsTakesTwoSerials) {
  Standard();
  Files want = Snapshot();
  ASSERT_EQ(Install("PROFS", "prfgate1"), RC_SUCCESS);
  // A PROFS record differs from the MCI one in its type, its name and an XTN base name. The first
  // serial, 1A, names the KEY and MBG files and the second, 1B, the XTN file, which leaves the
  // counter at 1C.
  Bytes rec = kNewMciRecord;
  rec[1] = 2;
  pob::Text(rec, 2, 11, "PRFGATE1");
  pob::Text(rec, 13, 9, "0000001B");
  want["GLB/NETWORK.GLB"] = pob::NetRec(NetA()) + rec + pob::NetRec(Mhs());
  want["GLB/CONTROL.GLB"] = pob::Control(0x1C);
  want["GLB/FLAG.GLB"] = pob::Flag(6);
  want["KEY/0000001A.KEY"] = Bytes(560, '\0');
  want["MBG/0000001A.MBG"] = "";
  want["XTN/0000001B.XTN"] = "";
  ExpectFiles(want);
}

TEST_F(TxTest, UpdateToIndirectAndBack) {
  Standard();
  Files want = Snapshot();
  // The names are given in lower case, yet the record must hold them in upper case.
  ASSERT_EQ(Update("MHS", 1, "neta", "podirect"), RC_SUCCESS);
  pob::Net routed = Mhs();
  // The last field is not an argument of the update: "PODIR" is the name field of PODIRECT's own
  // XTN record.
  routed.route = 1, routed.downNet = "NETA", routed.downPo = "PODIRECT", routed.downName = "PODIR";
  want["GLB/NETWORK.GLB"] = pob::NetRec(NetA()) + pob::NetRec(Free()) + pob::NetRec(routed);
  want["XTN/0000000A.XTN"] = pob::XtnRec("PODIRECT", "PODIR", 0, 1) + pob::XtnRec("POINDIR", "POIND", 1, 0);
  want["GLB/FLAG.GLB"] = pob::Flag(6);
  ExpectFiles(want);

  // Again to the same route: the counter goes up and down by one.
  ASSERT_EQ(Update("MHS", 1, "NETA", "PODIRECT"), RC_SUCCESS);
  // FLAG.GLB rises even though the other files end with the bytes they had before.
  want["GLB/FLAG.GLB"] = pob::Flag(7);
  ExpectFiles(want);

  // Going direct has to clear the route byte and all three routing names and take the XTN counter
  // from 1 back to 0; Mhs() has these fields empty, so a leftover would show.
  ASSERT_EQ(Update("MHS", 0), RC_SUCCESS);
  want["GLB/NETWORK.GLB"] = pob::NetRec(NetA()) + pob::NetRec(Free()) + pob::NetRec(Mhs());
  want["XTN/0000000A.XTN"] = pob::XtnRec("PODIRECT", "PODIR", 0, 0) + pob::XtnRec("POINDIR", "POIND", 1, 0);
  want["GLB/FLAG.GLB"] = pob::Flag(8);
  ExpectFiles(want);
}

TEST_F(TxTest, RemoveMhsDeletesItsFilesClearsItsBitAndFreesTheSlot) {
  Standard();
  Files want = Snapshot();
  ASSERT_EQ(Remove("mhs"), RC_SUCCESS);
  // The KEY and MBG names come from the record's key, the GLB and NME names from the service name.
  for (const char* gone : {"KEY/00000010.KEY", "MBG/00000010.MBG", "GLB/MHS.GLB", "NME/MHS.NME"}) want.erase(gone);
  want["GLB/MASTER.GLB"] = pob::Master(kNet | MASK_MCI | MASK_PROFS);
  Bytes freed = pob::NetRec(Mhs());
  freed[0] = 0;  // only the in-use byte changes
  want["GLB/NETWORK.GLB"] = pob::NetRec(NetA()) + pob::NetRec(Free()) + freed;
  want["GLB/FLAG.GLB"] = pob::Flag(6);
  ExpectFiles(want);
}

TEST_F(TxTest, RemoveIndirectGatewayGivesItsRouteBack) {
  pob::Net routed = Mhs();
  routed.route = 1, routed.downNet = "NETA", routed.downPo = "PODIRECT", routed.downName = "PODIR";
  // The routes argument of 1 matches the one routed gateway; removing that gateway has to bring
  // the counter back to 0.
  Build(kNet | MASK_MHS, {NetA(), routed}, 1);
  ASSERT_EQ(Remove("MHS"), RC_SUCCESS);
  EXPECT_EQ(Get("XTN/0000000A.XTN"), pob::XtnRec("PODIRECT", "PODIR", 0, 0) + pob::XtnRec("POINDIR", "POIND", 1, 0));
}

TEST_F(TxTest, RemovingOneOfTwoProfsGatewaysKeepsTheMaskBit) {
  // The mask has one bit for the service, not one for each gateway, so it may be cleared only when
  // the last PROFS record goes.
  Build(kNet | MASK_PROFS, {{.type = 2, .name = "PRFA", .xtn = "00000003", .key = "00000004"},
                            {.type = 2, .name = "PRFB", .xtn = "00000005", .key = "00000006"}});
  Put("XTN/00000003.XTN", "");
  // No MBG file is written for this key, and the remove is still expected to succeed.
  Put("KEY/00000004.KEY", Bytes(560, '\0'));
  ASSERT_EQ(Remove("PROFS", 0, "prfa"), RC_SUCCESS);
  EXPECT_EQ(Get("GLB/MASTER.GLB"), pob::Master(kNet | MASK_PROFS));
  EXPECT_FALSE(Has("XTN/00000003.XTN"));
  EXPECT_FALSE(Has("KEY/00000004.KEY"));
  Put("KEY/00000006.KEY", Bytes(560, '\0'));
  ASSERT_EQ(Remove("PROFS", 0, "PRFB"), RC_SUCCESS);
  EXPECT_EQ(Get("GLB/MASTER.GLB"), pob::Master(kNet));
}

// Refusals: each leaves every byte of the post office as it was.
struct Refusal {
  // Also becomes the test's name, so it has to stay unique once blanks and signs have turned into
  // underscores.
  const char* what;
  // Runs on top of the standard post office; null leaves that as it is.
  std::function<void(TxTest&)> setup;
  std::function<Result(TxTest&)> run;
  Result expected;
};

class RefusalTest : public TxTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, ChangesNothing) {
  const Refusal& c = GetParam();
  Standard();
  if (c.setup) c.setup(*this);
  // Taken after the setup, so the damage a case does on purpose belongs to the state that must be
  // kept.
  Files before = Snapshot();
  EXPECT_EQ(c.run(*this), c.expected);
  ExpectFiles(before);
  EXPECT_EQ(zel::dos::OpenHandleCount(), 0u);
}

// A case upsets one precondition of an otherwise valid call, through the setup or through an
// argument, so that the expected code can be traced to one check. The leftover NETWORK.BK appears
// three times because install, update and remove each have to stop at it.
const Refusal kRefusals[] = {
    {"no post office", [](TxTest& t) { std::filesystem::remove(t.root_ / "po/GLB/MASTER.GLB"); },
     [](TxTest& t) { return t.Install("MCI"); }, RC_NO_PO},
    {"installed direct", nullptr, [](TxTest& t) { return t.Install("MHS"); }, RC_INSTALLED_DIRECT},
    {"installed indirect",
     [](TxTest& t) {
       // The route byte alone turns the answer from RC_INSTALLED_DIRECT into
       // RC_INSTALLED_INDIRECT.
       pob::Net r = Mhs();
       r.route = 1, r.downNet = "NETA", r.downPo = "PODIRECT";
       t.Build(kNet | MASK_MHS, {NetA(), r}, 1);
     },
     [](TxTest& t) { return t.Install("MHS"); }, RC_INSTALLED_INDIRECT},
    {"no internetworking", [](TxTest& t) { t.Put("GLB/MASTER.GLB", pob::Master(MASK_MCI)); },
     [](TxTest& t) { return t.Install("MCI"); }, RC_NO_GATEWAYS},
    {"corrupt network file", [](TxTest& t) { t.Put("GLB/NETWORK.GLB", Bytes(121, '\0')); },
     [](TxTest& t) { return t.Install("MCI"); }, RC_CORRUPT},
    {"bad service name", nullptr, [](TxTest& t) { return t.Install("MH-S"); }, RC_INVALID_PARM},
    {"bad gateway name", nullptr, [](TxTest& t) { return t.Install("PROFS", "A.B"); }, RC_INVALID_PARM},
    {"bad flag", nullptr, [](TxTest& t) { return t.Remove("MHS", 2); }, RC_INVALID_PARM},
    {"data path too long", nullptr,
     [](TxTest& t) {
       // Calls the entry point directly because the Install helper always passes "M:"; the path
       // here has 241 characters.
       std::string svc = "MCI", gate, net, po;
       return FC_GtwInstall(std::string(241, 'M'), &svc, 0, &net, &po, &gate);
     },
     RC_INVALID_PARM},
    {"indirect install", nullptr, [](TxTest& t) { return t.Install("MCI", "", 1); }, RC_UNSUPPORTED},
    {"snads install", nullptr, [](TxTest& t) { return t.Install("snads", "G"); }, RC_UNSUPPORTED},
    {"snads update", nullptr, [](TxTest& t) { return t.Update("SNADS", 0); }, RC_UNSUPPORTED},
    {"snads remove", nullptr, [](TxTest& t) { return t.Remove("SNADS"); }, RC_UNSUPPORTED},
    {"service bit clear", [](TxTest& t) { t.Put("GLB/MASTER.GLB", pob::Master(kNet)); },
     [](TxTest& t) { return t.Update("MHS", 0); }, RC_UNSUPPORTED},
    {"update not installed", nullptr, [](TxTest& t) { return t.Update("MCI", 0); }, RC_NOT_INSTALLED},
    {"route not direct", nullptr, [](TxTest& t) { return t.Update("MHS", 1, "NETA", "POINDIR"); }, RC_ROUTE_NOT_DIRECT},
    {"unknown routing post office", nullptr, [](TxTest& t) { return t.Update("MHS", 1, "NETA", "NOSUCH"); },
     RC_ROUTE_NOT_DIRECT},
    {"remove not installed", nullptr, [](TxTest& t) { return t.Remove("MCI"); }, RC_NOT_INSTALLED},
    {"hub",
     [](TxTest& t) {
       // The KEY file is empty of mail, so the served count of 3 is the only thing that holds the
       // remove back.
       pob::Net hub = Mhs();
       hub.served = 3;
       t.Build(kNet | MASK_MHS, {NetA(), hub});
     },
     [](TxTest& t) { return t.Remove("MHS"); }, RC_HUB},
    {"queued mail", [](TxTest& t) { t.Put("KEY/00000010.KEY", "\x01" + Bytes(559, '\0')); },
     [](TxTest& t) { return t.Remove("MHS"); }, RC_MAIL_QUEUED},
    {"unknown service", nullptr, [](TxTest& t) { return t.Remove("CCMAIL"); }, RC_UNKNOWN_SERVICE},
    {"leftover NETWORK.BK install", [](TxTest& t) { t.Put("GLB/NETWORK.BK", "old"); },
     [](TxTest& t) { return t.Install("MCI"); }, RC_RESTORE_NEEDED},
    {"leftover NETWORK.BK update", [](TxTest& t) { t.Put("GLB/NETWORK.BK", "old"); },
     [](TxTest& t) { return t.Update("MHS", 0); }, RC_RESTORE_NEEDED},
    {"leftover NETWORK.BK remove", [](TxTest& t) { t.Put("GLB/NETWORK.BK", "old"); },
     [](TxTest& t) { return t.Remove("MHS"); }, RC_RESTORE_NEEDED},
    {"leftover KEY backup", [](TxTest& t) { t.Put("KEY/00000010.BK", "old"); },
     [](TxTest& t) { return t.Remove("MHS"); }, RC_RESTORE_NEEDED},
    {"KEY name climbing out",
     [](TxTest& t) {
       // Eight characters fit the 9-byte key field with its terminator, so only a check of the
       // name itself can refuse it. The call passes the delete-queue flag to show that this does
       // not get round the check.
       pob::Net bad = Mhs();
       bad.key = "..\\GLB\\M";
       t.Build(kNet | MASK_MHS, {NetA(), bad});
     },
     [](TxTest& t) { return t.Remove("MHS", 1); }, RC_CORRUPT},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) {
                           // Google Test accepts only letters, digits and underscores here, so
                           // "bad flag" becomes "bad_flag". The cast keeps isalnum from being
                           // given a negative value.
                           std::string n;
                           for (const char* p = i.param.what; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// A commit stopped while it deletes its backups: the marker tells the next
// run that the change is complete, and its check finishes the deletes
// instead of asking for a restore that would bring back a mixture.
TEST_F(TxTest, ACommitThatCouldNotDeleteItsBackupsIsFinishedByTheNextRun) {
  Standard();
  zel::dos::InjectFault(zel::dos::FaultOp::Delete, "M:GLB\\MASTER.BK", 1);
  // The remove still reports success, because its changes are complete and only the cleanup is
  // unfinished.
  ASSERT_EQ(Remove("MHS"), RC_SUCCESS);
  EXPECT_TRUE(Has("GLB/MLINST.CMT"));
  EXPECT_TRUE(Has("GLB/MASTER.BK"));
  EXPECT_FALSE(Has("KEY/00000010.BK"));
  Files removed = Snapshot();
  EXPECT_EQ(Check("MHS"), 0);  // not installed: the remove went through
  // Of the two files that go, one is the marker and the other the backup it covered.
  removed.erase("GLB/MLINST.CMT");
  removed.erase("GLB/MASTER.BK");
  // Counted again: one count too many only tells of a change.
  removed["GLB/FLAG.GLB"] = pob::Flag(7);
  ExpectFiles(removed);
  EXPECT_EQ(Remove("MHS"), RC_NOT_INSTALLED);
}

TEST_F(TxTest, QueuedMailGoesWithTheDeleteQueueFlag) {
  Standard();
  // The same bit makes a remove without the flag answer RC_MAIL_QUEUED.
  Put("KEY/00000010.KEY", "\x01" + Bytes(559, '\0'));
  ASSERT_EQ(Remove("MHS", 1), RC_SUCCESS);
  EXPECT_FALSE(Has("KEY/00000010.KEY"));
}

}  // namespace

namespace {

// Failures that the checks cannot see coming, each with its own code.
TEST_F(TxTest, LateFailuresAnswerTheirOwnCodes) {
  // A FLAG.GLB too short to count: the change stays, the answer is 14.
  Standard();
  Put("GLB/FLAG.GLB", "\x05");
  // The counter is found to be short only after the change is committed, which is why the new
  // record is in place and its backup gone.
  ASSERT_EQ(Install("MCI"), RC_FLAG_CORRUPT);
  EXPECT_EQ(Get("GLB/NETWORK.GLB"), pob::NetRec(NetA()) + kNewMciRecord + pob::NetRec(Mhs()));
  EXPECT_FALSE(Has("GLB/NETWORK.BK"));

  // MASTER.GLB that cannot be written during a remove: 16, all restored.
  Standard();
  Put("GLB/FLAG.GLB", pob::Flag(5));
  // Standard rewrites its own files but deletes none, so the files of the first install have to be
  // taken away by hand.
  for (const char* f : {"KEY/0000001A.KEY", "MBG/0000001A.MBG"}) std::filesystem::remove(root_ / "po" / f);
  Files before = Snapshot();
  zel::dos::InjectFault(zel::dos::FaultOp::Write, "M:GLB\\MASTER.GLB", 1);
  EXPECT_EQ(Remove("MHS"), RC_MASTER_WRITE);
  ExpectFiles(before);

  // MASTER.GLB that cannot be opened for the access check: 15.
  zel::dos::ClearFaults();
  zel::dos::InjectFault(zel::dos::FaultOp::Open, "M:GLB\\MASTER.GLB", 2);
  EXPECT_EQ(Update("MHS", 0), RC_MASTER_READ);
  // The earlier snapshot still holds, because the failed remove put everything back.
  ExpectFiles(before);
}

}  // namespace
