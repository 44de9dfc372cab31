// The library's dialog templates and string tables, registered with the
// platform while the library is loaded.
#pragma once

#include "platform/win32/types.h"

void RegisterPageResources(HINSTANCE instance);
void UnregisterPageResources(HINSTANCE instance);
