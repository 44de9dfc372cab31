// The service control manager calls on the platform's manager.
#include "setupapi/exchinst/scm_calls.h"

#include "platform/win32/errors.h"
#include "platform/win32/service.h"
#include "setupapi/exchinst/conventions.h"

namespace zel::exchinst {

// Forwards each request to the platform's service functions and returns their result unchanged, so
// callers must read the last error before another call replaces it.
ScmHandle ScmOpenManager() { return OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS); }

ScmHandle ScmCreateService(ScmHandle manager, const ServiceEntry& entry) {
  return CreateServiceA(manager, entry.name, entry.displayName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                        SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, entry.imagePath, nullptr, nullptr,
                        entry.dependencies, entry.account, entry.password);
}

ScmHandle ScmOpenService(ScmHandle manager, LPCSTR name) { return OpenServiceA(manager, name, SERVICE_ALL_ACCESS); }

// Only marks the service; the entry goes once it has stopped and its open handles are closed.
BOOL ScmDeleteService(ScmHandle service) { return DeleteService(service); }

BOOL ScmCloseHandle(ScmHandle handle) { return CloseServiceHandle(handle); }

ScmOwner::~ScmOwner() {
  // A destructor cannot return a status, hence the trace.
  if (h_ != nullptr && !ScmCloseHandle(h_)) TraceResult(E_FAIL, __FILE__, __LINE__);
}

}  // namespace zel::exchinst
