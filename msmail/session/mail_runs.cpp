// Mail export and import runs of MLSESS.
#include "msmail/session/mail_runs.h"

#include <cstdio>
#include <vector>

#include "platform/dos/dirs.h"
#include "platform/dos/files.h"
#include "platform/dos/runtime.h"
#include "platform/dos/textfile.h"
#include "platform/fs/path.h"

namespace mlsess {
namespace dos = zel::dos;
namespace {

constexpr WORD kMessageAttributes = dos::kAttrReadOnly | dos::kAttrArchive;
constexpr int kLastMessageNumber = 99999;

bool Found(const std::string& path) {
  dos::FindData fd;
  return dos::FindFirst(path, kMessageAttributes, &fd) == 0;
}

std::string PadOrCut(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Runs one channel's puller until it writes no more files; the count.
int EmptyChannel(const SessionContext& ctx, const std::string& channel, dos::TextFile& con) {
  const std::string in = ctx.settings.dir + "\\IN\\ZEL";
  int count = 0;
  int next = 1;
  for (;;) {
    // A number is free only when neither name is taken: a .TMP left by a
    // puller that died is no complete message, and must never become one.
    int k = next;
    while (k <= kLastMessageNumber && (Found(in + MessageDigits(k) + ".TXT") || Found(in + MessageDigits(k) + ".TMP")))
      ++k;
    if (k > kLastMessageNumber) break;  // the five-digit field holds no more
    std::string digits = MessageDigits(k);
    RunKitProgram(ctx, PullerFile(channel), PullerTail(ctx, digits, channel));
    // The puller writes the file under .TMP; only the rename after it has
    // ended makes it visible to the switch, which takes .TXT files alone.
    const std::string tmp = in + digits + ".TMP";
    if (!dos::Exists(tmp)) break;  // no file written: the channel is empty
    // The message has left the post office: a file that cannot be published
    // stays where it is, and the channel waits for the next session.
    if (!dos::IsPlainFile(tmp)) {
      con.WriteLine();
      con.WriteLine(tmp + " is not a plain file; left in IN");
      break;
    }
    if (dos::Rename(tmp, in + digits + ".TXT") != 0) {
      con.WriteLine();
      con.WriteLine(tmp + " cannot be renamed; left in IN");
      break;
    }
    ++count;
    next = k + 1;
    con.Write(".");
  }
  return count;
}

}  // namespace

bool IsSafeMessageName(std::string_view name) {
  if (!zel::fs::IsPlainComponent(name)) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 32 || c == '"' || c == '<' || c == '>' || c == '|' || c == '*' || c == '?') return false;
  }
  return true;
}

void ExportFromMsMail(const SessionContext& ctx) {
  dos::TextFile con;
  if (con.Create("CON") != 0) return;
  const auto& channels = ctx.settings.channels;
  std::size_t n = ctx.settings.ihk ? std::min<std::size_t>(1, channels.size()) : channels.size();
  for (std::size_t i = 0; i < n; ++i) {
    con.Write("Checking channel " + PadOrCut(channels[i], 22));
    int count = EmptyChannel(ctx, channels[i], con);
    if (count > 1)
      con.WriteLine(std::to_string(count) + " messages exported");
    else if (count == 1)
      con.WriteLine("1 message exported");
    else
      con.WriteLine("No messages in queue");
  }
  con.Close();
}

void ImportToMsMail(const SessionContext& ctx) {
  dos::TextFile con;
  if (con.Create("CON") != 0) return;
  const std::string out = ctx.settings.dir + "\\OUT\\";
  const std::string report = ctx.settings.dir + "\\MSIMPORT.TMP";
  std::vector<std::string> names;
  dos::FindData fd;
  for (WORD err = dos::FindFirst(out + "ZEL*.TXT", kMessageAttributes, &fd); err == 0; err = dos::FindNext(&fd))
    names.push_back(fd.name);

  int count = 0;
  for (const std::string& name : names) {
    // A name that would change the command line is left where it is.
    if (!IsSafeMessageName(name)) continue;
    const std::string path = out + name;
    // Only a file that lies in OUT itself is a message from the switch; a
    // link could hand anything on the machine to the post office.
    if (!dos::IsPlainFile(path)) {
      con.WriteLine(name + " is not a plain file; left in OUT");
      continue;
    }
    // Only a file that no one else holds open is complete: the switch keeps
    // its files open until it has written them.
    dos::Handle h = -1;
    if (dos::Open(path, dos::Access::ReadWrite, dos::Share::DenyReadWrite, 0, &h) != 0) continue;
    dos::Close(h);

    RunKitProgram(ctx, "MLPUSH.EXE", PushMessageTail(ctx, name));

    dos::TextFile rep;
    if (rep.Open(report) == 0) {
      std::string line;
      while (!rep.Eof()) {
        dos::CheckIo(rep.ReadLine(&line), report);
        if (!line.empty()) con.WriteLine(line);
      }
      rep.Close();
      dos::CheckIo(dos::Delete(report), report);
    }

    // Imported only when MLPUSH has removed it: a file that is still there
    // (held by another program, say) has not reached the post office.
    if (!dos::Exists(path)) {
      con.Write(".");
      ++count;
    } else {
      con.WriteLine("Error importing message file!");
    }
  }
  if (count >= 1) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5d", count);
    con.WriteLine(std::string(buf) + " Message imported");
  } else {
    con.WriteLine("No Messages imported");
  }
  con.Close();
}

}  // namespace mlsess
