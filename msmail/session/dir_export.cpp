// Directory export of MLSESS.
#include "msmail/session/dir_export.h"

#include "platform/dos/dirs.h"
#include "platform/dos/files.h"
#include "platform/dos/runtime.h"
#include "platform/dos/textfile.h"

namespace mlsess {
namespace dos = zel::dos;
namespace {

// Writes DIR_SYNC.NEW, a text list of mailbox names for the gateways whose name contains a hyphen.
// For each one CreateDirSync reads optional selectors from ZAVID.INI, runs MLCFG.EXE, and turns
// the records of DIR_SYNC.TMP into text blocks. DirSyncBlock builds a block from the values of
// ComputeNameValues, which cuts the full name into five words with SplitName and picks among them
// by selector. A selector is a word number or literal text.
constexpr std::size_t kMaxWord = 255;

// Accepts the apostrophe, the range from hyphen to 9 (with dot and slash), and everything from A
// upward, including bytes above 127. Space, comma, colon, @ and brackets like ( end a word.
bool IsWordChar(unsigned char c) { return c == 39 || (c >= 45 && c <= 57) || c >= 65; }

bool IsInitial(const std::string& w) { return w.size() == 1 || (w.size() == 2 && w[1] == '.'); }

bool IsWordNumber(char s) { return s >= '1' && s <= '5'; }

// Ws and, when the organisation is left out, the non-empty words after it.
std::string WordAndFollowing(const NameWords& w, int s, bool joinFollowing) {
  // s counts from 1. With the words John, Paul, Smith and s = 2 the result is "Paul", or "Paul
  // Smith" when the following words are joined.
  std::string v = w[s - 1];
  if (joinFollowing)
    for (int k = s + 1; k <= 5; ++k)
      if (!w[k - 1].empty()) v += " " + w[k - 1];
  return v;
}

// An existing DIR_SYNC.NEW that its taker holds, or that is no file, cannot
// be replaced now; the export then fails before it starts anything.
bool Replaceable(const std::string& path) {
  if (!dos::Exists(path)) return true;
  dos::Handle h = -1;
  if (dos::Open(path, dos::Access::Write, dos::Share::DenyReadWrite, 0, &h) != 0) return false;
  dos::Close(h);
  return true;
}

}  // namespace

void ApplyGatewaySection(const std::vector<std::string>& lines, const std::string& gateName, NameSelectors* selectors) {
  const std::string header = "[" + gateName + "]";
  std::size_t i = 0;
  bool found = false;
  while (i < lines.size()) {
    std::string line = lines[i++].substr(0, kMaxLineLength);
    NormalizeLineAscii(line);
    if (line == header) {
      found = true;
      break;
    }
  }
  // Without a section for this gateway the selectors keep the values they came with, and so does
  // each key the section leaves out.
  if (!found) return;
  while (i < lines.size()) {
    std::string raw = lines[i++].substr(0, kMaxLineLength);
    std::string line = raw;
    NormalizeLineAscii(line);
    // The section ends at the first empty line, not at the next header.
    if (line.empty()) break;
    // The value comes from the line as written, at the key's fixed width.
    auto from = [&](std::size_t n) { return raw.size() > n ? raw.substr(n) : std::string(); };
    if (line.starts_with("LASTNAME=")) selectors->lastName = from(9);
    if (line.starts_with("FIRSTNAME=")) selectors->firstName = from(10);
    if (line.starts_with("ORGANIZATION=")) selectors->organization = from(13);
  }
}

NameWords SplitName(std::string_view fullName, const NameSelectors& selectors) {
  NameWords w;
  int cur = 0;
  std::string rest(fullName);
  auto comma = rest.find(',');
  // With selector 1 the text before the comma is the whole first word, spaces included: "van Dyke,
  // Jan" gives "van Dyke" and "Jan", where plain splitting would give three words.
  if (selectors.lastName == "1" && comma != std::string::npos) {
    w[0] = rest.substr(0, comma).substr(0, kMaxWord);
    rest = rest.substr(comma + 1);
    rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size() : rest.find_first_not_of(' '));
    cur = 1;
  }
  rest += ' ';
  for (char ch : rest) {
    auto c = static_cast<unsigned char>(ch);
    if (IsWordChar(c)) {
      if (w[cur].size() < kMaxWord) w[cur] += ch;
    } else if (!w[cur].empty() && cur != 4) {
      ++cur;
    }
  }
  return w;
}

NameValues ComputeNameValues(std::string_view fullName, const NameSelectors& sel) {
  // A working copy: the first name is settled first and may shift or merge words, and the last
  // name and organization are then read from the changed list. The order of the three parts
  // matters.
  NameWords w = SplitName(fullName, sel);
  const bool noOrganization = sel.organization == "0";
  NameValues v;

  const std::string& f = sel.firstName;
  if (f.empty()) {
  } else if (f[0] == '1') {
    v.firstName = w[0];
    // "John Q Smith" gives the first name "John Q", and Smith moves up to word 2, so a last name
    // selector of 2 finds it.
    if (IsInitial(w[1])) {
      v.firstName += " " + w[1].substr(0, 1);
      w[1] = w[2];
      w[2] = w[3];
      w[3] = w[4];  // W5 keeps its text
    }
  } else if (f[0] >= '2' && f[0] <= '4') {
    v.firstName = WordAndFollowing(w, f[0] - '0', noOrganization);
  } else if (f[0] == '5') {
    int j = 1;
    for (int k = 2; k <= 5; ++k)
      if (!w[k - 1].empty()) j = k;
    // "Smith Mary Ann B" has four words; the initial joins the third, giving the first name "Ann
    // B". Without an organization, word 1 becomes "Smith Mary" for last name selector 1.
    if (j > 2 && IsInitial(w[j - 1])) {
      w[j - 2] += " " + w[j - 1].substr(0, 1);
      --j;
    }
    if (j > 1) {
      v.firstName = w[j - 1];
      if (noOrganization)
        for (int k = 2; k <= j - 1; ++k) w[0] += " " + w[k - 1];
    }
  } else {
    v.firstName = f;
  }

  const std::string& l = sel.lastName;
  if (l.empty()) {
  } else if (l[0] == '1') {
    v.lastName = w[0];
  } else if (IsWordNumber(l[0])) {
    v.lastName = WordAndFollowing(w, l[0] - '0', noOrganization);
  } else {
    v.lastName = l;
  }

  const std::string& o = sel.organization;
  if (o.empty() || noOrganization) {
  } else if (IsWordNumber(o[0])) {
    v.organization = w[o[0] - '1'];
  } else {
    v.organization = o;
  }
  return v;
}

std::vector<std::string> DirSyncBlock(const UserListRecord& user, const std::string& gateName,
                                      const NameSelectors& selectors) {
  NameValues v = ComputeNameValues(user.fullName, selectors);
  std::vector<std::string> lines = {"ZEL: " + user.mailbox + " @ " + gateName, "FirstName: " + v.firstName,
                                    "LastName: " + v.lastName};
  if (selectors.organization != "0") lines.push_back("Organization: " + v.organization);
  lines.emplace_back();
  return lines;
}

bool CreateDirSync(const SessionContext& ctx) {
  const MsMailSettings& s = ctx.settings;
  dos::TextFile con;
  con.Create("CON");
  const std::string newPath = s.dir + "\\DIR_SYNC.NEW";
  const std::string tmpPath = s.dir + "\\DIR_SYNC.TMP";
  // Written under a name of its own and renamed over DIR_SYNC.NEW when
  // complete, so that its taker never reads half an export and a failed
  // one leaves the previous export as it was.
  const std::string partPath = s.dir + "\\DIR_SYNC.$$$";
  dos::TextFile out;
  // The probe runs first, so when DIR_SYNC.NEW is held no partial file is created.
  if (!Replaceable(newPath) || out.Create(partPath) != 0) {
    con.WriteLine("Error creating DIR_SYNC.NEW");
    return false;
  }
  // Created once for all gateways, so a value set by one section carries over until another
  // section replaces it.
  NameSelectors sel{s.lastName, s.firstName, s.organization};
  for (const std::string& gate : s.gateNames) {
    if (gate.find('-') == std::string::npos) continue;
    con.WriteLine("Exporting names from " + gate);

    dos::TextFile ini;
    if (ini.Open(s.dir + "\\ZAVID.INI") == 0) {
      std::vector<std::string> lines;
      std::string line;
      while (!ini.Eof()) {
        dos::CheckIo(ini.ReadLine(&line), s.dir + "\\ZAVID.INI");
        lines.push_back(line);
      }
      ini.Close();
      ApplyGatewaySection(lines, gate, &sel);
    }

    RunKitProgram(ctx, "MLCFG.EXE", CfgExportTail(ctx, gate));

    dos::Handle h = -1;
    // When there is no list to open, only this gateway is skipped and the export goes on.
    if (dos::Open(tmpPath, dos::Access::ReadWrite, dos::Share::DenyReadWrite, 0, &h) != 0) continue;
    std::int64_t count = 0;
    WORD err = dos::FileRecords(h, kUserListRecordSize, &count);
    if (err) {
      dos::Close(h);
      dos::CheckIo(err, tmpPath);
    }
    con.WriteLine(std::to_string(count) + " addresses found");
    for (std::int64_t i = 0; i < count && !err; ++i) {
      UserListBytes b{};
      err = dos::ReadRecord(h, b.data(), b.size());
      if (err) break;
      // The break leaves only this inner loop; the outer loop stops because it tests err as well.
      for (const auto& l : DirSyncBlock(DecodeUserListRecord(b), gate, sel))
        if ((err = out.WriteLine(l))) break;
    }
    dos::Close(h);
    dos::CheckIo(err, err == ERROR_HANDLE_EOF ? tmpPath : newPath);
    // Removed after each gateway, so the next one cannot pick up these records if its own export
    // writes nothing.
    dos::CheckIo(dos::Delete(tmpPath), tmpPath);
  }
  dos::CheckIo(out.Close(), newPath);
  if (dos::Rename(partPath, newPath, true) != 0) {
    dos::Delete(partPath);
    con.WriteLine("Error creating DIR_SYNC.NEW");
    return false;
  }
  return true;
}

}  // namespace mlsess
