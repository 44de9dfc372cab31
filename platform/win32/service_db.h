// Where ThisComputerName and IsThisComputer used to be declared; they are in
// computer_name.h now, and this header only forwards there until the last
// includes have moved.
#pragma once

#include "platform/win32/computer_name.h"
