// The service control manager calls, not yet wired to the platform: each
// fails as a missing platform function would.
#include "setupapi/exchinst/scm_calls.h"

#include "platform/win32/errors.h"
#include "setupapi/exchinst/conventions.h"

namespace zel::exchinst {

namespace {
ScmHandle NotImplemented() {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}
}  // namespace

ScmHandle ScmOpenManager() { return NotImplemented(); }

ScmHandle ScmCreateService(ScmHandle, const ServiceEntry&) { return NotImplemented(); }

ScmHandle ScmOpenService(ScmHandle, LPCSTR) { return NotImplemented(); }

BOOL ScmDeleteService(ScmHandle) {
  NotImplemented();
  return FALSE;
}

BOOL ScmCloseHandle(ScmHandle) {
  NotImplemented();
  return FALSE;
}

ScmOwner::~ScmOwner() {
  if (h_ != nullptr && !ScmCloseHandle(h_)) TraceResult(E_FAIL, __FILE__, __LINE__);
}

}  // namespace zel::exchinst
