// The null backend: the layer with no display, for the tools (face-render
// draws into a memory DC and reads it back) and anything else that runs
// headless. Windows and their pixels live in memory (null_window.h); the
// clock is the system's monotonic one, a wait sleeps, and no input ever
// comes, so a message loop that waits with no timer set is told that no wait
// can end. A message box writes its caption and text to stderr and answers
// IDOK.
#include "backend.h"
#include "null/null_window.h"

#include <errno.h>
#include <stdio.h>
#include <time.h>

namespace backend {

bool Open() { return true; }

void ScreenSize(int* width, int* height) { nullwin::ScreenSize(width, height); }

bool ForeignWindowGeometry(uint32_t id, RECT* windowRect, RECT* clientRect) {
    return nullwin::ForeignGeometry(id, windowRect, clientRect);
}

bool ForeignClientSize(uint32_t id, int* width, int* height) {
    return nullwin::ForeignClientSize(id, width, height);
}

uint32_t CreateNativeWindow(WindowKind kind, uint32_t parent, int x, int y, int width, int height) {
    return nullwin::Create(kind, parent, x, y, width, height);
}

void ShowNativeWindow(uint32_t id, bool visible) { nullwin::Show(id, visible); }

void DestroyNativeWindow(uint32_t id) { nullwin::Destroy(id); }

void PresentPixels(uint32_t id, int dstX, int dstY, int width, int height,
                   const pixels::TileStore& source, int sourceX, int sourceY,
                   const present::Hint* hint) {
    nullwin::Present(id, dstX, dstY, width, height, source, sourceX, sourceY, hint);
}

bool CursorPos(POINT* point) {
    *point = nullwin::Cursor();
    return true;
}

void SetCursorVisible(bool visible) { nullwin::SetCursorShown(visible); }

uint64_t NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

bool WaitEvents(int64_t timeoutMs) {
    if (timeoutMs < 0) return false;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    ts.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    return true;
}

int MessageBox(uint32_t, const char* text, const char* caption, unsigned) {
    fprintf(stderr, "%s: %s\n", caption, text);
    return IDOK;
}

}  // namespace backend
