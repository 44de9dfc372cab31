// The host's reads and writes of directory objects.
#include "platform/adminhost/directory_objects.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace zel::adminhost {
namespace {

// Finds gateway objects in the directory, reads their names and extension library, edits lists of
// named binary blocks and decides whether an account may write an object. Names are compared in
// folded form through Fold, while the text handed back is cut from the original. Reads that fail
// or find nothing give empty results, not errors, so callers must test for empty. Blocks start
// with a UTF-16 name ended by a zero unit; LastBlockNamed and PutBlock both search from the end
// and so agree on which duplicate counts.
std::string Fold(std::string_view s) { return dapi::DirFoldName(s); }

// The common name: the text after the last "/cn=".
std::string CommonNameOf(std::string_view dn) {
  std::string folded = Fold(dn);
  size_t at = folded.rfind("/cn=");
  // The position found in the folded copy is used on the original, which relies on folding keeping
  // the length. A name without /cn= is returned whole.
  return at == std::string::npos ? std::string(dn) : std::string(dn.substr(at + 4));
}

// The site: the name before "/cn=Configuration".
std::string SiteOf(std::string_view dn) {
  std::string folded = Fold(dn);
  size_t at = folded.find(Fold("/cn=Configuration"));
  return at == std::string::npos ? std::string() : std::string(dn.substr(0, at));
}

std::u16string ToUtf16Prefix(std::string_view bytes, size_t units) {
  std::u16string out;
  // Reads low byte first, so 41 00 gives A. An odd last byte is ignored.
  for (size_t i = 0; i < units && 2 * i + 1 < bytes.size(); ++i)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

bool Named(const dapi::DirValue& value, std::u16string_view name) {
  // One unit more than the name is compared, for its closing zero; without it AB would also match
  // a block named ABC. A three-letter name thus needs at least 8 bytes.
  const size_t units = name.size() + 1;
  if (!value.binary || value.bytes.size() < 2 * units) return false;
  std::u16string head = ToUtf16Prefix(value.bytes, units);
  return head.substr(0, name.size()) == name && head[name.size()] == u'\0';
}

}  // namespace

std::vector<GatewayObject> ListGatewayObjects() {
  std::vector<std::string> dns;
  std::vector<GatewayObject> out;
  if (dapi::DirListObjects("", &dns) != 0) return out;
  for (const auto& dn : dns) {
    dapi::DirObject object;
    // An object that cannot be read is skipped, and the rest are still listed.
    if (dapi::DirGetObject(dn, &object) != 0 || Fold(object.objectClass) != Fold(kGatewayClass)) continue;
    out.push_back(GatewayObject{object.dn, DisplayNameOf(object)});
  }
  return out;
}

std::string TextAttribute(const dapi::DirObject& object, std::string_view name) {
  const dapi::DirAttribute* a = object.Find(name);
  return a == nullptr || a->values.empty() ? std::string() : a->values.front().bytes;
}

std::string DisplayNameOf(const dapi::DirObject& object) {
  std::string name = TextAttribute(object, kDisplayName);
  return name.empty() ? CommonNameOf(object.dn) : name;
}

std::string ExtensionLibraryOf(const dapi::DirObject& gateway) {
  std::string extension = TextAttribute(gateway, "Extension-Name");
  std::string site = SiteOf(gateway.dn);
  if (extension.empty() || site.empty()) return {};
  dapi::DirObject object;
  // The add-in is looked up in the gateway's own site: a gateway below /o=A/ou=B/cn=Configuration
  // leads to /o=A/ou=B/cn=Configuration/cn=Add-Ins/cn= and then the extension name, a colon and
  // the machine type.
  std::string dn = site + "/cn=Configuration/cn=Add-Ins/cn=" + extension + ":" + kMachineType;
  if (dapi::DirGetObject(dn, &object) != 0) return {};
  return TextAttribute(object, "Admin-Extension-Dll");
}

std::u16string BlockName(std::string_view block) {
  // Steps in whole units, so two zero bytes that belong to neighbouring units do not end the name.
  // A block without a zero unit yields an empty name.
  for (size_t i = 0; 2 * i + 1 < block.size(); ++i)
    if (block[2 * i] == '\0' && block[2 * i + 1] == '\0') return ToUtf16Prefix(block, i);
  return {};
}

const dapi::DirValue* LastBlockNamed(const std::vector<dapi::DirValue>& values, std::u16string_view name) {
  // The pointer returned points into values and is valid only until that vector changes.
  for (auto it = values.rbegin(); it != values.rend(); ++it)
    if (Named(*it, name)) return &*it;
  return nullptr;
}

void PutBlock(std::vector<dapi::DirValue>* values, std::string_view block) {
  std::u16string name = BlockName(block);
  // Replaces the last block of that name in place, leaving its position and any earlier duplicates
  // alone; a new name is appended.
  for (auto it = values->rbegin(); it != values->rend(); ++it)
    if (Named(*it, name)) {
      *it = dapi::DirValue::Bytes(block);
      return;
    }
  values->push_back(dapi::DirValue::Bytes(block));
}

Account CurrentAccount() {
  Account account;
  account.administrator = geteuid() == 0;
  // A user id without a password entry leaves the name empty, and MayWrite then refuses unless the
  // account is an administrator.
  if (const passwd* user = getpwuid(geteuid())) account.name = user->pw_name;
  return account;
}

bool MayWrite(const dapi::DirObject& object, const Account& account) {
  if (account.administrator) return true;
  if (account.name.empty()) return false;
  const dapi::DirAttribute* users = object.Find(kObjectUsers);
  if (users == nullptr) return false;
  const std::string me = Fold(account.name);
  return std::any_of(users->values.begin(), users->values.end(), [&](const dapi::DirValue& v) {
    // An entry matches as a whole or by the part after its last backslash, so both ann and
    // OFFICE\Ann admit the account ann.
    std::string listed = Fold(v.bytes);
    size_t slash = listed.rfind('\\');
    return listed == me || (slash != std::string::npos && listed.substr(slash + 1) == me);
  });
}

}  // namespace zel::adminhost
