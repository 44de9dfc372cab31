// MLDSYNC: user lists and address-export messages from ZEL.ADR.
#include "msmail/tools/user_list_builder.h"

#include <algorithm>

#include "platform/dos/dirs.h"
#include "platform/dos/files.h"
#include "platform/dos/runtime.h"
#include "platform/dos/textfile.h"

namespace mltools {
namespace dos = zel::dos;
namespace {

// Turns address records into a user list in one of two forms. MldsyncMain loads the translation
// table, then the records; SelectEntries reduces them to sorted fixed-size entries, which go
// either to BuildUserList or to BuildMailFil and BuildExportAdrHead. The final output goes through
// WriteOutput, so its name appears only after all bytes are written. Handles are closed before an
// error is passed to CheckIo, which ends the run by an exception.
std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A field filled to its full width has no NUL, so n is what stops the loop, for example at a
// mailbox of 10 characters.
std::string UpToNul(const std::uint8_t* p, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && p[i] != 0; ++i) s += static_cast<char>(p[i]);
  return s;
}

constexpr char kRunMark = '\xFE';

// The count is written as one byte, so it must stay below 256; the largest one used here is 31.
void Run(std::string& out, std::size_t count, std::uint8_t value) {
  out += kRunMark;
  out += static_cast<char>(count);
  out += static_cast<char>(value);
}

// Characters as they stand, except the run mark itself, which is written
// as a run of one so that it expands to itself.
void Literal(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == kRunMark)
      Run(out, 1, static_cast<std::uint8_t>(kRunMark));
    else
      out += c;
  }
}

std::vector<std::string> AddressGroup(std::string_view po, std::string_view flags) {
  return {"I:3:TYPE",
          "2",
          "A:5:TYPE",
          "ZIV",
          "A:" + std::to_string(po.size() + 11) + ":NAME",
          std::string(po) + "/*SPECIAL",
          "G:16:FNAME:ALIAS",
          "I:5:FLAGS",
          std::string(flags),
          "G:14:GRPTAGS:TAGS",
          "I:3:COUNT",
          "0"};
}

// Where an output is written before it gets its name: the same directory.
std::string PartName(std::string_view path) {
  // Cuts after the last backslash or colon, so M:NEW.IN gives M:MLDSYNC.$$$ and a bare name gives
  // a bare name. Staying in the same place lets the rename work without moving data between
  // drives.
  auto cut = path.find_last_of("\\:");
  return std::string(path.substr(0, cut == std::string_view::npos ? 0 : cut + 1)) + "MLDSYNC.$$$";
}

void WriteBytes(std::string_view path, std::string_view bytes, bool append) {
  // Appending opens without the create flag, so the file must already exist; otherwise any earlier
  // contents are dropped.
  dos::Handle h = -1;
  dos::CheckIo(
      dos::Open(path, dos::Access::Write, dos::Share::DenyWrite, append ? 0 : (dos::kCreate | dos::kTruncate), &h),
      path);
  std::int64_t pos = 0;
  WORD err = append ? dos::Seek(h, 0, dos::Origin::End, &pos) : 0;
  std::size_t done = 0;
  if (!err) err = dos::Write(h, bytes.data(), bytes.size(), &done);
  // A write that reports no error but stores fewer bytes than asked is treated as a full disk;
  // otherwise a cut-off file would pass as complete.
  if (!err && done != bytes.size()) err = ERROR_DISK_FULL;
  WORD closeErr = dos::Close(h);
  // The first error is the one reported; a failure of the close counts only when everything before
  // it succeeded.
  dos::CheckIo(err ? err : closeErr, path);
}

std::string ReadBytes(std::string_view path) {
  dos::Handle h = -1;
  dos::CheckIo(dos::Open(path, dos::Access::Read, dos::Share::DenyWrite, 0, &h), path);
  std::string out;
  char buf[4096];
  std::size_t done = 0;
  WORD err;
  while ((err = dos::Read(h, buf, sizeof buf, &done)) == 0 && done > 0) out.append(buf, done);
  dos::Close(h);
  dos::CheckIo(err, path);
  return out;
}

// An output written whole under a temporary name, then renamed: MLSESS
// loads or sends what it finds, so a run that fails leaves no half list.
void WriteOutput(std::string_view path, std::string_view head, std::string_view body) {
  const std::string part = PartName(path);
  // The first write truncates, which also clears what an interrupted run may have left under this
  // name. The body must come second because it is appended.
  WriteBytes(part, head, false);
  if (!body.empty()) WriteBytes(part, body, true);
  dos::CheckIo(dos::Rename(part, path, true), path);
}

}  // namespace

std::string IcvDirectory(std::string_view addressPath) {
  std::string_view head = addressPath.substr(0, 40);
  // For F:\GATES\MSMAIL\ZEL.ADR the match is at 2 and three characters are kept, F:\. An empty
  // result makes the caller open UNIX.ICV in the current directory.
  auto at = head.find("\\GATES\\");
  return at == std::string_view::npos ? std::string() : std::string(head.substr(0, at + 1));
}

std::string SelectorOf(std::string_view parameter) { return UpperAscii(parameter.substr(0, 30)); }

std::vector<UserEntry> SelectEntries(const std::vector<zeladdr::AddressRecord>& records, std::string_view postOffice) {
  std::vector<UserEntry> entries;
  for (const auto& r : records) {
    if (entries.size() >= kMaxEntries) break;  // the rest are not looked at
    if (r.IsFree() || r.IsReply()) continue;
    // Only the record's side is upper-cased here, so postOffice must already have been through
    // SelectorOf; one with lower-case letters would match nothing.
    if (UpperAscii(r.network + "/" + r.postOffice) != postOffice) continue;
    if (r.alias.empty()) continue;
    // The entry starts as all zeros. That is the padding which the sort compares and at which
    // UpToNul stops.
    UserEntry e{};
    std::copy_n(r.alias.begin(), std::min(r.alias.size(), kEntryAliasSize), e.begin());
    std::copy_n(r.mailbox.begin(), std::min(r.mailbox.size(), kEntryMailboxSize), e.begin() + kEntryAliasSize);
    entries.push_back(e);
  }
  // Ascending by the 40 bytes; equal entries keep the file's order.
  std::stable_sort(entries.begin(), entries.end());
  return entries;
}

std::string BuildMailFil(const std::vector<UserEntry>& entries, const mlsess::TranslationTable& table) {
  std::string out;
  // Written even when there are no entries, so an empty list is still three bytes long.
  Run(out, 0, 0);
  for (const auto& e : entries) {
    out += '\x01';
    out += '\x00';
    std::string mailbox = UpToNul(e.data() + kEntryAliasSize, kEntryMailboxSize);
    Literal(out, mailbox);
    // Fills the mailbox to 11 bytes: M1 is followed by a run of 9. The count uses the characters
    // before Literal, because an escaped FE expands back to one byte. With at most 10 characters
    // the run is never shorter than 1.
    Run(out, 11 - mailbox.size(), 0);
    std::string name = UpToNul(e.data(), kEntryAliasSize);
    Literal(out, mlsess::TranslateLine(name, table));
    // Fills the name to 31 bytes, counted before translation, so it relies on the table giving one
    // byte for each character. With the runs after it an entry expands to 2 + 11 + 31 + 4 + 5 = 53
    // bytes, whatever the name lengths.
    Run(out, 31 - name.size(), 0);
    Run(out, 4, 0x7F);
    Run(out, 5, 0);
  }
  return out;
}

std::string BuildExportAdrHead(std::string_view dest, std::string_view send, std::uint64_t mailFilSize) {
  const std::string s = std::to_string(mailFilSize);
  std::vector<std::string> lines = {"VERSION:3.00",
                                    "FROM:ZIV:" + std::string(send) + "/*SPECIAL",
                                    "TO:ZIV:" + std::string(dest) + "/*SPECIAL",
                                    "SUBJECT:Exported addresses",
                                    "PRIORITY:1",
                                    "EXT:G:" + std::to_string(dest.size() + 131) + ":P1RECIP:ADDR"};
  auto add = [&](const std::vector<std::string>& more) { lines.insert(lines.end(), more.begin(), more.end()); };
  add(AddressGroup(dest, "128"));
  // The two lines A:4:LIST and TO take 10 + 4 = 14 bytes and belong to the P1RECIP group, which is
  // why its count is 117 + 14 = 131 plus the name.
  add({"A:4:LIST", "TO", "EXT:G:" + std::to_string(dest.size() + 117) + ":P2TO:ADDR"});
  add(AddressGroup(dest, "129"));
  add({"EXT:G:" + std::to_string(send.size() + 117) + ":P1FROM:ADDR"});
  add(AddressGroup(send, "129"));
  // 140 is the size of the 17 lines that follow without the digits of s. Changing any of them, the
  // date included, means changing this number, and a change in the date lines also the 72.
  add({"EXT:G:" + std::to_string(s.size() + 140) + ":P2ATT:FILE",
       "I:3:TYPE",
       "0",
       "I:" + std::to_string(s.size() + 2) + ":SIZE",
       s,
       "A:14:NAME",
       "TRANSFER.USR",
       "G:72:CREATE:DATE",
       "I:6:YEAR",
       "1994",
       "I:3:MONTH",
       "3",
       "I:4:DAY",
       "28",
       "I:3:HOUR",
       "1",
       "I:4:MINUTE",
       "34",
       "ATTACHMENT:TRANSFER.USR " + s,
       "TEXT:0"});
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::string BuildUserList(const std::vector<UserEntry>& entries, const mlsess::TranslationTable& table) {
  std::string out;
  for (const auto& e : entries) {
    // The mailbox comes first in the record although it is stored last in the entry, and it is
    // copied untranslated.
    out.append(reinterpret_cast<const char*>(e.data() + kEntryAliasSize), kEntryMailboxSize);
    out += '\0';
    // Runs over all 30 bytes, not just up to the first NUL, so the padding becomes whatever the
    // table holds for 0.
    for (std::size_t i = 0; i < kEntryAliasSize; ++i) out += static_cast<char>(table[e[i]]);
    out += '\0';
  }
  return out;
}

int MldsyncMain(const std::vector<std::string>& args, std::chrono::milliseconds addressFileWait) {
  dos::TextFile con;
  con.Create("CON");
  if (args.size() < 3) {
    con.WriteLine("Usage: MLDSYNC NET/PO <address file> <list file> | <NET/PO> <NET/PO>");
    return 0;
  }
  const std::string po = SelectorOf(args[0]);
  const std::string& addressPath = args[1];
  const std::string icv = IcvDirectory(addressPath) + "UNIX.ICV";
  con.WriteLine(icv);
  mlsess::TranslationTable table{};
  {
    dos::Handle h = -1;
    dos::CheckIo(dos::Open(icv, dos::Access::Read, dos::Share::DenyNone, 0, &h), icv);
    char record[mlsess::kTranslationTableSize];
    WORD err = dos::ReadRecord(h, record, sizeof record);
    dos::Close(h);
    dos::CheckIo(err, icv);
    mlsess::ParseTranslationTable(std::string_view(record, sizeof record), &table);
  }
  // The number is the fixed limit kMaxEntries; no memory is measured.
  con.WriteLine("Free memory allows: " + std::to_string(kMaxEntries) + " users");

  std::vector<zeladdr::AddressRecord> records;
  {
    dos::Handle h = -1;
    WORD open = zeladdr::OpenAddressFileShared(addressPath, &h, addressFileWait);
    // A file still held after the wait is an expected case with its own exit code, so the caller
    // can tell it from a run-time error. Nothing has been written at this point.
    if (open == ERROR_SHARING_VIOLATION) {
      con.WriteLine(addressPath + " is held by another program; no user list made");
      return kHeldExitCode;
    }
    dos::CheckIo(open, addressPath);
    WORD err = zeladdr::ReadAddressRecords(h, &records);
    dos::Close(h);
    dos::CheckIo(err, addressPath);
  }
  std::vector<UserEntry> entries = SelectEntries(records, po);

  // Any slash selects message mode, so a list file must be named with backslashes: ZEL_SYNC.IN
  // makes a list, NETG/POG a message.
  if (args[2].find('/') != std::string::npos) {
    const std::string send = args.size() > 3 ? args[3] : std::string();
    WriteBytes("MAIL.FIL", BuildMailFil(entries, table), false);
    // The size lines are taken from the file as written, then its bytes
    // follow the header as read back.
    std::string mailFil = ReadBytes("MAIL.FIL");
    WriteOutput("EXPORT.ADR", BuildExportAdrHead(args[2], send, mailFil.size()), mailFil);
  } else {
    WriteOutput(args[2], BuildUserList(entries, table), {});
  }
  return 0;
}

}  // namespace mltools
