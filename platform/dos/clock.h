// DOS date and time (functions 2Ah and 2Ch): the local wall clock.
//
//   GetDate, GetTime     the clock, or the fixed value a test set
//   SetDosClock          fixes the clock for this process (tests); nullptr frees it
//
// With ZEL_DOS_CLOCK="hh:mm:ss" in the environment a program starts with its
// clock at that time of day, running on from there, so an end-to-end test
// can place a program just before the hour turns.
#pragma once

#include "platform/win32/types.h"

namespace zel::dos {

struct DosDate {
  WORD year = 1980;
  WORD month = 1;      // 1..12
  WORD day = 1;        // 1..31
  WORD dayOfWeek = 0;  // 0 = Sunday
};

struct DosTime {
  WORD hour = 0;
  WORD minute = 0;
  WORD second = 0;
  WORD hundredths = 0;
};

struct DosDateTime {
  DosDate date;
  DosTime time;
};

void GetDate(DosDate* date);
void GetTime(DosTime* time);
void SetDosClock(const DosDateTime* fixed);

}  // namespace zel::dos
