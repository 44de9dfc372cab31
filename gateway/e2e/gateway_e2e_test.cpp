// The gateway end to end, as a person runs it on a fresh machine: the
// Exchange server made with zelexchange, the gateway instance installed by
// setup run with an answer file, the service started under the service control manager
// with zelsc, mail put into MTS-OUT with zelmta and files delivered into
// OUT as the switch delivers them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/e2e/e2e_support.h"
#include "gateway/e2e/gateway_install.h"
#include "gateway/service_events.h"
#include "platform/dapi/directory.h"
#include "platform/win32/computer_name.h"
#include "platform/win32/registry.h"

namespace gateway_e2e {
namespace {

constexpr const char* kService = "ZEL Gateway Service";
const std::string kDir = "c:\\zel3\\gates\\exchange";
const std::string kIn = kDir + "\\IN", kOut = kDir + "\\OUT";

// What a failed wait shows: the store's folders, the two directories with
// each file's attributes, and the event log.
std::string State() {
  std::ostringstream s;
  for (const char* folder : {"out", "in", "archive"}) {
    s << "MTS folder " << folder << ":\n";
    for (const auto& line : Folder(folder)) s << "  " << line << "\n";
  }
  for (const std::string& dir : {kOut, kIn}) {
    s << dir << ":\n";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(zel::win32::HostPath(dir), ec)) {
      std::string name = e.path().filename().string();
      s << "  " << name << " attributes " << GetFileAttributesA((dir + "\\" + name).c_str()) << "\n";
    }
  }
  s << "events:\n";
  for (const Event& e : Events()) {
    s << "  " << e.id << " " << e.source;
    for (const auto& text : e.strings) s << " | " << text;
    s << "\n";
  }
  return s.str();
}

// A file from the switch for the site's mailbox ASMITH; cls is its class.
std::string SwitchFile(const std::string& subject, const std::string& cls = "IPM.Note") {
  return "X-Tnef-Attach:\r\n"
         "MAIL FROM:alice@switch\r\n"
         "RCPT TO:ASMITH@ SITE/ORG\r\n"
         "DATA:\r\n"
         "X-Message-Class:" +
         cls +
         "\r\n"
         "Date:Sat, 05 Jul 1997 14:03:09 UT\r\n"
         "X-Message-ID:MSG-" +
         subject +
         "\r\n"
         "From:alice@switch\r\n"
         "TO:ASMITH@ SITE/ORG\r\n"
         "\r\n"
         "Subject:" +
         subject +
         "\r\n"
         "Priority:Normal\r\n"
         "Importance:Normal\r\n"
         "Rrq:No\r\n"
         "----beginbody:7\r\n"
         "Hi Ann."
         "\r\n----endbody\r\n"
         "----beginattach:notes.txt:5\r\n"
         "12345"
         "\r\n----endattach\r\n";
}

class GatewayEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    Ran server = RunProgram("zelexchange", {"install"});
    ASSERT_EQ(server.exit, 0) << server.out;
    std::string failure;
    ASSERT_EQ(InstallGateway(instance_, &failure), S_OK) << failure;
  }
  void TearDown() override { RunProgram("zelsc", {"stop", kService, "--wait"}); }

  // Starts the service and waits until its handlers run (or its start fails).
  void Start() {
    Ran started = RunProgram("zelsc", {"start", kService});
    ASSERT_EQ(started.exit, 0) << started.out;
    ASSERT_TRUE(WaitUntil([] {
      return !EventsWithId(kEventGatewayStarted).empty() || !EventsWithId(kEventStartFailed).empty();
    })) << RunProgram("zelsc", {"query", kService}).out;
    auto failed = EventsWithId(kEventStartFailed);
    ASSERT_TRUE(failed.empty()) << failed[0].strings[0] << ": " << failed[0].strings[1];
  }

  GatewayInstance instance_;
  ServerServices services_;  // the server stops after the test and its TearDown
};

TEST_F(GatewayEndToEnd, CarriesMailBothWaysAnswersRefusalsPausesAndArchives) {
  Start();
  // The started event names the two directories.
  auto started = EventsWithId(kEventGatewayStarted);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].strings, (std::vector<std::string>{kOut + "\\", kIn + "\\"}));

  // Out: a message of Ann's to bob@switch becomes one file in IN.
  std::string figures = (zel::win32::MachineFolder() / "figures.txt").string();
  std::ofstream(figures) << "1,2,3";
  Ran sent = RunProgram("zelmta", {"submit", "--from", "ASMITH", "--to", "Bob <ZEL:bob@switch>", "--subject", "Out one",
                                   "--body", "Hello Bob.", "--attach", figures});
  ASSERT_EQ(sent.exit, 0) << sent.out;
  ASSERT_TRUE(WaitUntil([] { return CompleteFiles(kIn).size() == 1 && Folder("out").empty(); })) << State();
  std::string file = Text(zel::win32::HostPath(kIn + "\\" + CompleteFiles(kIn)[0]));
  EXPECT_NE(file.find("MAIL FROM:ASMITH@ SITE/ORG\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("RCPT TO:bob@switch\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("Subject:Out one\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("Hello Bob."), std::string::npos) << file;
  EXPECT_NE(file.find("----beginattach:figures.txt:5\r\n1,2,3\r\n----endattach\r\n"), std::string::npos) << file;
  std::filesystem::remove(zel::win32::HostPath(kIn + "\\" + CompleteFiles(kIn)[0]));  // the switch takes it

  // In: a file from the switch reaches Ann's mailbox, and is taken from OUT.
  Deliver(kOut, "A0001.TXT", SwitchFile("In one"));
  ASSERT_TRUE(WaitUntil([] { return Folder("in").size() == 1 && CompleteFiles(kOut).empty(); })) << State();
  EXPECT_EQ(Folder("in")[0], "1 S ENVELOPE.IPM.Note In one");
  Ran shown = RunProgram("zelmta", {"show", "1"});
  EXPECT_NE(shown.out.find("To: Ann Smith <EX:/o=ORG/ou=SITE/cn=Recipients/cn=ASMITH>"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("Attachment: notes.txt (5 bytes)"), std::string::npos) << shown.out;

  // Refused: a class the gateway does not carry is answered with a
  // non-delivery report that reaches the switch; nothing is left behind.
  Deliver(kOut, "A0002.TXT", SwitchFile("Odd one", "Ipm.Note"));
  ASSERT_TRUE(WaitUntil([] { return CompleteFiles(kIn).size() == 1 && CompleteFiles(kOut).empty(); })) << State();
  std::string ndr = Text(zel::win32::HostPath(kIn + "\\" + CompleteFiles(kIn)[0]));
  EXPECT_NE(ndr.find("X-Message-Class:REPORT.Ipm.Note.NDR\r\n"), std::string::npos) << ndr;
  EXPECT_NE(ndr.find("RCPT TO:alice@switch\r\n"), std::string::npos) << ndr;
  EXPECT_TRUE(WaitUntil([] { return Folder("out").empty(); })) << State();
  EXPECT_EQ(Folder("in").size(), 1u) << "neither the refused envelope nor a second report stays in MTS-IN";
  std::filesystem::remove(zel::win32::HostPath(kIn + "\\" + CompleteFiles(kIn)[0]));

  // Pause: nothing is taken until the service continues.
  Ran paused = RunProgram("zelsc", {"pause", kService, "--wait"});
  ASSERT_EQ(paused.exit, 0) << paused.out;
  Deliver(kOut, "A0003.TXT", SwitchFile("Paused one"));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(CompleteFiles(kOut).size(), 1u);
  ASSERT_EQ(RunProgram("zelsc", {"continue", kService, "--wait"}).exit, 0);
  ASSERT_TRUE(WaitUntil([] { return Folder("in").size() == 2 && CompleteFiles(kOut).empty(); })) << State();

  // What fails stays in progress until the stop, which archives it: a
  // damaged file from the switch, and an MTS-OUT message of a class the
  // gateway does not carry (answered with a report into MTS-IN).
  Deliver(kOut, "A0004.TXT", std::string(80, 'x') + "\r\n");
  ASSERT_EQ(
      RunProgram("zelmta", {"submit", "--to", "ZEL:bob@switch", "--subject", "Plain", "--envelope-class", "IPM.Note"})
          .exit,
      0);
  ASSERT_TRUE(WaitUntil([] { return Folder("in").size() == 3; }));  // the report about "Plain"
  Ran stopped = RunProgram("zelsc", {"stop", kService, "--wait"});
  ASSERT_EQ(stopped.exit, 0) << stopped.out;
  EXPECT_NE(stopped.out.find("WIN32_EXIT_CODE    : 0 "), std::string::npos) << stopped.out;
  EXPECT_TRUE(CompleteFiles(kOut).empty());
  auto archived = CompleteFiles(kDir + "\\ARCHIVE");
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_EQ(archived[0].substr(0, 3), "BAK");
  EXPECT_EQ(Text(zel::win32::HostPath(kDir + "\\ARCHIVE\\" + archived[0])), std::string(80, 'x') + "\r\n");
  EXPECT_TRUE(Folder("out").empty());
  EXPECT_EQ(Folder("archive"), (std::vector<std::string>{"1 - IPM.Note Plain"}));
  EXPECT_EQ(EventsWithId(kEventGatewayStopped).size(), 1u);
}

// Each way a start can fail names its step, in the event log and on the
// console, and ends with the exit code of its kind: 1069 for a failed
// start-up, 1359 for a fatal error once the gateway runs (a console run
// ends with the low byte: 45 and 79).
TEST(GatewayStartFailures, AreToldApart) {
  const std::string base = zel::win32::MachineFolder().string();
  struct Case {
    const char* name;
    std::function<void(const GatewayInstance&)> breakIt;
    long outboundPacing;
    const char* step;
    std::string reason;
    DWORD exitCode;
  } cases[] = {
      {"stopped MTA",
       [](const GatewayInstance&) {
         RunProgram("zelsc", {"stop", "MSExchangeMTA", "--wait"});
       },
       0, "Exchange services", "MSExchangeMTA is not running on the home server " + zel::win32::ThisComputerName(),
       1069},
      {"wrong GUID",
       [](const GatewayInstance&) {
         HKEY key = nullptr;
         RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\ZEL Gateway Service\\Parameters", 0,
                       KEY_ALL_ACCESS, &key);
         const char guid[] = "00000000-E40A-11ce-A2C9-00AA0040E865";
         RegSetValueExA(key, "ObjectGUID", 0, REG_SZ, reinterpret_cast<const BYTE*>(guid), sizeof guid);
         RegCloseKey(key);
       },
       0, "service parameters",
       "ObjectGUID 00000000-E40A-11ce-A2C9-00AA0040E865 is not the gateway's 61DF5950-E40A-11ce-A2C9-00AA0040E865",
       1069},
      {"no directory object", [](const GatewayInstance& i) { zel::dapi::DirDeleteObject(GatewayObjectDn(i)); }, 0,
       "gateway's directory object",
       "/o=ORG/ou=SITE/cn=Configuration/cn=Connections/cn=ZEL Gateway is not in the directory (is the gateway "
       "installed?)",
       1069},
      {"bad settings block", [](const GatewayInstance&) {}, 300001, "settings block",
       "setting 7 (outbound pacing) is 300001, not 0 to 300000", 1359},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (bool underManager : {false, true}) {
      // Short: the control sockets live in the machine folder.
      std::string machine = base + "/f" + std::to_string(n++);
      std::filesystem::remove_all(machine);
      ::setenv("ZEL_MACHINE", machine.c_str(), 1);
      ServerServices services;
      Ran server = RunProgram("zelexchange", {"install"});
      ASSERT_EQ(server.exit, 0) << c.name << server.out;
      GatewayInstance instance;
      instance.outboundPacing = c.outboundPacing;
      std::string failure;
      ASSERT_EQ(InstallGateway(instance, &failure), S_OK) << failure;
      c.breakIt(instance);
      if (underManager) {
        ASSERT_EQ(RunProgram("zelsc", {"start", kService}).exit, 0) << c.name;
        Ran query;
        EXPECT_TRUE(WaitUntil([&] {
          query = RunProgram("zelsc", {"query", kService});
          return query.out.find("STOPPED") != std::string::npos;
        })) << c.name
            << query.out;
        EXPECT_NE(query.out.find("WIN32_EXIT_CODE    : " + std::to_string(c.exitCode) + " "), std::string::npos)
            << c.name << query.out;
      } else {
        Ran console = RunProgram("timeout", {"30", Program("ZEL3EAPI"), "NOTSERV", kService});
        EXPECT_EQ(console.exit, static_cast<int>(c.exitCode & 0xFF)) << c.name << console.out;
        EXPECT_NE(console.out.find(std::string("the gateway cannot start: ") + c.step + ": " + c.reason),
                  std::string::npos)
            << c.name << console.out;
      }
      auto failed = EventsWithId(kEventStartFailed);
      ASSERT_EQ(failed.size(), 1u) << c.name;
      EXPECT_EQ(failed[0].strings[0], c.step) << c.name;
      EXPECT_EQ(failed[0].strings[1], c.reason) << c.name;
      auto stopped = EventsWithId(kEventGatewayStopped);
      ASSERT_EQ(stopped.size(), 1u) << c.name;
      EXPECT_EQ(stopped[0].strings[0], std::to_string(c.exitCode)) << c.name;
    }
  }
  ::setenv("ZEL_MACHINE", base.c_str(), 1);
}

}  // namespace
}  // namespace gateway_e2e
