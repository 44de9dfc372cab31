// Post-office utilities against hand-built files.
#include <chrono>

#include "msmail/poinstall/po_utils.h"
#include "po_builder.h"
#include "po_fixture.h"

namespace {

using namespace mlinst;
using zel::dos::FaultOp;

// Exercises the utilities below the transactions: name checks, size checks, the service mask,
// serial numbers, record searches, queued mail and the flag lock. A test typically writes one file
// in a good, short or odd form, calls a utility on it and compares the return code and, where the
// call writes, the exact bytes. The fixture supplies MASTER.GLB and CONTROL.GLB; other files exist
// only once a test or a utility creates them. This constant is the mask bit without which
// MU_ChkInternetwork answers RC_NO_GATEWAYS.
constexpr std::uint32_t kNet = 0x80000000u;

class PoUtilsTest : public PoTest {
 protected:
  void SetUp() override {
    // The base goes first, since Put needs the folders that it creates.
    PoTest::SetUp();
    Put("GLB/MASTER.GLB", pob::Master(kNet | MASK_MHS | MASK_PROFS));
    // 26 is 0x1A, hence the first serial "0000001A" in the serial test.
    Put("GLB/CONTROL.GLB", pob::Control(26));
  }
};

TEST(ServiceNames, CheckUpperCasesInPlaceAndTableIgnoresCase) {
  struct Case {
    const char* in;
    int ok;
    const char* after;
  };
  // Ten characters pass and eleven fail. "ab-c" ends as "AB-c": upper-casing works in place and
  // stops at the first bad character, so a refused name may come back partly changed.
  const Case cases[] = {
      {"mhs", 1, "MHS"},
      {"Prfgate1", 1, "PRFGATE1"},
      {"ABCDEFGHIJ", 1, "ABCDEFGHIJ"},
      {"ABCDEFGHIJK", 0, "ABCDEFGHIJK"},
      {"", 0, ""},
      {"ab-c", 0, "AB-c"},
      {"..", 0, ".."},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(MU_IsAlphNum(&s), c.ok) << c.in;
    EXPECT_EQ(s, c.after);
  }
  EXPECT_EQ(MU_IsAlphNum(nullptr), 0);
  ServiceTypeEntry e{};
  ASSERT_EQ(MU_DetermineServType("smtp", &e), RC_SUCCESS);
  EXPECT_EQ(e.typeCode, 12);
  EXPECT_EQ(e.mask, 0x100u);
  EXPECT_EQ(MU_DetermineServType("CCMAIL", &e), RC_UNKNOWN_SERVICE);
  EXPECT_EQ(MU_IsSnadsOrProfs("profs"), 1);
  EXPECT_EQ(MU_IsSnadsOrProfs("MHS"), 0);
  EXPECT_EQ(MU_IsBool(1), 1);
  EXPECT_EQ(MU_IsBool(2), 0);
  // A file base has one to eight characters, so the nine digits fail by length alone and the
  // others by being empty or by a dot, separator or blank.
  for (const char* bad : {"", "123456789", "..", "A.B", "A\\B", "A/B", " A"}) EXPECT_EQ(MU_IsFileBase(bad), 0) << bad;
  EXPECT_EQ(MU_IsFileBase("0000001A"), 1);
}

TEST_F(PoUtilsTest, SizeChecksAndLeftoverBackups) {
  Put("GLB/NETWORK.GLB", "");
  EXPECT_EQ(MU_VerifyGlbSize("M:"), 1);
  // 123 is one record of 122 bytes plus one, so it is refused, while the empty file above passes
  // as zero records. The 244 bytes below are two whole records, which leaves the 177-byte
  // MASTER.GLB as the only reason for the second refusal.
  Put("GLB/NETWORK.GLB", std::string(123, '\0'));
  EXPECT_EQ(MU_VerifyGlbSize("M:"), 0);
  Put("GLB/NETWORK.GLB", std::string(244, '\0'));
  Put("GLB/MASTER.GLB", pob::Master(kNet) + "x");
  EXPECT_EQ(MU_VerifyGlbSize("M:"), 0);
  MasterRecord m{};
  EXPECT_EQ(MU_ReadMasterGlb("M:", &m), RC_SUCCESS);  // still reads its first 176 bytes
  EXPECT_EQ(MU_IsBkFiles("M:"), 0);
  Put("NME/MHS.BK", "");
  EXPECT_EQ(MU_IsBkFiles("M:"), 1);
}

TEST_F(PoUtilsTest, MaskChecksAndChange) {
  EXPECT_EQ(MU_ChkInternetwork("M:"), RC_SUCCESS);
  EXPECT_EQ(MU_ChkAccess("M:", "MHS"), RC_SUCCESS);
  EXPECT_EQ(MU_ChkAccess("M:", "MCI"), RC_UNSUPPORTED);
  ListHead list;
  FM_InitBackup(&list);
  // A 0 clears the service's bit and leaves the others; the old contents stay in MASTER.BK until
  // FM_DeleteFiles works through the list.
  ASSERT_EQ(MU_SetGateMask("M:", "MHS", 0, &list), RC_SUCCESS);
  EXPECT_EQ(Get("GLB/MASTER.GLB"), pob::Master(kNet | MASK_PROFS));
  EXPECT_EQ(Get("GLB/MASTER.BK"), pob::Master(kNet | MASK_MHS | MASK_PROFS));
  ASSERT_EQ(FM_DeleteFiles("M:", &list), RC_SUCCESS);
  Put("GLB/MASTER.GLB", pob::Master(MASK_MHS));
  EXPECT_EQ(MU_ChkInternetwork("M:"), RC_NO_GATEWAYS);
  Put("GLB/MASTER.GLB", std::string(100, '\0'));
  EXPECT_EQ(MU_ChkInternetwork("M:"), RC_MASTER_READ);
}

TEST_F(PoUtilsTest, SerialsComeFromControlAndSkipTakenNames) {
  std::string name;
  ASSERT_EQ(MU_GetNextSerial("M:", &name), RC_SUCCESS);
  EXPECT_EQ(name, "0000001A");
  // The counter is little-endian, so 0x1A plus one is stored as 1B 00 00 00; the four bytes after
  // it must survive.
  EXPECT_EQ(Get("GLB/CONTROL.GLB"), pob::Hex("1B000000 11223344"));
  // The counter now stands at 0x1B, but an MBG file already has that name, so the next answer is
  // 1C.
  Put("MBG/0000001B.MBG", "");
  ASSERT_EQ(MU_GetNextSerial("M:", &name), RC_SUCCESS);
  EXPECT_EQ(name, "0000001C");
  Put("GLB/CONTROL.GLB", pob::Control(0xFFFFFFFFu));
  ASSERT_EQ(MU_GetNextSerial("M:", &name), RC_SUCCESS);
  EXPECT_EQ(name, "FFFFFFFF");
  // The counter wraps to zero after its highest value has been handed out.
  EXPECT_EQ(Get("GLB/CONTROL.GLB"), pob::Hex("00000000 11223344"));
  Put("GLB/CONTROL.GLB", "1234567");
  EXPECT_EQ(MU_GetNextSerial("M:", &name), RC_CORRUPT);
}

TEST_F(PoUtilsTest, NetworkSearchesAndFreeSlots) {
  Put("GLB/NETWORK.GLB", pob::NetRec({.type = 2, .name = "PRFGATE1", .xtn = "00000002", .key = "00000001"}) +
                             pob::NetRec({.inUse = 0, .type = 14, .name = "MHS"}) +
                             pob::NetRec({.inUse = 2, .type = 14, .name = "MHS"}) +
                             pob::NetRec({.type = 0, .name = "NETA", .xtn = "0000000A"}));
  NetworkRecord rec{};
  std::int32_t at = -1;
  EXPECT_EQ(MU_SearchNetGlb("M:", "PROFS", "OTHER", &rec, &at), RC_NO_EXTERNAL_PO);
  ASSERT_EQ(MU_SearchNetGlb("M:", "PROFS", "prfgate1", &rec, &at), RC_SUCCESS);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(MU_SearchNetGlb("M:", "MHS", "", &rec, &at), RC_NO_EXTERNAL_PO);  // free and odd slots
  ASSERT_EQ(MU_SearchNetGlb("M:", "neta", "", &rec, &at), RC_SUCCESS);
  // Positions are byte offsets, not slot numbers: slot 3 lies at 366.
  EXPECT_EQ(at, 3 * 122);
  int h;
  ASSERT_EQ(FM_SOpen(&h, "M:GLB\\NETWORK.GLB", FM_RDONLY, Share::DenyNone, 0), RC_SUCCESS);
  ASSERT_EQ(MU_GetDelRecord(h, &at, 122), RC_SUCCESS);
  EXPECT_EQ(at, 122);
  FM_Close(h);
  // A read error is a file error, never "found" or "installed".
  zel::dos::InjectFault(FaultOp::Read, "M:GLB\\NETWORK.GLB", 1);
  EXPECT_EQ(MU_SearchNetGlb("M:", "NETA", "", &rec, &at), RC_FILE_ERROR);
  Put("GLB/NETWORK.GLB", pob::NetRec({.type = 0, .name = "X"}).substr(0, 100));
  EXPECT_EQ(MU_SearchNetGlb("M:", "NETA", "", &rec, &at), RC_CORRUPT);
}

TEST_F(PoUtilsTest, QueuedMailHubAndNamesFromRecords) {
  Put("GLB/NETWORK.GLB", pob::NetRec({.type = 14, .name = "MHS", .key = "00000005", .served = 2}) +
                             pob::NetRec({.type = 12, .name = "SMTP", .key = "..\\GLB"}));
  EXPECT_EQ(MU_ChkIfHubPo("M:", "MHS", ""), 1);
  EXPECT_EQ(MU_ChkIfHubPo("M:", "SMTP", ""), 0);
  EXPECT_EQ(MU_ChkIfHubPo("M:", "MCI", ""), RC_NO_EXTERNAL_PO);
  Put("KEY/00000005.KEY", std::string(559, '\0'));
  EXPECT_EQ(MU_ChkMailQueued("M:", "MHS", ""), RC_CORRUPT);
  Put("KEY/00000005.KEY", std::string(560, '\0'));
  EXPECT_EQ(MU_ChkMailQueued("M:", "MHS", ""), RC_SUCCESS);
  // One bit set in the 560 bytes is enough to count as queued mail; all zeros mean none, and 559
  // bytes are corrupt.
  Put("KEY/00000005.KEY", std::string(2, '\0') + "\x01" + std::string(557, '\0'));
  EXPECT_EQ(MU_ChkMailQueued("M:", "MHS", ""), RC_MAIL_QUEUED);
  // A KEY name that would climb out of KEY\ is a corrupt record.
  EXPECT_EQ(MU_ChkMailQueued("M:", "SMTP", ""), RC_CORRUPT);
}

TEST_F(PoUtilsTest, LockIsRetriedForThreeSecondsThenAnswers8) {
  int h1 = -1, h2 = -1;
  ASSERT_EQ(MU_LockFlag(&h1, "M:"), RC_SUCCESS);
  // FLAG.GLB did not exist before, so the lock call itself created it with a zero counter.
  EXPECT_EQ(Get("GLB/FLAG.GLB"), pob::Flag(0));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MU_LockFlag(&h2, "M:"), RC_LOCKED);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(3));
  EXPECT_EQ(h2, -1);
  ASSERT_EQ(MU_IncFlag(h1), RC_SUCCESS);
  MU_UnlockFlag(h1);
  EXPECT_EQ(Get("GLB/FLAG.GLB"), pob::Flag(1));
  // One byte is too short for the 16-bit counter; locking still works and only the increment
  // fails.
  Put("GLB/FLAG.GLB", "\x01");
  ASSERT_EQ(MU_LockFlag(&h1, "M:"), RC_SUCCESS);
  EXPECT_EQ(MU_IncFlag(h1), RC_FLAG_CORRUPT);
  MU_UnlockFlag(h1);
}

}  // namespace
