// The directory objects of a gateway instance: the exact import files, the
// objects they leave in the directory, the version read-back, the site
// proxy merge and the gateway bit.
#include <gtest/gtest.h>

#include <string>

#include "platform/dapi/directory.h"
#include "setupapi/exchinst/dir_objects.h"
#include "setupapi/exchinst/exchinst.h"
#include "setupapi/exchinst/tests/directory_fixture.h"

using exchinst_test::DirectoryTest;
using zel::dapi::DirObject;
using zel::dapi::DirValue;
using namespace std::string_literals;

namespace {

// Drives the gateway setup calls against a directory that is rebuilt before each test and compares
// what they send and what they leave behind. A call writes a batch file and hands it to the
// directory API; the fixture's double records the parameters and file bytes in calls_, then lets
// the real import or export run. The tests check calls_ first and read the objects back
// afterwards. Since calls_ grows with every import or export, existence checks and removals
// included, a test clears it before it relies on an index or a count again.
const std::string kConfig = "/o=ZEL/ou=SITE1/cn=Configuration";

// A missing object is reported under its name but does not end the test, because EXPECT is used in
// a function that returns a value. Callers that go on to dereference a Find result rely on the
// object having been there.
DirObject Get(const std::string& dn) {
  DirObject o;
  EXPECT_EQ(zel::dapi::DirGetObject(dn, &o), ERROR_SUCCESS) << dn;
  return o;
}

// Joins the values with "|", so X400:a and ZEL:x read as "X400:a|ZEL:x". An absent attribute gives
// "(none)", which keeps it apart from one that is present with an empty value.
std::string Text(const DirObject& o, const char* attribute) {
  const auto* a = o.Find(attribute);
  if (a == nullptr) return "(none)";
  std::string s;
  for (const DirValue& v : a->values) s += (s.empty() ? "" : "|") + v.bytes;
  return s;
}

}  // namespace

class DirObjects : public DirectoryTest {};

TEST_F(DirObjects, TheGatewayObjectWithEveryColumn) {
  // The s suffix keeps all four bytes; as a plain C string the block would end at its second byte,
  // the zero. Source writes next to the temporary directory, not into it, so this file does not
  // disturb the TempEmpty check at the end.
  std::string block = Source("EXC1.TMP", "\x01\x00\x02\xff"s);
  ASSERT_EQ(
      HrInstallGateway(kServer, kSite, "ZEL Gateway", "ZEL Gateway", "ZEL", block.c_str(), "ZEL", "EXSRV\\admin", 1),
      S_OK);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].basePoint, kConfig + "/cn=Connections");
  // The first row names the columns and the second holds the values, both tab separated, with CRLF
  // between them and none at the end. The routing list is built from the address type (ZEL gives
  // ZEL:*;1) and the home server from the site and server names. A value starting with "=" names a
  // file whose bytes are to be taken.
  EXPECT_EQ(calls_[0].fileBefore,
            "Obj-Class\tMode\tCommon-Name\tAdmin-Display-Name\tDelivery-Mechanism\tDeliv-Ext-Cont-Types\t"
            "Extension-Data\tExtension-Name\tComputer-Name\tHome-Server\tRouting-List\tObj-Users\tCan-Preserve-DNs\r\n"
            "Mail-Gateway\tCreate\tZEL Gateway\tZEL Gateway\t2\t2A864886F7140501\t=" +
                block + "\tZEL\tEXSRV\t/o=ZEL/ou=SITE1/cn=Configuration/cn=Servers/cn=EXSRV\tZEL:*;1\tEXSRV\\admin\t1");
  DirObject gateway = Get(kConfig + "/cn=Connections/cn=ZEL Gateway");
  EXPECT_EQ(gateway.objectClass, "Mail-Gateway");
  ASSERT_NE(gateway.Find("Extension-Data"), nullptr);
  // The object holds the bytes of the block, not its path, so the "=" reference was resolved
  // during the import.
  EXPECT_EQ(gateway.Find("Extension-Data")->values[0], DirValue::Bytes("\x01\x00\x02\xff"s));
  EXPECT_EQ(Text(gateway, "Routing-List"), "ZEL:*;1");
  EXPECT_EQ(Text(gateway, "Home-Server"), kConfig + "/cn=Servers/cn=EXSRV");
  EXPECT_EQ(Text(gateway, "Obj-Users"), "EXSRV\\admin");
  EXPECT_EQ(HrGatewayExists(kServer, kSite, "ZEL Gateway"), S_OK);
  EXPECT_EQ(HrRemoveGateway(kServer, kSite, "ZEL Gateway"), S_OK);
  EXPECT_EQ(HrGatewayExists(kServer, kSite, "ZEL Gateway"), E_FAIL);
  EXPECT_TRUE(TempEmpty());
}

TEST_F(DirObjects, OptionalGatewayColumnsAreLeftOutAndOnlyFlagOnePreserves) {
  // Flag 2 is the telling case: it is written as "0", so the column tests for exactly 1 and not
  // for any nonzero value. The removal at the end of each round lets the next one create the same
  // name again.
  for (DWORD flag : {0u, 1u, 2u}) {
    calls_.clear();
    ASSERT_EQ(HrInstallGateway(kServer, kSite, "GW", "GW", "", "", "ZEL", "", flag), S_OK);
    ASSERT_EQ(calls_.size(), 1u);
    // The three empty arguments drop Extension-Data, Extension-Name and Obj-Users from both rows.
    // Names and values are matched by position, so a column must go from both or from neither.
    EXPECT_EQ(calls_[0].fileBefore,
              "Obj-Class\tMode\tCommon-Name\tAdmin-Display-Name\tDelivery-Mechanism\tDeliv-Ext-Cont-Types\t"
              "Computer-Name\tHome-Server\tRouting-List\tCan-Preserve-DNs\r\n"
              "Mail-Gateway\tCreate\tGW\tGW\t2\t2A864886F7140501\tEXSRV\t"
              "/o=ZEL/ou=SITE1/cn=Configuration/cn=Servers/cn=EXSRV\tZEL:*;1\t"s +
                  (flag == 1 ? "1" : "0"))
        << "flag " << flag;
    ASSERT_EQ(HrRemoveGateway(kServer, kSite, "GW"), S_OK);
  }
}

TEST_F(DirObjects, TheAddressTypeAndItsVersion) {
  ASSERT_EQ(HrInstallAddressType(kServer, kSite, "ZEL Address Generator for i386", "ZEL", 0x00040000, 0x00010002,
                                 "zel3eprx.dll", "i386"),
            S_OK);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].basePoint, kConfig + "/cn=Addressing/cn=Address-Types");
  // The common name joins type and machine as ZEL:i386. The version is written low half first,
  // each half in little-endian bytes: 0x00010002 gives 02000100 and 0x00040000 gives 00000400.
  EXPECT_EQ(calls_[0].fileBefore,
            "Obj-Class\tMode\tAdmin-Display-Name\tAddress-Type\tCommon-Name\tProxy-Generator-DLL\tFile-Version\r\n"
            "Addr-Type\tCreate\tZEL Address Generator for i386\tZEL\tZEL:i386\tzel3eprx.dll\t0200010000000400");
  EXPECT_EQ(HrAddressTypeExists(kServer, kSite, "ZEL", "i386"), S_OK);
  EXPECT_EQ(HrAddressTypeExists(kServer, kSite, "ZEL", "alpha"), E_FAIL);

  calls_.clear();
  DWORD high = 1, low = 1;
  ASSERT_EQ(HrGetAddressTypeVersion(kServer, kSite, "ZEL", "i386", &high, &low), S_OK);
  EXPECT_EQ(high, 0x00040000u);
  EXPECT_EQ(low, 0x00010002u);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_TRUE(calls_[0].isExport);
  EXPECT_EQ(calls_[0].flags, 0x00840E80u);
  EXPECT_TRUE(calls_[0].classListNull);
  EXPECT_EQ(calls_[0].basePoint, kConfig + "/cn=Addressing/cn=Address-Types/cn=ZEL:i386");
  // The export is aimed at the object itself, and the file already holds a header row before the
  // call. That row names the columns wanted back.
  EXPECT_EQ(calls_[0].fileBefore, "Obj-Class\tFile-Version\r\n");

  ASSERT_EQ(HrRemoveAddressType(kServer, kSite, "ZEL", "i386"), S_OK);
  // Success with 0 and 0 means a caller cannot tell a missing object from a version of zero by the
  // result; HrAddressTypeExists makes that difference. Both variables still hold the version read
  // above, so the zeros prove that they were written.
  EXPECT_EQ(HrGetAddressTypeVersion(kServer, kSite, "ZEL", "i386", &high, &low), S_OK)
      << "a missing object is an empty field";
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(low, 0u);
  EXPECT_TRUE(TempEmpty());
}

TEST_F(DirObjects, FileVersionTextAndItsReading) {
  EXPECT_EQ(zel::exchinst::FileVersionText(0x00040000, 0x00010002), "0200010000000400");
  // Eight different bytes pin the order and the lower-case digits: 0x9ABCDEF0 becomes f0debc9a,
  // then 0x12345678 becomes 78563412.
  EXPECT_EQ(zel::exchinst::FileVersionText(0x12345678, 0x9ABCDEF0), "f0debc9a78563412");
  // The first two characters of a field are skipped whatever they are (xy, 0x, ab). Each half
  // needs its full eight digits: "ab0200" has only four, so both halves are 0, while "ab02000100"
  // completes the low half and leaves the high half 0.
  const struct {
    const char* field;
    DWORD high, low;
  } cases[] = {{"xy0200010000000400", 0x00040000, 0x00010002},
               {"0xf0debc9a78563412", 0x12345678, 0x9ABCDEF0},
               {"", 0, 0},
               {"ab0200", 0, 0},
               {"ab02000100", 0, 0x00010002}};
  for (const auto& c : cases) {
    // Starting at 9 shows that both outputs are written even for an empty field.
    DWORD high = 9, low = 9;
    zel::exchinst::ParseFileVersion(c.field, &high, &low);
    EXPECT_EQ(high, c.high) << c.field;
    EXPECT_EQ(low, c.low) << c.field;
  }
}

TEST_F(DirObjects, TheAdministratorExtension) {
  ASSERT_EQ(HrInstallAdminExtension(kServer, kSite, "ZEL Gateway Extension for i386", "ZEL", 0x00040000, 0x0000000A,
                                    "zel3eadm.dll", "i386"),
            S_OK);
  EXPECT_EQ(calls_[0].basePoint, kConfig + "/cn=Add-Ins");
  EXPECT_EQ(calls_[0].fileBefore,
            "Obj-Class\tMode\tAdmin-Display-Name\tCommon-Name\tAdmin-Extension-Dll\tFile-Version\r\n"
            "Admin-Extension\tCreate\tZEL Gateway Extension for i386\tZEL:i386\tzel3eadm.dll\t0a00000000000400");
  DWORD high = 0, low = 0;
  ASSERT_EQ(HrGetAdminExtensionVersion(kServer, kSite, "ZEL", "i386", &high, &low), S_OK);
  EXPECT_EQ(high, 0x00040000u);
  EXPECT_EQ(low, 0x0000000Au);
  EXPECT_EQ(HrAdminExtensionExists(kServer, kSite, "ZEL", "i386"), S_OK);
  EXPECT_EQ(HrRemoveAdminExtension(kServer, kSite, "ZEL", "i386"), S_OK);
  EXPECT_EQ(HrAdminExtensionExists(kServer, kSite, "ZEL", "i386"), E_FAIL);
  // Removing an object that is already gone is an error, so a caller that may run twice has to
  // check for existence first.
  EXPECT_EQ(HrRemoveAdminExtension(kServer, kSite, "ZEL", "i386"), E_FAIL);
}

TEST_F(DirObjects, TheAddressTemplateTakesItsTablesFromFiles) {
  // Each file has its own content, so two tables put in each other's column would show up in the
  // stored object.
  std::string syntax = Source("zel3eadt.oel", "OEL"), perMsg = Source("zel3epmt.blt", "PM"),
              perRecip = Source("zel3eprt.blt", "PR"), entry = Source("zel3eadt.blt", "EN"),
              help = Source("zel3eadt.hlp", "HLP");
  ASSERT_EQ(HrInstallAddressTemplate(kServer, kSite, "ZEL Address", "ZEL", syntax.c_str(), "ZEL", perMsg.c_str(),
                                     perRecip.c_str(), entry.c_str(), "409", "", help.c_str(), "zel3eadt.hlp"),
            S_OK);
  EXPECT_EQ(calls_[0].basePoint, kConfig + "/cn=Addressing/cn=Address-Templates/cn=409");
  EXPECT_EQ(calls_[0].fileBefore,
            "Obj-Class\tMode\tAdmin-Display-Name\tCommon-Name\tAddress-Syntax\tAddress-Type\t"
            "Per-Msg-Dialog-Display-Table\tPer-Recip-Dialog-Display-Table\tAddress-Entry-Display-Table\t"
            "Help-Data32\tHelp-File-Name\r\n"
            "Address-Template\tCreate\tZEL Address\tZEL\t=" +
                syntax + "\tZEL\t=" + perMsg + "\t=" + perRecip + "\t=" + entry + "\t=" + help + "\tzel3eadt.hlp");
  DirObject t = Get(kConfig + "/cn=Addressing/cn=Address-Templates/cn=409/cn=ZEL");
  EXPECT_EQ(t.Find("Address-Syntax")->values[0], DirValue::Bytes("OEL"));
  EXPECT_EQ(t.Find("Help-Data32")->values[0], DirValue::Bytes("HLP"));
  EXPECT_EQ(t.Find("Help-Data16"), nullptr);
  EXPECT_EQ(Text(t, "Help-File-Name"), "zel3eadt.hlp");
  EXPECT_EQ(HrAddressTemplateExists(kServer, kSite, "ZEL", "", "409"), S_OK) << "the address type is not used";
  EXPECT_EQ(HrRemoveAddressTemplate(kServer, kSite, "ZEL", "ZEL", "409"), S_OK);
  EXPECT_EQ(HrAddressTemplateExists(kServer, kSite, "ZEL", "ZEL", "409"), E_FAIL);

  calls_.clear();
  // Null and empty arguments are treated alike: both leave the column out, here for the two dialog
  // tables and all the help columns.
  ASSERT_EQ(HrInstallAddressTemplate(kServer, kSite, "T", "T", syntax.c_str(), "ZEL", nullptr, "", entry.c_str(), "409",
                                     nullptr, "", nullptr),
            S_OK);
  EXPECT_EQ(calls_[0].fileBefore,
            "Obj-Class\tMode\tAdmin-Display-Name\tCommon-Name\tAddress-Syntax\tAddress-Type\t"
            "Address-Entry-Display-Table\r\nAddress-Template\tCreate\tT\tT\t=" +
                syntax + "\tZEL\t=" + entry);
}

TEST_F(DirObjects, MergingASiteProxyValue) {
  const std::string addressing = kConfig + "/cn=Site-Addressing";
  // Values are compared by prefix and without regard to case. Mode 1 adds: ZEL:xy already begins
  // with ZEL:x, so the list is written back unchanged, whereas X400:a alone gets ZEL:x appended.
  // Mode 0 removes every match: zel:X1 and ZEL:x2 both go for ZEL:x. The list travels in one field
  // with "%" between the values.
  const struct {
    std::vector<std::string> before;  // empty: no Gateway-Proxy at all
    const char* value;
    DWORD mode;
    HRESULT result;
    const char* written;  // the list imported; nullptr: none (a failure) or checked after the table
  } cases[] = {
      {{"ZEL:xy", "X400:a"}, "ZEL:x", 1, S_OK, "ZEL:xy%X400:a"},
      {{"X400:a"}, "ZEL:x", 1, S_OK, "X400:a%ZEL:x"},
      {{}, "ZEL:x", 1, S_OK, "ZEL:x"},
      {{"zel:X1", "X400:a", "ZEL:x2"}, "ZEL:x", 0, S_OK, "X400:a"},
      {{"X400:a"}, "ZEL:x", 0, ZEL_E_NOT_FOUND, nullptr},
      {{"ZEL:x"}, "ZEL:x", 0, S_OK, ""},  // the site's last proxy goes too
      {{std::string(300, 'a'), "ZEL:x"}, "ZEL:x", 1, S_OK, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<DirValue> values;
    for (const std::string& v : c.before) values.push_back(DirValue::Text(v));
    ASSERT_EQ(zel::dapi::DirSetAttributes(addressing, {{"Gateway-Proxy", values}}), ERROR_SUCCESS);
    calls_.clear();
    EXPECT_EQ(HrMergeGatewayProxy(kServer, kSite, c.value, c.mode), c.result) << c.value << " mode " << c.mode;
    ASSERT_GE(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].basePoint, addressing);
    EXPECT_EQ(calls_[0].fileBefore, "Obj-Class\tGateway-Proxy\r\n");
    // A null list has two meanings, and the result tells them apart. A removal that finds nothing
    // stops after the export; the row with the long value does write, so it goes on to the
    // two-call check.
    if (c.written == nullptr && c.result != S_OK) {
      EXPECT_EQ(calls_.size(), 1u) << "nothing is written";
      continue;
    }
    ASSERT_EQ(calls_.size(), 2u);
    // The export addressed the object itself, but the import starts at its parent, because the
    // row's Common-Name selects the child to modify.
    EXPECT_EQ(calls_[1].basePoint, kConfig);
    if (c.written) {
      EXPECT_EQ(
          calls_[1].fileBefore,
          "Obj-Class\tMode\tCommon-Name\tGateway-Proxy\r\nSite-Addressing\tModify\tSite-Addressing\t"s + c.written);
      std::string stored = c.written;
      for (char& ch : stored)
        if (ch == '%') ch = '|';
      EXPECT_EQ(Text(Get(addressing), "Gateway-Proxy"), stored.empty() ? "(none)" : stored);
    }
  }
  // A value longer than 259 characters is cut by the merge.
  EXPECT_EQ(Text(Get(addressing), "Gateway-Proxy"), std::string(259, 'a') + "|ZEL:x");
  // This builds on the list left by the last row of the table, so that row has to stay last. The
  // shortened value was stored as cut, and the new proxy is appended behind it.
  EXPECT_EQ(HrInstallGatewayProxy(kServer, kSite, "ZEL:@ SITE1/ZEL"), S_OK);
  EXPECT_EQ(Text(Get(addressing), "Gateway-Proxy"), std::string(259, 'a') + "|ZEL:x|ZEL:@ SITE1/ZEL");
}

TEST_F(DirObjects, TheGatewayBitOfTheServersHeuristics) {
  const std::string server = kConfig + "/cn=Servers/cn=EXSRV";
  // The value 2 is OR-ed into the stored number: 5 becomes 7 and 16 becomes 18. Missing or
  // unreadable text counts as 0 and gives 2. "-1" is read as all bits set and written back
  // unsigned, as 4294967295.
  const struct {
    const char* before;  // nullptr: no Heuristics
    const char* after;
  } cases[] = {{"5", "7"}, {"2", "2"}, {nullptr, "2"}, {"x", "2"}, {"-1", "4294967295"}, {"16", "18"}};
  for (const auto& c : cases) {
    std::vector<DirValue> values;
    if (c.before) values.push_back(DirValue::Text(c.before));
    ASSERT_EQ(zel::dapi::DirSetAttributes(server, {{"Heuristics", values}}), ERROR_SUCCESS);
    calls_.clear();
    ASSERT_EQ(HrSetGatewayBit(kServer, kSite, "EXSRV"), S_OK) << (c.before ? c.before : "none");
    // The object is written even when the bit was already set, as in the row "2", so there is
    // always one export and one import.
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[0].basePoint, server);
    EXPECT_EQ(calls_[1].basePoint, kConfig + "/cn=Servers");
    EXPECT_EQ(calls_[1].fileBefore, "Obj-Class\tMode\tCommon-Name\tHeuristics\r\nComputer\tModify\tEXSRV\t"s + c.after);
    EXPECT_EQ(Text(Get(server), "Heuristics"), c.after);
  }
  EXPECT_EQ(HrSetGatewayBit(kServer, kSite, "OTHER"), E_FAIL) << "no such server object";
}

TEST_F(DirObjects, ASiteNameThatOverflowsTheNameBufferFailsBeforeAnyDirectoryCall) {
  // The name fits by itself, but the container names appended to it do not: "/cn=Configuration"
  // alone brings it to 2057 characters.
  std::string site = "/o=ZEL/ou=" + std::string(2030, 's');
  ASSERT_EQ(site.size(), 2040u);
  DWORD high = 0, low = 0;
  LPSTR list = nullptr;
  EXPECT_EQ(HrInstallGateway(kServer, site.c_str(), "GW", "GW", "", "", "ZEL", "", 0), E_FAIL);
  EXPECT_EQ(HrGatewayExists(kServer, site.c_str(), "GW"), E_FAIL);
  EXPECT_EQ(HrAddressTypeExists(kServer, site.c_str(), "ZEL", "i386"), E_FAIL);
  EXPECT_EQ(HrGetAdminExtensionVersion(kServer, site.c_str(), "ZEL", "i386", &high, &low), E_FAIL);
  EXPECT_EQ(HrMergeGatewayProxy(kServer, site.c_str(), "ZEL:x", 1), E_FAIL);
  EXPECT_EQ(HrSetGatewayBit(kServer, site.c_str(), "EXSRV"), E_FAIL);
  EXPECT_EQ(HrEnumSites(kServer, site.c_str(), &list), S_OK) << "a base point is not composed";
  // The one recorded call belongs to HrEnumSites, which proves that the six failing calls before
  // it never reached the directory.
  EXPECT_EQ(calls_.size(), 1u);
  // A value line that would pass 2047 characters is refused the same way.
  calls_.clear();
  // The 2000 characters and the 52 of the home server's name already make 2052, before the other
  // columns are counted.
  EXPECT_EQ(HrInstallGateway(kServer, kSite, std::string(2000, 'd').c_str(), "GW", "", "", "ZEL", "", 0), E_FAIL);
  EXPECT_TRUE(calls_.empty());
}
