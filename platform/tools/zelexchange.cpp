// zelexchange: the Exchange server a gateway is installed on, as machine
// state. It makes what a gateway's setup and start look for on a real
// server: the organisation, the site and its configuration containers in
// the directory, this computer as the site's server, the site's addressing
// object with its proxies, a few mailboxes with their proxies, the server's
// shares ADD-INS and ADDRESS, and the four server services, which run and
// report RUNNING.
//
//   zelexchange install [--org ORG] [--site SITE] [--server NAME]
//                       [--mailbox ALIAS[=DISPLAY NAME]]... [--image SERVICE=PROGRAM]...
//   zelexchange start | stop       starts or stops the four services
//   zelexchange status             the site, its mailboxes and the services
//   zelexchange mailbox ALIAS [DISPLAY NAME]    one more mailbox
//   zelexchange proxies TYPE       gives every mailbox a TYPE:ALIAS proxy,
//                                  as the server's proxy generation does for
//                                  a gateway's address type
//
// install defaults: organisation ORG, site SITE, the server named after
// this computer (HomeDSA of a gateway must name it), the mailboxes ADMIN,
// ASMITH (Ann Smith) and BJONES (Bob Jones); the System Attendant
// MSExchangeSA runs the stand-in zelsa beside this program (setup asks it
// for proxy generation and the routing table), the other services the
// stand-in zelsvc (--image SERVICE=PROGRAM names another); the shares of
// this computer, C:\exchsrvr\ADD-INS and C:\exchsrvr\ADDRESS, are declared
// as Path= values under HKLM ...\LanmanServer\Shares, where setup connects
// them. Running install again adds what is missing and starts what is
// stopped. Exit code 0, 1 when a step fails (it is named), 2 for a bad
// command line.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/dapi/directory.h"
#include "platform/win32/computer_name.h"
#include "platform/win32/files.h"
#include "platform/win32/network.h"
#include "platform/win32/registry.h"
#include "platform/win32/service.h"

namespace {

using zel::dapi::DirAttribute;
using zel::dapi::DirObject;
using zel::dapi::DirValue;

constexpr const char* kServices[][2] = {
    {"MSExchangeSA", "Microsoft Exchange System Attendant"},
    {"MSExchangeDS", "Microsoft Exchange Directory"},
    {"MSExchangeMTA", "Microsoft Exchange Message Transfer Agent"},
    {"MSExchangeIS", "Microsoft Exchange Information Store"},
};
constexpr int kServiceWaitMs = 30000;
// The server's shares setup copies the administrator extension and the
// proxy generator onto.
constexpr const char* kShares[][2] = {
    {"ADD-INS", "C:\\exchsrvr\\ADD-INS"},
    {"ADDRESS", "C:\\exchsrvr\\ADDRESS"},
};

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

int Fail(const std::string& step, const std::string& detail) {
  std::fprintf(stderr, "zelexchange: %s: %s\n", step.c_str(), detail.c_str());
  return 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: zelexchange install [--org ORG] [--site SITE] [--server NAME]\n"
               "                           [--mailbox ALIAS[=DISPLAY NAME]]... [--image SERVICE=PROGRAM]...\n"
               "       zelexchange start | stop | status\n"
               "       zelexchange mailbox ALIAS [DISPLAY NAME]\n"
               "       zelexchange proxies TYPE\n");
  return 2;
}

// The site as the directory holds it: found by its Site-Addressing object.
struct Site {
  std::string org, site, dn;  // dn: /o=ORG/ou=SITE
};

bool FindSite(Site* out) {
  std::vector<DirObject> found;
  if (zel::dapi::DirGetObjectsOfClasses({"Site-Addressing"}, &found) != ERROR_SUCCESS || found.empty()) return false;
  std::string dn = found.front().dn;
  std::string fold = zel::dapi::DirFoldName(dn);
  size_t ou = fold.find("/ou="), cn = fold.find("/cn=");
  if (fold.rfind("/o=", 0) != 0 || ou == std::string::npos || cn == std::string::npos || cn < ou) return false;
  out->org = dn.substr(3, ou - 3);
  out->site = dn.substr(ou + 4, cn - ou - 4);
  out->dn = dn.substr(0, cn);
  return true;
}

std::string SmtpDomain(const Site& s) { return Lower(s.site) + "." + Lower(s.org) + ".com"; }
std::string X400Domain(const Site& s) { return "c=US;a= ;p=" + s.org + ";o=" + s.site + ";"; }

// Creates an object unless it exists; its attributes are set either way.
bool Ensure(const std::string& dn, const char* cls, const std::vector<DirAttribute>& attributes = {}) {
  LONG rc = zel::dapi::DirCreateObject(dn, cls);
  if (rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS) return false;
  return attributes.empty() || zel::dapi::DirSetAttributes(dn, attributes) == ERROR_SUCCESS;
}

DirAttribute Text(const char* name, const std::string& value) { return {name, {DirValue::Text(value)}}; }

bool MakeMailbox(const Site& s, const std::string& alias, const std::string& display) {
  std::string dn = s.dn + "/cn=Recipients/cn=" + Upper(alias);
  DirAttribute proxies{"Proxy-Addresses",
                       {DirValue::Text("SMTP:" + Lower(alias) + "@" + SmtpDomain(s)),
                        DirValue::Text("X400:" + X400Domain(s) + "s=" + Upper(alias))}};
  DirObject existing;
  if (zel::dapi::DirGetObject(dn, &existing) == ERROR_SUCCESS) return true;  // keeps proxies made since
  return Ensure(dn, "Mailbox",
                {Text("Display-Name", display), Text("Admin-Display-Name", display),
                 Text("Mail-Nickname", Upper(alias)), proxies});
}

bool MakeSite(const Site& s, const std::string& server) {
  const std::string config = s.dn + "/cn=Configuration";
  struct {
    std::string dn;
    const char* cls;
  } containers[] = {
      {"/o=" + s.org, "Organization"},
      {s.dn, "Organizational-Unit"},
      {config, "Container"},
      {config + "/cn=Connections", "Container"},
      {config + "/cn=Servers", "Container"},
      {config + "/cn=Addressing", "Container"},
      {config + "/cn=Addressing/cn=Address-Types", "Container"},
      {config + "/cn=Addressing/cn=Address-Templates", "Container"},
      {config + "/cn=Addressing/cn=Address-Templates/cn=409", "Container"},
      {config + "/cn=Add-Ins", "Container"},
      {s.dn + "/cn=Recipients", "Container"},
  };
  for (const auto& c : containers)
    if (!Ensure(c.dn, c.cls)) return false;
  std::string computer = config + "/cn=Servers/cn=" + server;
  DirObject existing;
  if (zel::dapi::DirGetObject(computer, &existing) != ERROR_SUCCESS &&
      !Ensure(computer, "Computer", {Text("Heuristics", "0")}))
    return false;
  std::string addressing = config + "/cn=Site-Addressing";
  if (zel::dapi::DirGetObject(addressing, &existing) == ERROR_SUCCESS) return true;  // keeps gateways' proxies
  return Ensure(
      addressing, "Site-Addressing",
      {{"Gateway-Proxy", {DirValue::Text("X400:" + X400Domain(s)), DirValue::Text("SMTP:@" + SmtpDomain(s))}}});
}

std::string ProgramDirectory() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = '\0';
  return std::filesystem::path(self).parent_path().string();
}

// Declares a missing share with its directory; a declared one keeps its own.
bool MakeShares() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSharesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool ok = true;
  for (const auto& [share, directory] : kShares) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, share, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) continue;
    std::error_code ec;
    std::filesystem::create_directories(zel::win32::HostPath(directory), ec);
    std::string value = std::string("Path=") + directory;
    value.append(2, '\0');
    ok = ok && !ec &&
         RegSetValueExA(key, share, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                        static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return ok;
}

class Manager {
 public:
  Manager() : h_(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {}
  ~Manager() {
    if (h_) CloseServiceHandle(h_);
  }
  SC_HANDLE get() const { return h_; }

 private:
  SC_HANDLE h_;
};

DWORD StateOf(SC_HANDLE service) {
  SERVICE_STATUS status{};
  return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
}

bool WaitFor(SC_HANDLE service, DWORD state) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServiceWaitMs);
  while (StateOf(service) != state) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Creates a missing service with its image; an existing one keeps its own.
int MakeServices(const std::map<std::string, std::string>& images) {
  Manager manager;
  if (!manager.get())
    return Fail("service control manager", "cannot be opened (" + std::to_string(GetLastError()) + ")");
  for (const auto& [name, display] : kServices) {
    SC_HANDLE s = OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS);
    if (s == nullptr) {
      auto image = images.find(Lower(name));
      std::string standIn = std::string(name) == "MSExchangeSA" ? "/zelsa" : "/zelsvc";
      std::string path = image != images.end() ? image->second : ProgramDirectory() + standIn;
      s = CreateServiceA(manager.get(), name, display, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                         SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, nullptr, nullptr,
                         nullptr);
      if (s == nullptr) return Fail(name, "cannot be created (" + std::to_string(GetLastError()) + ")");
    }
    CloseServiceHandle(s);
  }
  return 0;
}

// Starts (or stops) the four services and waits until each is there.
int Control(bool start) {
  Manager manager;
  if (!manager.get())
    return Fail("service control manager", "cannot be opened (" + std::to_string(GetLastError()) + ")");
  for (const auto& [name, display] : kServices) {
    SC_HANDLE s = OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS);
    if (s == nullptr) return Fail(name, "is not installed (run zelexchange install)");
    DWORD state = StateOf(s);
    bool ok = true;
    if (start && state != SERVICE_RUNNING) {
      ok = (state == SERVICE_STOPPED || state == 0 ? StartServiceA(s, 0, nullptr) != 0 : true) &&
           WaitFor(s, SERVICE_RUNNING);
    } else if (!start && state != SERVICE_STOPPED) {
      SERVICE_STATUS status{};
      ok = ControlService(s, SERVICE_CONTROL_STOP, &status) && WaitFor(s, SERVICE_STOPPED);
    }
    DWORD error = GetLastError();
    CloseServiceHandle(s);
    if (!ok)
      return Fail(name, std::string(start ? "does not start" : "does not stop") + " (" + std::to_string(error) + ")");
  }
  return 0;
}

int Install(int argc, char** argv) {
  Site s{"ORG", "SITE", ""};
  std::string server = zel::win32::ThisComputerName();
  std::vector<std::pair<std::string, std::string>> mailboxes;
  std::map<std::string, std::string> images;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string v = argv[++i];
    if (a == "--org") {
      s.org = v;
    } else if (a == "--site") {
      s.site = v;
    } else if (a == "--server") {
      server = v;
    } else if (a == "--mailbox") {
      size_t eq = v.find('=');
      mailboxes.emplace_back(v.substr(0, eq), eq == std::string::npos ? v : v.substr(eq + 1));
    } else if (a == "--image") {
      size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) return Usage();
      images[Lower(v.substr(0, eq))] = v.substr(eq + 1);
    } else {
      return Usage();
    }
  }
  for (const std::string* name : {&s.org, &s.site, &server})
    if (name->empty() || name->find_first_of("/=;%\t\r\n") != std::string::npos) return Usage();
  if (mailboxes.empty()) mailboxes = {{"ADMIN", "Administrator"}, {"ASMITH", "Ann Smith"}, {"BJONES", "Bob Jones"}};
  s.dn = "/o=" + s.org + "/ou=" + s.site;
  if (!MakeSite(s, server)) return Fail("directory", "the site's objects cannot be written");
  for (const auto& [alias, display] : mailboxes)
    if (alias.empty() || alias.find_first_of("/=;%\t\r\n") != std::string::npos || !MakeMailbox(s, alias, display))
      return Fail("mailbox", "\"" + alias + "\" cannot be made");
  if (!MakeShares()) return Fail("shares", "ADD-INS and ADDRESS cannot be declared");
  if (int rc = MakeServices(images)) return rc;
  if (int rc = Control(true)) return rc;
  std::printf("Exchange server %s of site %s is installed and running.\n", server.c_str(), s.dn.c_str());
  return 0;
}

int AddMailbox(int argc, char** argv) {
  if (argc < 3 || argc > 4) return Usage();
  Site s;
  if (!FindSite(&s)) return Fail("directory", "no site (run zelexchange install)");
  std::string alias = argv[2];
  if (alias.empty() || alias.find_first_of("/=;%\t\r\n") != std::string::npos) return Usage();
  if (!MakeMailbox(s, alias, argc == 4 ? argv[3] : alias)) return Fail("mailbox", "\"" + alias + "\" cannot be made");
  return 0;
}

int GenerateProxies(int argc, char** argv) {
  if (argc != 3) return Usage();
  std::string type = argv[2];
  if (type.empty() || type.find_first_of(":%;\t\r\n") != std::string::npos) return Usage();
  std::vector<DirObject> boxes;
  if (zel::dapi::DirGetObjectsOfClasses({"Mailbox"}, &boxes) != ERROR_SUCCESS) return Fail("directory", "unreadable");
  for (const DirObject& box : boxes) {
    const DirAttribute* proxies = box.Find("Proxy-Addresses");
    const DirAttribute* nickname = box.Find("Mail-Nickname");
    if (!nickname || nickname->values.empty()) continue;
    DirAttribute updated{"Proxy-Addresses", proxies ? proxies->values : std::vector<DirValue>{}};
    bool has = false;
    for (const DirValue& v : updated.values) has = has || Upper(v.bytes).rfind(Upper(type) + ":", 0) == 0;
    if (has) continue;
    updated.values.push_back(DirValue::Text(type + ":" + nickname->values.front().bytes));
    if (zel::dapi::DirSetAttributes(box.dn, {updated}) != ERROR_SUCCESS) return Fail(box.dn, "cannot be written");
    std::printf("%s: %s:%s\n", box.dn.c_str(), type.c_str(), nickname->values.front().bytes.c_str());
  }
  return 0;
}

int Status() {
  Site s;
  if (!FindSite(&s)) return Fail("directory", "no site (run zelexchange install)");
  std::printf("site %s\n", s.dn.c_str());
  std::vector<DirObject> found;
  zel::dapi::DirGetObjectsOfClasses({"Computer", "Mailbox"}, &found);
  for (const DirObject& o : found) {
    std::string line = (zel::dapi::DirFoldName(o.objectClass) == "computer" ? "server  " : "mailbox ") + o.dn;
    if (const DirAttribute* p = o.Find("Proxy-Addresses"))
      for (const DirValue& v : p->values) line += " " + v.bytes;
    std::printf("%s\n", line.c_str());
  }
  Manager manager;
  static const char* names[] = {"",        "STOPPED",          "START_PENDING", "STOP_PENDING",
                                "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
  int rc = 0;
  for (const auto& [name, display] : kServices) {
    SC_HANDLE h = manager.get() ? OpenServiceA(manager.get(), name, SERVICE_QUERY_STATUS) : nullptr;
    DWORD state = h ? StateOf(h) : 0;
    if (h) CloseServiceHandle(h);
    std::printf("service %-14s %s\n", name, h ? names[state <= 7 ? state : 0] : "NOT INSTALLED");
    if (state != SERVICE_RUNNING) rc = 1;
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "install") return Install(argc, argv);
  if (argc != 2 && (command == "start" || command == "stop" || command == "status")) return Usage();
  if (command == "start") return Control(true);
  if (command == "stop") return Control(false);
  if (command == "status") return Status();
  if (command == "mailbox") return AddMailbox(argc, argv);
  if (command == "proxies") return GenerateProxies(argc, argv);
  return Usage();
}
