// MLOPEN and MLCLOSE.
#include "msmail/tools/channel_tool.h"

#include "addressbook/normalize850.h"
#include "platform/dos/dirs.h"
#include "platform/dos/exec.h"
#include "platform/dos/files.h"
#include "platform/dos/runtime.h"
#include "platform/dos/textfile.h"

namespace mltools {
namespace dos = zel::dos;
namespace {

// Opens or closes a mail channel from the command line. Settings are read first, from the start
// directory, and then the program moves to the MAILDATA directory, where the GLB and NME paths are
// resolved. A channel known to ServiceBit has its flag changed in the master file before MLINST
// runs, while a name with a hyphen goes straight to MLCFG. Helper programs are started by full
// path from the remembered start directory, which is restored at the end.
constexpr std::size_t kMaxLine = 255;

// The current drive and directory ("K:" or "K:\KIT") as the start
// directory, put back on every way out.
class StartDirGuard {
 public:
  StartDirGuard() {
    std::string dir;
    dos::GetCurrentDir(0, &dir);
    start_ = std::string(1, dos::GetCurrentDrive()) + ":" + dir;
    // A trailing backslash is dropped so that appending one and a file name does not double it; a
    // root directory is thus held as the drive alone, such as K:.
    if (start_.size() > 2 && start_.back() == '\\') start_.pop_back();
  }
  ~StartDirGuard() { Restore(); }
  // May run twice, once by an explicit call and again from the destructor, with the same result.
  void Restore() {
    dos::SetCurrentDrive(start_[0]);
    // K: alone would mean the current directory of that drive, so the root needs its backslash
    // back.
    dos::ChangeDir(start_.size() == 2 ? start_ + "\\" : start_);
  }
  const std::string& dir() const { return start_; }

 private:
  std::string start_;
};

// The full path is needed because the current directory is the post office by now. The exit code
// is not passed on.
void RunProgram(const std::string& startDir, std::string_view file, std::string_view tail) {
  int exitCode = 0;
  dos::Exec(startDir + "\\" + std::string(file), tail, &exitCode);
}

WORD ReadByteAt(dos::Handle h, std::size_t offset, std::uint8_t* value) {
  std::int64_t pos = 0;
  if (WORD err = dos::Seek(h, static_cast<std::int64_t>(offset), dos::Origin::Begin, &pos)) return err;
  std::size_t done = 0;
  if (WORD err = dos::Read(h, value, 1, &done)) return err;
  return done == 1 ? 0 : 100;  // the run-time's "disk read error" past the end
}

WORD WriteByteAt(dos::Handle h, std::size_t offset, std::uint8_t value) {
  std::int64_t pos = 0;
  if (WORD err = dos::Seek(h, static_cast<std::int64_t>(offset), dos::Origin::Begin, &pos)) return err;
  std::size_t done = 0;
  if (WORD err = dos::Write(h, &value, 1, &done)) return err;
  return done == 1 ? 0 : 101;  // "disk write error"
}

// Leaves a GLB file of four zero bytes and an empty NME file. Existing files of these names would
// be truncated, so the caller first makes sure that the GLB file is absent.
void CreateServiceFiles(const std::string& service) {
  dos::Handle h = -1;
  dos::CheckIo(dos::Open("GLB\\" + service + ".GLB", dos::Access::ReadWrite, dos::Share::Compat,
                         dos::kCreate | dos::kTruncate, &h),
               "GLB\\" + service + ".GLB");
  const std::uint8_t zeros[4] = {0, 0, 0, 0};
  std::size_t done = 0;
  WORD err = dos::Write(h, zeros, sizeof zeros, &done);
  if (!err && done != sizeof zeros) err = 101;
  dos::Close(h);
  dos::CheckIo(err, "GLB\\" + service + ".GLB");
  dos::CheckIo(dos::Open("NME\\" + service + ".NME", dos::Access::ReadWrite, dos::Share::Compat,
                         dos::kCreate | dos::kTruncate, &h),
               "NME\\" + service + ".NME");
  dos::Close(h);
}

}  // namespace

// Matches exact uppercase names, so the channel must be normalised beforehand. Offsets count from
// the start of the master file, and MCI and MHS share byte 146.
std::optional<ServiceBitPosition> ServiceBit(std::string_view channel) {
  if (channel == "MCI") return ServiceBitPosition{146, 0x08};
  if (channel == "MHS") return ServiceBitPosition{146, 0x80};
  if (channel == "SMTP") return ServiceBitPosition{147, 0x01};
  return std::nullopt;
}

ToolSettings ToolSettingsFromLines(const std::vector<std::string>& lines) {
  ToolSettings s;
  std::size_t i = 0;
  while (i < lines.size()) {
    std::string line = lines[i++].substr(0, kMaxLine);
    zeladdr::NormalizeLine850(line);
    if (line == "[MSMAIL]") {
      s.headerFound = true;
      break;
    }
  }
  if (!s.headerFound) return s;
  while (i < lines.size()) {
    std::string line = lines[i++].substr(0, kMaxLine);
    zeladdr::NormalizeLine850(line);
    // Only an empty line ends the section, and a line of nothing but blanks may count as one since
    // the test follows normalisation. Another bracketed header is passed over, and a later key
    // replaces an earlier one.
    if (line.empty()) break;
    if (line.starts_with("ADMIN=")) s.admin = line.substr(6);
    if (line.starts_with("MAILDATA=")) s.maildata = line.substr(9);
    if (line.find("PW=") != std::string::npos) s.pw = line.substr(3);
  }
  return s;
}

int ChannelToolMain(bool open, const std::vector<std::string>& args) {
  dos::TextFile con;
  con.Create("CON");
  if (args.empty()) {
    if (open) {
      con.WriteLine("Usage: MLOPEN MHS/MCI/SMTP [d]");
      con.WriteLine("Case sensitive");
      con.WriteLine("option d deletes the flag");
    } else {
      con.WriteLine("Usage: MLCLOSE MHS/MCI/SMTP");
    }
    return 0;
  }
  std::string channel = args[0];
  zeladdr::NormalizeLine850(channel);

  ToolSettings s;
  std::string iniName = "ZAVID.INI";
  {
    dos::TextFile ini;
    // The second name is tried only when the first fails, and the assignment leaves iniName
    // holding the file actually opened, for the messages below.
    if (ini.Open(iniName) != 0 && ini.Open(iniName = "ZEL3.INI") != 0) {
      con.WriteLine("Error opening ZAVID.INI and ZEL3.INI. One of those is needed");
      return 0;
    }
    std::vector<std::string> lines;
    std::string line;
    while (!ini.Eof()) {
      dos::CheckIo(ini.ReadLine(&line), iniName);
      lines.push_back(line);
    }
    s = ToolSettingsFromLines(lines);
  }
  // MLCLOSE ends silently without the section, whereas MLOPEN goes on to the message below.
  if (!open && !s.headerFound) return 0;
  // Without MAILDATA there is no post office: the master file would be
  // looked for in the start directory and the programs given no drive.
  if (!s.headerFound || s.maildata.empty()) {
    con.WriteLine((s.headerFound ? "No MAILDATA in [MSMAIL] of " : "No [MSMAIL] section in ") + iniName +
                  "; nothing changed");
    return 0;
  }

  // Must be created before the drive and directory change, as it records where the run began.
  StartDirGuard start;
  // Changing directory in DOS does not switch the current drive, so for N:\PO drive N is selected
  // first.
  if (s.maildata.size() >= 2 && s.maildata[1] == ':') dos::CheckIo(dos::SetCurrentDrive(s.maildata[0]), s.maildata);
  dos::CheckIo(dos::ChangeDir(s.maildata), s.maildata);
  if (open) {
    con.WriteLine(s.maildata);
    con.WriteLine(start.dir());
  }
  const std::string drive = s.maildata.substr(0, 1);
  const std::string verb = open ? "Opening channel: " : "Closing channel: ";

  auto service = ServiceBit(channel);
  if (!service) {
    if (channel.find('-') == std::string::npos) {
      start.Restore();
      if (open)
        con.WriteLine("Invalid po name (hyphen missing)");
      else
        con.Write("Invalid Post office");
      return 0;
    }
    std::string po(channel);
    // Only the first hyphen is replaced: NET-PO becomes NET/PO, and A-B-C would become A/B-C.
    po[po.find('-')] = '/';
    con.WriteLine(verb + po);
    if (open)
      RunProgram(start.dir(), "MLCFG.EXE", "-a" + s.admin + ":" + s.pw + " -D" + drive + " -c" + po);
    else
      RunProgram(start.dir(), "MLCFG.EXE", " -a" + s.admin + ":" + s.pw + " -D" + drive + " -e" + po);
    return 0;
  }

  dos::Handle master = -1;
  // The path is relative to MAILDATA. If the file cannot be opened the bell sounds and the run
  // ends before MLINST is started.
  if (dos::Open("GLB\\MASTER.GLB", dos::Access::ReadWrite, dos::Share::Compat, 0, &master) != 0) {
    con.Write("\x07");
    return 0;
  }
  // Only the number of parameters counts: a second one of whatever text makes MLOPEN clear the
  // bit, as MLCLOSE does.
  const bool set = open && args.size() == 1;
  std::uint8_t value = 0;
  WORD err = ReadByteAt(master, service->offset, &value);
  if (!err) {
    // The other bits of the byte belong to other services and must survive. With MCI on (0x08),
    // setting MHS gives 0x88 and clearing it returns to 0x08.
    value = set ? static_cast<std::uint8_t>(value | service->bit) : static_cast<std::uint8_t>(value & ~service->bit);
    err = WriteByteAt(master, service->offset, value);
  }
  WORD closeErr = dos::Close(master);
  // The handle is closed before the check, and an error from reading or writing outranks one from
  // closing.
  dos::CheckIo(err ? err : closeErr, "GLB\\MASTER.GLB");

  if (open) {
    dos::Handle h = -1;
    // Opened only to learn whether the file exists. An existing one keeps its contents, and a
    // missing one is created only when the bit was set, not when it was cleared.
    WORD openErr = dos::Open("GLB\\" + channel + ".GLB", dos::Access::Read, dos::Share::Compat, 0, &h);
    if (openErr == 0)
      dos::Close(h);
    else if (openErr == ERROR_FILE_NOT_FOUND && set)
      CreateServiceFiles(channel);
    else if (openErr != ERROR_FILE_NOT_FOUND)
      dos::CheckIo(openErr, "GLB\\" + channel + ".GLB");
  }
  con.WriteLine(verb + channel);
  if (open)
    RunProgram(start.dir(), "MLINST.EXE", "-C -V -D" + s.maildata + " -S" + channel + " -G");
  else
    RunProgram(start.dir(), "MLINST.EXE", " -R -V -D" + s.maildata + " -S" + channel + " -G");
  return 0;
}

}  // namespace mltools
