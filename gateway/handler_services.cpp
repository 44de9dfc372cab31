// The service frame as the handlers call it (handler_services.h).
#include "gateway/handler_services.h"

#include <atomic>

namespace {

// Gives the handlers their service functions through one atomic pointer, initially to the frame's
// own table.
constexpr HandlerServices kServiceFrame = {GetStopEvent, SetExitCodes, SignalStop, HrCheckPauseStop,
                                           CreateCountedThread};

std::atomic<const HandlerServices*> g_services{&kServiceFrame};

}  // namespace

const HandlerServices& HandlerServicesInUse() { return *g_services.load(); }

// Stores the address, not a copy, so the table must outlive its use.
void UseHandlerServices(const HandlerServices* services) {
  g_services.store(services != nullptr ? services : &kServiceFrame);
}
