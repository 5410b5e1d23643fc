// A test's own time and localtime.
//
// How it takes the place of the C library's: this file is linked into the
// test executable itself (an object library, never a shared one), and the
// executable's own definition of a symbol comes first when the dynamic
// linker binds the program's calls, so every call to time() and localtime()
// made by the executable's code reaches these. The C library's internal uses
// go through its private aliases and are untouched; localtime_r and gmtime_r
// stay the library's own, and are what this file uses underneath.
//
// Once a test sets a local time, the test's time zone is UTC: time() is the
// local time set, read as a UTC time, plus the whole seconds the backend's
// virtual clock has moved on since, and localtime() turns calendar times back
// with gmtime_r, so the two agree whatever the machine's TZ says. Until a
// test sets a time, both pass through to the system.
#include "test/test_clock.h"

#include "observer.h"
#include "test/test_backend.h"

#include <stdint.h>
#include <time.h>

namespace {

bool g_fake = false;
bool g_failLocaltime = false;
time_t g_baseTime = 0;  // the calendar time of the local time set
int64_t g_baseMs = 0;   // the virtual clock when it was set
struct tm g_result;     // localtime's one static result, as in the C library
int g_timeCalls = 0;
int g_localtimeCalls = 0;

int64_t VirtualMs() { return static_cast<int64_t>(testbackend::NowMs()); }

// Floor division, so a clock moved back before the base still counts down.
int64_t WholeSeconds(int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

time_t Now() {
    if (!g_fake) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    }
    return g_baseTime + static_cast<time_t>(WholeSeconds(VirtualMs() - g_baseMs));
}

}  // namespace

namespace testclock {

void SetLocalTime(const struct tm& local) {
    struct tm copy = local;
    copy.tm_isdst = 0;
    g_baseTime = timegm(&copy);
    g_baseMs = VirtualMs();
    g_fake = true;
}

void SetLocalTime(int year, int month, int day, int hours, int minutes, int seconds) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hours;
    t.tm_min = minutes;
    t.tm_sec = seconds;
    SetLocalTime(t);
}

void FailLocaltime(bool fail) { g_failLocaltime = fail; }

void UseRealTime() {
    g_fake = false;
    g_failLocaltime = false;
    g_timeCalls = 0;
    g_localtimeCalls = 0;
}

int TimeCalls() { return g_timeCalls; }
int LocaltimeCalls() { return g_localtimeCalls; }

}  // namespace testclock

extern "C" time_t time(time_t* result) __THROW {
    ++g_timeCalls;
    layer::Record("time", static_cast<int64_t>(reinterpret_cast<uintptr_t>(result)));
    time_t now = Now();
    if (result) *result = now;
    return now;
}

extern "C" struct tm* localtime(const time_t* timer) __THROW {
    ++g_localtimeCalls;
    layer::Record("localtime", timer ? static_cast<int64_t>(*timer) : 0);
    if (!timer || g_failLocaltime) return nullptr;
    if (g_fake) return gmtime_r(timer, &g_result);
    return localtime_r(timer, &g_result);
}
