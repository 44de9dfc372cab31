// Stand-in for the kit's programs outside this system (MLPULL, MHSPULL,
// SMTPPULL, MCIPULL, MLPUSH, MLCFG) and for MLDSYNC and MLINST, for
// end-to-end tests. It acts as the program its file is named after (tests
// link it under each name into the kit directory) and does what the
// callers rely on, with a toy post office under its current directory
// (MAILDATA):
//
//   pullers  move the first file of QUEUE\<channel> (QUEUE\<NET>\<PO> for
//            MLPULL) to the file named in the second argument
//   MLPUSH   a message file: copy it to INBOX\ and delete it, report
//            "Imported <name>" in the -bf report file; a file whose text
//            begins with REJECT stays, reported "Rejected <name>".
//            EXPORT.ADR: copy it to SENT\EXPORT<n>.ADR
//   MLCFG    -le NET/PO/<file>: copy USERS\<NET>\<PO>.USR there when it
//            exists; -li NET/PO/ZEL_SYNC.IN: copy it to LOADED\<NET>\<PO>.USR
//   MLDSYNC  an empty user list: the file named by its third argument, or
//            EXPORT.ADR when that argument names a post office (NET/PO)
//   MLINST   nothing
//
// Every run appends "NAME|<current directory>|<command tail>" to the host
// file named by ZEL_STANDIN_LOG, and ends with exit code 3, which callers
// must not examine.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dirs.h"
#include "platform/dos/exec.h"
#include "platform/dos/files.h"

namespace dos = zel::dos;

namespace {

bool ReadAll(const std::string& path, std::string* out) {
  dos::Handle h = -1;
  if (dos::Open(path, dos::Access::Read, dos::Share::DenyNone, 0, &h)) return false;
  out->clear();
  char buf[4096];
  std::size_t done = 0;
  while (dos::Read(h, buf, sizeof buf, &done) == 0 && done > 0) out->append(buf, done);
  dos::Close(h);
  return true;
}

bool WriteAll(const std::string& path, const std::string& bytes) {
  dos::Handle h = -1;
  if (dos::Open(path, dos::Access::Write, dos::Share::DenyReadWrite, dos::kCreate | dos::kTruncate, &h)) return false;
  std::size_t done = 0;
  dos::Write(h, bytes.data(), bytes.size(), &done);
  dos::Close(h);
  return done == bytes.size();
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string BaseName(const std::string& path) {
  auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// NET/PO/rest split at its first two slashes.
bool SplitList(const std::string& v, std::string* net, std::string* po, std::string* rest) {
  auto a = v.find('/');
  if (a == std::string::npos) return false;
  auto b = v.find('/', a + 1);
  if (b == std::string::npos) return false;
  *net = v.substr(0, a);
  *po = v.substr(a + 1, b - a - 1);
  *rest = v.substr(b + 1);
  return true;
}

void Pull(const std::vector<std::string>& args, const std::string& name) {
  if (args.size() < 2) return;
  std::string queue = "QUEUE\\" + name.substr(0, name.size() - 4);
  if (name == "MLPULL") {
    const std::string& po = args.back();
    auto slash = po.find('/');
    if (slash == std::string::npos) return;
    queue = "QUEUE\\" + po.substr(0, slash) + "\\" + po.substr(slash + 1);
  }
  dos::FindData fd;
  if (dos::FindFirst(queue + "\\*", 0, &fd)) return;  // nothing waiting: no file
  std::string bytes;
  if (!ReadAll(queue + "\\" + fd.name, &bytes)) return;
  if (WriteAll(args[1], bytes)) dos::Delete(queue + "\\" + fd.name);
}

void Push(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), "EXPORT.ADR") != args.end()) {
    std::string bytes;
    if (!ReadAll("EXPORT.ADR", &bytes)) return;
    dos::MakeDir("SENT");
    int n = 1;
    while (dos::Exists("SENT\\EXPORT" + std::to_string(n) + ".ADR")) ++n;
    WriteAll("SENT\\EXPORT" + std::to_string(n) + ".ADR", bytes);
    return;
  }
  if (args.size() < 2) return;
  std::string report;
  for (const auto& a : args)
    if (a.rfind("-bf", 0) == 0) report = a.substr(3);
  const std::string& file = args[1];
  std::string bytes;
  if (!ReadAll(file, &bytes)) return;
  std::string line;
  if (bytes.rfind("REJECT", 0) == 0) {
    line = "Rejected " + BaseName(file) + "\r\n";
  } else {
    dos::MakeDir("INBOX");
    if (!WriteAll("INBOX\\" + BaseName(file), bytes)) return;
    dos::Delete(file);
    line = "Imported " + BaseName(file) + "\r\n\r\n";
  }
  if (!report.empty()) WriteAll(report, line);
}

void Cfg(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    std::string net, po, rest;
    if (a.rfind("-le", 0) == 0 && SplitList(a.substr(3), &net, &po, &rest)) {
      std::string bytes;
      if (ReadAll("USERS\\" + net + "\\" + po + ".USR", &bytes)) WriteAll(rest, bytes);
    } else if (a.rfind("-li", 0) == 0 && SplitList(a.substr(3), &net, &po, &rest)) {
      std::string bytes;
      if (!ReadAll(rest, &bytes)) continue;
      dos::MakeDir("LOADED");
      dos::MakeDir("LOADED\\" + net);
      WriteAll("LOADED\\" + net + "\\" + po + ".USR", bytes);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = Upper(BaseName(argv[0]));
  if (name.size() > 4 && name.substr(name.size() - 4) == ".EXE") name.resize(name.size() - 4);
  std::string tail = dos::ProgramCommandTail(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);  // args[0] is the admin argument

  std::string dir;
  dos::GetCurrentDir(0, &dir);
  if (const char* log = std::getenv("ZEL_STANDIN_LOG"))
    std::ofstream(log, std::ios::app) << name << "|" << dos::GetCurrentDrive() << ":" << dir << "|" << tail << "\n";

  if (name == "MLPULL" || name == "MHSPULL" || name == "SMTPPULL" || name == "MCIPULL")
    Pull(args, name);
  else if (name == "MLPUSH")
    Push(args);
  else if (name == "MLCFG")
    Cfg(args);
  else if (name == "MLDSYNC" && args.size() >= 3)
    WriteAll(args[2].find('/') == std::string::npos ? args[2] : "EXPORT.ADR", "");
  return 3;
}
