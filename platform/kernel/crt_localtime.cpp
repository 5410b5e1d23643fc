// The C library's localtime() for the programs of the x11 package, which
// convert the time on every frame for as long as they run: the library's own
// conversion, with the system's zone looked at again at most once a second.
//
// Why: with TZ unset, the C library's localtime() stats /etc/localtime on
// every call to learn whether the system's zone changed, a path lookup per
// frame; localtime_r() converts with the zone as last read. Here tzset()
// reads the zone first, as localtime() would,
//   - on every call while TZ is set (the library then only compares TZ with
//     the value it read last: no system call), and on the first call after
//     TZ was removed;
//   - with TZ unset, when a second has passed since the last read: a change
//     of the system's zone shows within a second.
//
// How it takes the library's place: the program's code calls localtime(),
// and this definition sits in the package that its link puts after the
// program's own libraries, so the linker takes this member for it before it
// reaches the C library. The library's internal uses go through its private
// aliases and are untouched. A test executable that links its own
// localtime() (test_clock.cpp) never pulls this member in.
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

namespace {

const uint64_t kZoneRecheckMs = 1000;

struct tm g_result;  // localtime's one static result, as in the C library
bool g_zoneRead = false;
bool g_zoneFromTz = false;  // TZ was set at the last read
uint64_t g_zoneReadMs = 0;

uint64_t MonotonicMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

bool ZoneReadDue(bool fromTz, uint64_t nowMs) {
    if (!g_zoneRead || fromTz || g_zoneFromTz) return true;
    return nowMs - g_zoneReadMs >= kZoneRecheckMs;
}

}  // namespace

extern "C" struct tm* localtime(const time_t* timer) __THROW {
    if (!timer) return nullptr;
    bool fromTz = getenv("TZ") != nullptr;
    uint64_t nowMs = MonotonicMs();
    if (ZoneReadDue(fromTz, nowMs)) {
        tzset();
        g_zoneRead = true;
        g_zoneFromTz = fromTz;
        g_zoneReadMs = nowMs;
    }
    return localtime_r(timer, &g_result);
}
