// zel3eprx: the proxy generator of the address type ZEL, installed on the
// server's ADDRESS share and named by the address type's directory object,
// and the message file of the event source ZEL3EPRX that setup registers on
// the server. It forms a recipient's ZEL address from the site's gateway
// proxy, as the System Attendant's proxy generation does: the recipient's
// alias put behind the type, before the rest of the site proxy
// ("ZEL:@ SITE/ORG" and ASMITH give "ZEL:ASMITH@ SITE/ORG").
//
//   GenerateProxy (site proxy, alias, buffer, size)  the address with its
//                 NUL; its length, or 0 when it does not fit or the site
//                 proxy has no type
#include <cstring>

#include "platform/win32/module.h"

ZEL_EXPORT DWORD GenerateProxy(LPCSTR siteProxy, LPCSTR alias, LPSTR buffer, DWORD size) {
  if (siteProxy == nullptr || alias == nullptr || buffer == nullptr) return 0;
  const char* colon = std::strchr(siteProxy, ':');
  if (colon == nullptr || colon == siteProxy) return 0;
  size_t type = static_cast<size_t>(colon - siteProxy) + 1, name = std::strlen(alias), rest = std::strlen(colon + 1);
  if (type + name + rest + 1 > size) return 0;
  std::memcpy(buffer, siteProxy, type);
  std::memcpy(buffer + type, alias, name);
  std::memcpy(buffer + type + name, colon + 1, rest + 1);
  return static_cast<DWORD>(type + name + rest);
}
