// The installation library's only door to the service control manager:
// opening the local manager, creating, opening and deleting a service,
// closing handles, with the platform's calling shapes (a null handle or
// FALSE with the thread's last error on failure).
//
// kScmCallsWired says whether the calls reach the platform's manager
// (platform/win32/service.h); unwired, each call fails with
// ERROR_CALL_NOT_IMPLEMENTED rather than pretend to install a service.
#pragma once

#include "platform/win32/types.h"

namespace zel::exchinst {

inline constexpr bool kScmCallsWired = true;

using ScmHandle = void*;

// The new service's entry as the library creates it.
struct ServiceEntry {
  LPCSTR name;
  LPCSTR displayName;
  LPCSTR imagePath;
  LPCSTR dependencies;  // multi-string
  LPCSTR account;
  LPCSTR password;
};

// Full access (SC_MANAGER_ALL_ACCESS) on this computer's manager.
ScmHandle ScmOpenManager();
// Own process, on demand, normal error control, no load-order group or tag,
// full access to the new service.
ScmHandle ScmCreateService(ScmHandle manager, const ServiceEntry& entry);
ScmHandle ScmOpenService(ScmHandle manager, LPCSTR name);
BOOL ScmDeleteService(ScmHandle service);
BOOL ScmCloseHandle(ScmHandle handle);

// Closes its handle on every path; a failing close is only recorded.
class ScmOwner {
 public:
  explicit ScmOwner(ScmHandle h = nullptr) : h_(h) {}
  ~ScmOwner();
  ScmOwner(const ScmOwner&) = delete;
  ScmOwner& operator=(const ScmOwner&) = delete;
  ScmHandle get() const { return h_; }

 private:
  ScmHandle h_;
};

}  // namespace zel::exchinst
