// What the handlers take from the service frame: the stop event, the pause
// and stop test, exit codes and the counted pool threads.
#pragma once

#include "gateway/service_control.h"

constexpr DWORD kErrorUnhandledException = 574;  // the last error after an exception
