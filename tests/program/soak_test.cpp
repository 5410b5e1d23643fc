// An hour of the saver on the test backend's virtual clock: 36,000 frames
// through the real message loop, with the drawing objects and the process's
// memory read every six minutes. Neither may grow once the first minutes
// have passed; what matters is that they are flat, not how long it takes.
#include "saver_fixture.h"

#include "address_sanitizer.h"

#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#ifdef REDCLOCK_ASAN
// AddressSanitizer's count of the bytes allocated and not yet freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

const int kFrames = 36000;          // an hour at ten frames a second
const int kFramesPerSample = 3600;  // six minutes
// What one frame leaking a few bytes would add up to over the hour; the
// allocator's own bookkeeping stays well below it.
const long kHeapSlackBytes = 64 * 1024;
const long kRssSlackBytes = 1024 * 1024;

struct Sample {
    int frames;
    int objects;
    long heapBytes;  // in use by the program's allocations
    long rssBytes;
};

// Under AddressSanitizer freed blocks wait in its quarantine, so only the
// bytes still allocated say whether anything leaks; the resident size is
// read but not held to.
long HeapBytes() {
#ifdef REDCLOCK_ASAN
    return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<long>(mallinfo2().uordblks);
#endif
}

long RssBytes() {
    long pages = 0, resident = 0;
    FILE* file = fopen("/proc/self/statm", "r");
    if (!file) return -1;
    if (fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = -1;
    fclose(file);
    return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

Sample Take(int frames) {
    return Sample{frames, testbackend::LiveGdiObjectCount(), HeapBytes(), RssBytes()};
}

class SoakTest : public SaverTest {};

TEST_F(SoakTest, AnHourOfFramesKeepsObjectsAndMemoryFlat) {
    testbackend::SetScreenSize(160, 120);            // a small screen: the pixels are not the point
    testclock::SetLocalTime(2005, 1, 7, 23, 30, 0);  // the date turns on the way
    HWND window = CreateSaverWindow(false);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);

    std::vector<Sample> samples;
    int frames = 0;
    MSG message;
    while (frames < kFrames && GetMessageA(&message, nullptr, 0, 0)) {
        DispatchMessageA(&message);
        if (message.message != WM_PAINT) continue;
        ++frames;
        // The record of calls is the test's, not the program's: kept short.
        testbackend::ClearCalls();
        if (frames % kFramesPerSample == 0) samples.push_back(Take(frames));
    }
    ASSERT_EQ(frames, kFrames);
    EXPECT_GE(testbackend::NowMs(), 3600u * 1000u - 1000u) << "an hour on the virtual clock";
    EXPECT_GT(CountPixels(static_cast<uint32_t>(Value(window)), 0x00FF0000), 100);

    const Sample& first = samples.front();
    for (const Sample& s : samples) {
        SCOPED_TRACE(testing::Message() << "after " << s.frames << " frames");
        EXPECT_EQ(s.objects, first.objects);
        EXPECT_LE(s.heapBytes - first.heapBytes, kHeapSlackBytes);
#ifndef REDCLOCK_ASAN
        EXPECT_LE(s.rssBytes - first.rssBytes, kRssSlackBytes);
#endif
    }
    const Sample& last = samples.back();
    printf("soak: %d frames, %d GDI objects; heap %ld -> %ld bytes; RSS %ld -> %ld KiB\n",
           last.frames, last.objects, first.heapBytes, last.heapBytes, first.rssBytes / 1024,
           last.rssBytes / 1024);
    PostMessageA(window, WM_DESTROY, 0, 0);
    while (GetMessageA(&message, nullptr, 0, 0)) DispatchMessageA(&message);
}

}  // namespace
