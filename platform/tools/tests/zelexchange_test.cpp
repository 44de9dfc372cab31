// zelexchange and zelsvc, run as their own processes against the test's
// machine: the server's directory objects, its mailboxes and proxies, and
// the four services that run until stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dapi/directory.h"
#include "platform/tools/tests/tool_run.h"
#include "platform/win32/computer_name.h"
#include "platform/win32/files.h"
#include "platform/win32/network.h"
#include "platform/win32/registry.h"
#include "platform/win32/service.h"

namespace {

using namespace std::string_literals;
using zel::dapi::DirObject;

// Checks the tools from outside: it runs zelexchange as a process, then reads what it left in the
// directory, the registry, the service manager and the file system. Small readers turn each lookup
// into a plain value, with a marker or 0 for a failed one, so that an EXPECT_EQ shows what went
// wrong. The main test is one long sequence of install, proxies, stop, status and a second
// install, where later steps rely on the state left by earlier ones. The fixture stops the
// services after each test.
DWORD StateOf(const char* name) {
  SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE s = m ? OpenServiceA(m, name, SERVICE_QUERY_STATUS) : nullptr;
  SERVICE_STATUS status{};
  // 0 means there was no answer: no manager, no such service or a failed query. No real service
  // state has that value.
  DWORD state = s && QueryServiceStatus(s, &status) ? status.dwCurrentState : 0;
  if (s) CloseServiceHandle(s);
  if (m) CloseServiceHandle(m);
  return state;
}

std::vector<std::string> Values(const std::string& dn, const char* attribute) {
  DirObject o;
  std::vector<std::string> out;
  // The marker tells a missing object from one that lacks the attribute, which gives an empty
  // list.
  if (zel::dapi::DirGetObject(dn, &o) != ERROR_SUCCESS) return {"<no object>"};
  if (const zel::dapi::DirAttribute* a = o.Find(attribute))
    for (const auto& v : a->values) out.push_back(v.bytes);
  return out;
}

// A value of an HKLM key as its stored bytes.
std::string RegistryText(const char* path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char data[512];
  DWORD type = 0, size = sizeof data;
  LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return "<no value>";
  // Built by size, so the NULs inside a multi-string stay in the text.
  std::string text(data, size);
  // Plain strings lose their one closing NUL. Multi-strings keep theirs, and the share check below
  // expects them.
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && !text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

class Zelexchange : public ::testing::Test {
 protected:
  // Runs after a failed assertion as well, so the services started by install do not outlive the
  // test.
  void TearDown() override { tooltest::Run("zelexchange", {"stop"}); }
};

TEST_F(Zelexchange, InstallMakesTheServerItsSiteMailboxesAndRunningServices) {
  // The argument is alias, equals sign, display name; both parts are checked below.
  auto r = tooltest::Run("zelexchange", {"install", "--mailbox", "CJONES=Carol Jones"});
  ASSERT_EQ(r.exit, 0) << r.out;
  const std::string site = "/o=ORG/ou=SITE", config = site + "/cn=Configuration";
  for (const std::string& dn : {config + "/cn=Connections", config + "/cn=Addressing/cn=Address-Types",
                                config + "/cn=Addressing/cn=Address-Templates/cn=409", config + "/cn=Add-Ins"}) {
    DirObject o;
    EXPECT_EQ(zel::dapi::DirGetObject(dn, &o), ERROR_SUCCESS) << dn;
  }
  EXPECT_EQ(Values(config + "/cn=Servers/cn=" + zel::win32::ThisComputerName(), "Heuristics"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(Values(config + "/cn=Site-Addressing", "Gateway-Proxy"),
            (std::vector<std::string>{"X400:c=US;a= ;p=ORG;o=SITE;", "SMTP:@site.org.com"}));
  // The mailbox's proxies are built from the site's: "@site.org.com" gets the alias in lower case
  // in front, and the X400 form gets "s=CJONES" at its end. The comparison also fixes the order,
  // here SMTP first.
  EXPECT_EQ(Values(site + "/cn=Recipients/cn=CJONES", "Proxy-Addresses"),
            (std::vector<std::string>{"SMTP:cjones@site.org.com", "X400:c=US;a= ;p=ORG;o=SITE;s=CJONES"}));
  EXPECT_EQ(Values(site + "/cn=Recipients/cn=CJONES", "Display-Name"), std::vector<std::string>{"Carol Jones"});
  for (const char* s : {"MSExchangeSA", "MSExchangeDS", "MSExchangeMTA", "MSExchangeIS"})
    EXPECT_EQ(StateOf(s), SERVICE_RUNNING) << s;
  EXPECT_EQ(RegistryText("SYSTEM\\CurrentControlSet\\Services\\MSExchangeSA", "ImagePath"),
            std::string(ZEL_BINDIR) + "/zelsa");
  for (const char* share : {"ADD-INS", "ADDRESS"}) {
    std::string directory = "C:\\exchsrvr\\"s + share;
    // A multi-string with one entry: the first NUL ends the entry, the second the list. The s
    // suffix keeps both NULs in the expected value.
    EXPECT_EQ(RegistryText(kSharesKey, share), "Path=" + directory + "\0\0"s);
    // The registry holds a Windows path; HostPath gives the folder on this machine that stands for
    // it.
    EXPECT_TRUE(std::filesystem::is_directory(zel::win32::HostPath(directory))) << share;
  }

  // Proxy generation for an address type, once per mailbox.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(tooltest::Run("zelexchange", {"proxies", "ZEL"}).exit, 0);
  EXPECT_EQ(Values(site + "/cn=Recipients/cn=CJONES", "Proxy-Addresses").back(), "ZEL:CJONES");
  // SMTP, X400 and a single ZEL address: the second run of the loop added nothing.
  EXPECT_EQ(Values(site + "/cn=Recipients/cn=CJONES", "Proxy-Addresses").size(), 3u);

  // Stopped services show in the status, and start again.
  ASSERT_EQ(tooltest::Run("zelexchange", {"stop"}).exit, 0);
  EXPECT_EQ(StateOf("MSExchangeMTA"), SERVICE_STOPPED);
  r = tooltest::Run("zelexchange", {"status"});
  // With services stopped, status ends with 1 and still prints its list.
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.out.find("service MSExchangeMTA  STOPPED"), std::string::npos) << r.out;
  // No mailbox is named this time, and CJONES must still be there afterwards.
  ASSERT_EQ(tooltest::Run("zelexchange", {"install"}).exit, 0) << "a second install starts what is stopped";
  EXPECT_EQ(StateOf("MSExchangeIS"), SERVICE_RUNNING);
  EXPECT_EQ(Values(site + "/cn=Recipients/cn=CJONES", "Proxy-Addresses").size(), 3u) << "and keeps the proxies";
}

TEST_F(Zelexchange, BadCommandLinesAndTheStandInRunByHand) {
  // Missing arguments, a missing option value, an unknown command and a surplus argument all end
  // with 2. So does the site name "A/B", whose slash would separate parts of a distinguished name.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"install", "--org"}, {"install", "--site", "A/B"}, {"proxies"}, {"frob"}, {"start", "x"}})
    EXPECT_EQ(tooltest::Run("zelexchange", args).exit, 2);
  EXPECT_EQ(tooltest::Run("zelsvc", {}).exit, 1) << "no manager to serve";
}

}  // namespace
