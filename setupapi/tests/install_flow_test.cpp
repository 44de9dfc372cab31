// The install flow on a server made with zelexchange, answered from
// scripts: everything a gateway site gets, checked against values written
// out by hand; a downstream site; an install over an instance that is
// there; the questions about newer objects; the account the service
// control manager refuses.
#include <gtest/gtest.h>

#include "platform/mapi/profile.h"
#include "platform/win32/module.h"
#include "setupapi/tests/first_block_fixture.h"
#include "setupapi/tests/setup_run_fixture.h"

namespace setuptest {
namespace {

using namespace std::string_literals;

// 4.0.1.0, the version the build gives every deliverable, as File-Version
// holds it: the low half's bytes from the least significant up, then the
// high half's.
const std::string kFileVersion = "\x00\x00\x01\x00\x00\x00\x04\x00"s;

const std::string& kGateway = kGatewayDn;

std::string Sz(const std::string& s) { return s + '\0'; }

class Install : public SetupFlows {
 protected:
  void SetUp() override {
    setenv("USERDOMAIN", "DOM", 1);
    setenv("USERNAME", "inst", 1);
    SetupFlows::SetUp();
    computer_ = zel::win32::ThisComputerName();
  }
  void TearDown() override {
    SetupFlows::TearDown();
    unsetenv("USERDOMAIN");
    unsetenv("USERNAME");
  }
  std::string computer_;
};

TEST_F(Install, AGatewaySiteGetsItsServiceObjectsRegistrationsAndFiles) {
  SetupRun run = Run(InstallAnswers() + ServiceAnswers());
  ASSERT_TRUE(run.Complete()) << ::testing::PrintToString(run.boxes);
  EXPECT_TRUE(run.boxes.empty()) << ::testing::PrintToString(run.boxes);

  // The service entry and its parameters.
  auto service = ReadValues(kServiceKey);
  auto has = [](const std::vector<Value>& values, const Value& v) {
    for (const Value& x : values)
      if (x == v) return true;
    return false;
  };
  for (const Value& v :
       {Value{"Type", REG_DWORD, "\x10\0\0\0"s}, Value{"Start", REG_DWORD, "\x03\0\0\0"s},
        Value{"ErrorControl", REG_DWORD, "\x01\0\0\0"s}, Value{"ImagePath", REG_EXPAND_SZ, Sz("C:\\G\\zel3eapi.exe")},
        Value{"DisplayName", REG_SZ, Sz("ZEL Gateway")}, Value{"ObjectName", REG_SZ, Sz("DOM\\inst")},
        Value{"DependOnService", REG_MULTI_SZ, "msexchangesa\0msexchangeds\0msexchangeis\0msexchangemta\0\0"s}})
    EXPECT_TRUE(has(service, v)) << v.name;
  auto parameters = ReadValues(kServiceKey + "\\Parameters");
  ASSERT_GE(parameters.size(), 6u);
  EXPECT_EQ(std::vector<Value>(parameters.begin(), parameters.begin() + 6),
            (std::vector<Value>{{"HomeDSA", REG_SZ, Sz(computer_)},
                                {"SiteDN", REG_SZ, Sz(kSite)},
                                {"CommonName", REG_SZ, Sz("ZEL Gateway")},
                                {"ObjectGUID", REG_SZ, Sz("61DF5950-E40A-11ce-A2C9-00AA0040E865")},
                                {"ProductGUID", REG_SZ, Sz("ZEL Exchange API")},
                                {"ObjectClass", REG_SZ, Sz("ZEL Exchange API")}}));
  EXPECT_TRUE(KeyExists(kServiceKey + "\\Linkage"));

  // The performance object, its counters loaded from counters.ini.
  char system[261];
  ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
  EXPECT_EQ(ReadValues(kPerformanceKey + "\\Linkage"),
            (std::vector<Value>{{"Export", REG_MULTI_SZ, "ZEL Gateway Service\0\0"s}}));
  auto performance = ReadValues(kPerformanceKey + "\\Performance");
  ASSERT_EQ(performance.size(), 8u);
  EXPECT_EQ(std::vector<Value>(performance.begin(), performance.begin() + 4),
            (std::vector<Value>{{"Library", REG_SZ, Sz(std::string(system) + "\\zel3eper.dll")},
                                {"Open", REG_SZ, Sz("OpenGatewayPerformanceData")},
                                {"Collect", REG_SZ, Sz("CollectGatewayPerformanceData")},
                                {"Close", REG_SZ, Sz("CloseGatewayPerformanceData")}}));
  auto dword = [&](const char* name) {
    for (const Value& v : performance)
      if (v.name == name && v.bytes.size() == 4)
        return DWORD(BYTE(v.bytes[0])) | DWORD(BYTE(v.bytes[1])) << 8 | DWORD(BYTE(v.bytes[2])) << 16;
    return DWORD(0);
  };
  EXPECT_GT(dword("First Counter"), 0u);
  EXPECT_EQ(dword("Last Counter"), dword("First Counter") + 8) << "the four counters at 2, 4, 6 and 8";
  EXPECT_EQ(dword("Last Help"), dword("First Help") + 8);

  // The conversion registrations: envelopes and reports, both ways.
  for (const auto& [library, point] :
       {std::pair{"zel_in.dll", "ZEL.INBOUND"}, std::pair{"zel_out.dll", "ZEL.OUTBOUND"}})
    EXPECT_EQ(ReadValues(kConverterKey + library + "\\GetTrivialVector"),
              (std::vector<Value>{{"Classes", REG_MULTI_SZ, "ENVELOPE.IPM\0REPORT.IPM\0\0"s},
                                  {"Options", REG_SZ, "\0"s},
                                  {"Point", REG_SZ, Sz(point)}}))
        << library;
  // The proxy generator's event source on the server.
  EXPECT_EQ(ReadValues(kEventSourceKey),
            (std::vector<Value>{
                {"EventMessageFile", REG_EXPAND_SZ, Sz("\\\\" + computer_ + "\\ADDRESS\\ZEL\\i386\\zel3eprx.dll")},
                {"TypesSupported", REG_DWORD, "\x07\0\0\0"s}}));

  // The gateway object with its first settings block.
  const std::vector<std::pair<const char*, std::string>> gateway = {
      {"Admin-Display-Name", "ZEL Gateway"},
      {"Delivery-Mechanism", "2"},
      {"Deliv-Ext-Cont-Types", "2A864886F7140501"},
      {"Extension-Data", FirstBlockForCG()},
      {"Extension-Name", "ZEL"},
      {"Computer-Name", computer_},
      {"Home-Server", kConfig + "/cn=Servers/cn=" + computer_},
      {"Routing-List", "ZEL:*;1"},
      {"Obj-Users", "DOM\\inst"},
      {"Can-Preserve-DNs", "0"}};
  for (const auto& [attribute, value] : gateway)
    EXPECT_EQ(DirValues(kGateway, attribute), std::vector<std::string>{value}) << attribute;
  // The address type, the template and the administrator extension.
  for (const auto& [attribute, value] :
       std::vector<std::pair<const char*, std::string>>{{"Admin-Display-Name", "ZEL Address Generator for i386"},
                                                        {"Address-Type", "ZEL"},
                                                        {"Proxy-Generator-DLL", "zel3eprx.dll"},
                                                        {"File-Version", kFileVersion}})
    EXPECT_EQ(DirValues(kAddressTypeDn, attribute), std::vector<std::string>{value}) << attribute;
  const fs::path folder = ZEL_SETUP_FOLDER;
  for (const auto& [attribute, value] : std::vector<std::pair<const char*, std::string>>{
           {"Admin-Display-Name", "ZEL Address"},
           {"Address-Syntax", ReadFile(folder / "zel3eadt.oel")},
           {"Address-Type", "ZEL"},
           {"Per-Msg-Dialog-Display-Table", ReadFile(folder / "zel3epmt.blt")},
           {"Per-Recip-Dialog-Display-Table", ReadFile(folder / "zel3eprt.blt")},
           {"Address-Entry-Display-Table", ReadFile(folder / "zel3eadt.blt")},
           {"Help-Data32", ReadFile(folder / "zel3eadt.hlp")},
           {"Help-File-Name", "zel3eadt.hlp"}})
    EXPECT_EQ(DirValues(kTemplateDn, attribute), std::vector<std::string>{value}) << attribute;
  EXPECT_EQ(DirValues(kTemplateDn, "Help-Data16"), std::vector<std::string>{});
  for (const auto& [attribute, value] :
       std::vector<std::pair<const char*, std::string>>{{"Admin-Display-Name", "ZEL Gateway Extension for i386"},
                                                        {"Admin-Extension-Dll", "zel3eadm.dll"},
                                                        {"File-Version", kFileVersion}})
    EXPECT_EQ(DirValues(kExtensionDn, attribute), std::vector<std::string>{value}) << attribute;
  // The administrator host loads the page through it.
  HMODULE page = LoadLibraryA(DirValues(kExtensionDn, "Admin-Extension-Dll")[0].c_str());
  ASSERT_NE(page, nullptr);
  EXPECT_NE(GetProcAddress(page, "ADMIN_Initialize"), nullptr);
  FreeLibrary(page);

  // The site's proxy, the server's gateway bit, the proxies generated, the
  // routing table.
  EXPECT_EQ(DirValues(kConfig + "/cn=Site-Addressing", "Gateway-Proxy"),
            (std::vector<std::string>{"X400:c=US;a= ;p=ORG;o=SITE;", "SMTP:@site.org.com", "ZEL:@ SITE/ORG"}));
  EXPECT_EQ(DirValues(kConfig + "/cn=Servers/cn=" + computer_, "Heuristics"), std::vector<std::string>{"2"});
  EXPECT_EQ(DirValues(kSite + "/cn=Recipients/cn=ASMITH", "Proxy-Addresses").back(), "ZEL:ASMITH@ SITE/ORG");
  EXPECT_EQ(ReadFile(zel::win32::MachineFolder() / "routing.txt"), "ZEL:*;1\t" + kGateway + "\r\n");

  // The files, each a copy of the setup folder's, and the gateway directories.
  const std::vector<std::pair<std::string, std::string>> copies = {
      {"C:\\G\\zel3eapi.exe", "zel3eapi.exe"},
      {"C:\\G\\zel_in.so", "zel_in.so"},
      {"C:\\G\\zel_out.so", "zel_out.so"},
      {std::string(system) + "\\zel3eper.so", "zel3eper.so"},
      {"C:\\exchsrvr\\ADD-INS\\ZEL\\i386\\zel3eadm.dll", "zel3eadm.dll"},
      {"C:\\exchsrvr\\ADDRESS\\ZEL\\i386\\zel3eprx.dll", "zel3eprx.dll"}};
  for (const auto& [installed, source] : copies) {
    std::string bytes = ReadFile(Host(installed));
    EXPECT_FALSE(bytes.empty()) << installed;
    EXPECT_TRUE(bytes == ReadFile(folder / source)) << installed;
  }
  EXPECT_TRUE(fs::is_directory(Host("C:\\G\\IN")));
  EXPECT_TRUE(fs::is_directory(Host("C:\\G\\OUT")));

  // No block file left behind, and the password nowhere on the machine.
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  for (const auto& e : fs::directory_iterator(Host(temp)))
    EXPECT_NE(e.path().filename().string().substr(0, 3), "EXC") << e.path();
  for (const auto& e : fs::recursive_directory_iterator(machine_))
    if (e.is_regular_file()) {
      EXPECT_EQ(ReadFile(e.path()).find(kPassword), std::string::npos) << e.path();
    }
}

TEST_F(Install, ADownstreamSiteGetsWhatItNeedsToAddressTheGateway) {
  SetupRun run = Run(InstallAnswers("1007") + ServiceAnswers());
  ASSERT_TRUE(run.Complete()) << ::testing::PrintToString(run.boxes);
  EXPECT_FALSE(ServiceInstalled());
  EXPECT_FALSE(DirExists(kGateway));
  EXPECT_FALSE(DirExists(kExtensionDn));
  EXPECT_FALSE(KeyExists(kConverterKey + "zel_in.dll"));
  EXPECT_FALSE(KeyExists(kPerformanceKey));
  EXPECT_FALSE(fs::exists(Host("C:\\G")));
  EXPECT_FALSE(fs::exists(Host("C:\\exchsrvr\\ADD-INS\\ZEL")));
  EXPECT_TRUE(DirExists(kAddressTypeDn));
  EXPECT_TRUE(DirExists(kTemplateDn));
  EXPECT_TRUE(fs::exists(Host("C:\\exchsrvr\\ADDRESS\\ZEL\\i386\\zel3eprx.dll")));
  EXPECT_EQ(DirValues(kConfig + "/cn=Site-Addressing", "Gateway-Proxy").back(), "ZEL:@ SITE/ORG");
  EXPECT_EQ(DirValues(kConfig + "/cn=Servers/cn=" + computer_, "Heuristics"), std::vector<std::string>{"2"});
  EXPECT_TRUE(KeyExists(kEventSourceKey));
  EXPECT_EQ(DirValues(kSite + "/cn=Recipients/cn=BJONES", "Proxy-Addresses").back(), "ZEL:BJONES@ SITE/ORG");
}

// The registrations of an older gateway's libraries go when their point is
// one of the gateway's; another product's stay.
TEST_F(Install, TakesTheOlderGatewaysRegistrationsAway) {
  exchinst_test::SetString(kConverterKey + "ipm_out.dll\\GetTrivialVector", "Point", Sz("ZEL.OUTBOUND"));
  exchinst_test::SetString(kConverterKey + "ipm_in.dll\\GetTrivialVector", "Point", Sz("OTHER.INBOUND"));
  ASSERT_TRUE(Run(InstallAnswers() + ServiceAnswers()).Complete());
  EXPECT_FALSE(KeyExists(kConverterKey + "ipm_out.dll"));
  EXPECT_TRUE(KeyExists(kConverterKey + "ipm_in.dll"));
}

// A second install while the instance is there: its directory is not
// empty (asked), its service exists, and nothing on the machine changes.
TEST_F(Install, OverAnInstalledInstanceChangesNothing) {
  ASSERT_TRUE(Run(InstallAnswers() + ServiceAnswers()).Complete());
  auto registry = exchinst_test::Snapshot();
  auto directory = DirDump();
  SetupRun again = Run(InstallAnswers() + ServiceAnswers() + "box 0x800001F4 yes\nbox 0xC000041C ok\n");
  EXPECT_EQ(again.outcome, zel::setup::SetupOutcome::kFailed);
  EXPECT_FALSE(again.scriptFailed) << ::testing::PrintToString(again.boxes);
  EXPECT_EQ(exchinst_test::Snapshot(), registry);
  EXPECT_EQ(DirDump(), directory);
  EXPECT_TRUE(ServiceInstalled());
}

// Removed and installed again: the site's objects are replaced, except an
// administrator extension newer than the setup folder's, which is kept
// when the answer is No.
TEST_F(Install, AgainAfterARemoveAsksBeforeItReplacesANewerExtension) {
  ASSERT_TRUE(Run(InstallAnswers() + ServiceAnswers()).Complete());
  ASSERT_TRUE(Run(RemoveAnswers()).Complete());
  const std::string newer = "\x00\x00\x01\x00\x00\x00\x05\x00"s;  // 5.0.1.0
  ASSERT_EQ(zel::dapi::DirSetAttributes(kExtensionDn, {{"File-Version", {zel::dapi::DirValue::Bytes(newer)}}}),
            ERROR_SUCCESS);
  fs::remove(Host("C:\\exchsrvr\\ADDRESS\\ZEL\\i386\\zel3eprx.dll"));
  SetupRun run = Run(InstallAnswers() + ServiceAnswers() + "box 0x800001F6 no\n");
  ASSERT_TRUE(run.Complete()) << ::testing::PrintToString(run.boxes);
  EXPECT_EQ(DirValues(kExtensionDn, "File-Version"), std::vector<std::string>{newer});
  EXPECT_EQ(DirValues(kAddressTypeDn, "File-Version"), std::vector<std::string>{kFileVersion});
  EXPECT_TRUE(fs::exists(Host("C:\\exchsrvr\\ADDRESS\\ZEL\\i386\\zel3eprx.dll"))) << "the address type is copied again";
  EXPECT_EQ(DirValues(kConfig + "/cn=Site-Addressing", "Gateway-Proxy").size(), 3u) << "the proxy is there once";
  EXPECT_TRUE(DirExists(kGateway));
}

// An account the service control manager refuses: said, then dialog 103
// again with the default names and directory and what was typed last.
TEST_F(Install, ARefusedAccountAsksAgain) {
  Calls().installService = [](LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR account,
                              LPCSTR) -> HRESULT {
    return std::string(account) == "DOM\\nobody" ? HRESULT_FROM_WIN32(1057) : E_FAIL;
  };
  SetupRun run = Run(InstallAnswers() +
                     "dialog 103\ntext 1004 DOM\\nobody\ntext 1005 pw1\ntext 1006 C:\\G\npress 1007\n"
                     "box 0xC000041D ok\ndialog 103\npress 1009\ndialog 108\npress 1009\n");
  EXPECT_FALSE(run.scriptFailed);
  EXPECT_EQ(run.answersLeft, 0u);
  EXPECT_EQ(zel::setupkit::SymbolValue("AccountTextIn"), "DOM\\nobody");
  EXPECT_EQ(zel::setupkit::SymbolValue("PasswordTextIn"), "pw1");
  EXPECT_EQ(zel::setupkit::SymbolValue("DirectoryTextIn"), "c:\\zel3\\gates\\exchange");
  EXPECT_EQ(zel::setupkit::SymbolValue("DirNameTextIn"), "ZEL Gateway");
}

}  // namespace
}  // namespace setuptest
