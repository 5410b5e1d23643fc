// A running clock's frames through the layer on the null backend, for an
// instruction profile: on a shared machine the counts of a profiler stay
// the same from run to run where times do not. Makes the saver at W x H,
// runs a second of frames to reach the steady state, then FRAMES frames
// (default 100) inside MeasuredFrames, one timer tick and one paint each:
//
//   faketime -f '@2026-12-20 10:08:20' valgrind --tool=callgrind
//       --toggle-collect='MeasuredFrames*' build/bin/frame-profile 3840 2160
//
// (a frozen start keeps the hands, and so the work, the same each run).
#include <stdlib.h>

#include "bench_saver.h"

namespace {

void Frames(HWND window, int count) {
    for (int i = 0; i < count; ++i) BenchFrame(window);
}

}  // namespace

// Not inlined, so that a profiler can collect inside it alone.
__attribute__((noinline)) void MeasuredFrames(HWND window, int count) { Frames(window, count); }

int main(int argc, char** argv) {
    int width = argc > 2 ? atoi(argv[1]) : 0, height = argc > 2 ? atoi(argv[2]) : 0;
    int frames = argc > 3 ? atoi(argv[3]) : 100;
    if (width <= 0 || height <= 0 || frames < 0) return 2;
    HWND window = CreateBenchSaver(width, height);
    Frames(window, 10);
    MeasuredFrames(window, frames);
    DestroyWindow(window);
    return 0;
}
