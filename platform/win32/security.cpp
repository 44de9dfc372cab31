// The process token and the one account it names: the machine's user.
#include "platform/win32/security.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/computer_name.h"
#include "platform/win32/handle.h"

namespace {

// Answers the Win32 calls that ask who is running the process, for a single account derived from
// the environment and the effective user id. A caller passes GetCurrentProcess to
// OpenProcessToken, reads the SID with GetTokenInformation and turns it into names with
// LookupAccountSidA. The token holds no data: UserSid computes the SID afresh on each call, so a
// SID obtained earlier matches only while the domain name and user id stay the same.
class Token final : public zel::win32::KernelObject {};

// The pseudo handle: a value no object has.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

std::string UserName() {
  const char* env = std::getenv("USERNAME");
  if (env != nullptr && *env != '\0') return env;
  // The effective id is used here as it is in UserSid. A user id without a passwd entry gets the
  // fixed name below.
  if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
  return "user";
}

std::string DomainName() {
  const char* env = std::getenv("USERDOMAIN");
  if (env != nullptr && *env != '\0') return env;
  return zel::win32::ThisComputerName();
}

void PutLe32(std::string* out, DWORD v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// S-1-5-21-x-y-z-r for the machine's user.
std::string UserSid() {
  std::string domain = DomainName();
  DWORD parts[3] = {0x15E0C0D1, 0x2F4E6A13, 0x0B9D3C57};
  // Spreads the characters over the three parts in turn: for "PC1", P goes into the first, C into
  // the second and 1 into the third. Upper-casing makes the SID independent of the name's case,
  // and the DWORD arithmetic wraps on overflow.
  for (size_t i = 0; i < domain.size(); ++i)
    parts[i % 3] = parts[i % 3] * 31 + static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(domain[i])));
  // Binary SID header: revision 1, five sub-authorities, then authority 5 in six big-endian bytes.
  // The five little-endian values that follow bring it to 28 bytes.
  std::string sid = {1, 5, 0, 0, 0, 0, 0, 5};
  PutLe32(&sid, 21);
  for (DWORD p : parts) PutLe32(&sid, p);
  PutLe32(&sid, 1000 + static_cast<DWORD>(::geteuid()));
  return sid;
}

// Copies text and its NUL when the buffer holds them; else the size needed.
bool CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || size < text.size() + 1) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

HANDLE GetCurrentProcess() { return kCurrentProcess; }

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
  if (token == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Only the pseudo handle is accepted, so no other process can be queried.
  if (process != kCurrentProcess) return Fail(ERROR_INVALID_HANDLE);
  *token = zel::win32::ToHandle(new Token());
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD size, LPDWORD needed) {
  if (zel::win32::FromHandle<Token>(token) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (needed == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (kind != TokenUser) return Fail(ERROR_INVALID_PARAMETER);
  std::string sid = UserSid();
  DWORD total = static_cast<DWORD>(sizeof(TOKEN_USER) + sid.size());
  *needed = total;
  // The size has been stored by now, so a first call with a null buffer fails but tells the caller
  // how much to allocate.
  if (buffer == nullptr || size < total) return Fail(ERROR_INSUFFICIENT_BUFFER);
  auto* user = static_cast<TOKEN_USER*>(buffer);
  // The SID sits right behind the structure in the caller's buffer and User.Sid points at it, so
  // the pointer is good only as long as that buffer is.
  auto* sidBytes = static_cast<char*>(buffer) + sizeof(TOKEN_USER);
  std::memcpy(sidBytes, sid.data(), sid.size());
  user->User.Sid = sidBytes;
  user->User.Attributes = 0;
  return TRUE;
}

BOOL LookupAccountSidA(LPCSTR system, PSID sid, LPSTR name, LPDWORD nameSize, LPSTR domain, LPDWORD domainSize,
                       SID_NAME_USE* use) {
  if (sid == nullptr || nameSize == nullptr || domainSize == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (system != nullptr && *system != '\0' && !zel::win32::IsThisComputer(system)) return Fail(ERROR_NONE_MAPPED);
  std::string mine = UserSid();
  const auto* bytes = static_cast<const unsigned char*>(sid);
  // The count in byte 1 determines a SID's length. Comparing it first keeps memcmp from reading
  // past the end of a shorter SID.
  if (bytes[0] != 1 || bytes[1] != mine[1] || std::memcmp(bytes, mine.data(), mine.size()) != 0)
    return Fail(ERROR_NONE_MAPPED);
  std::string user = UserName(), where = DomainName();
  // Both buffers must fit, or neither is written and both sizes are reported. Sizes needed include
  // the NUL, lengths returned on success don't: "bob" asks for 4 and then returns 3.
  bool fits = name != nullptr && domain != nullptr && *nameSize >= user.size() + 1 && *domainSize >= where.size() + 1;
  if (!fits) {
    *nameSize = static_cast<DWORD>(user.size() + 1);
    *domainSize = static_cast<DWORD>(where.size() + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  CopyOut(user, name, *nameSize);
  CopyOut(where, domain, *domainSize);
  *nameSize = static_cast<DWORD>(user.size());
  *domainSize = static_cast<DWORD>(where.size());
  if (use) *use = SidTypeUser;
  return TRUE;
}
