// The local time a test shows the program. Linked into a test executable
// (the win32_test_clock object library), test_clock.cpp defines time() and
// localtime() themselves, so the program's calls to them land here instead
// of in the C library.
#pragma once

#include <time.h>

namespace testclock {

// From now on the local time is `local` (its nine fields as localtime would
// give them; tm_wday, tm_yday and tm_isdst are worked out again), and it
// runs on with the test backend's virtual clock: 1200 virtual milliseconds
// later it is 1 second on. time() returns the matching calendar time.
void SetLocalTime(const struct tm& local);
// Shorthand: year (e.g. 2005), month 1-12, day, hours, minutes, seconds.
void SetLocalTime(int year, int month, int day, int hours, int minutes, int seconds);
// localtime() returns null while set: a calendar time with no local time.
void FailLocaltime(bool fail);
// Back to the system's own clock and time zone, no failure, counts at 0.
void UseRealTime();

// Calls the program made since the last UseRealTime.
int TimeCalls();
int LocaltimeCalls();

}  // namespace testclock
