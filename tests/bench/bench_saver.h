// The saver as the benchmark and the profile run it: its window made on the
// null backend at a screen size, and one frame as the saver's loop runs it
// (a timer tick, then the paint that follows).
#pragma once

#include <string.h>

#include "frame.h"
#include "null/null_window.h"
#include "saver.h"

// A fresh store and program state each time, so that runs at several sizes
// in one process start alike.
inline HWND CreateBenchSaver(int width, int height) {
    nullwin::Reset();
    nullwin::SetScreenSize(width, height);
    g_tenthTicks = 0.0;
    g_lastSecond = 0;
    g_cleanupDone = false;
    g_isPreview = 0;
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = SaverWndProc;
    windowClass.lpszClassName = "scr";
    RegisterClassA(&windowClass);  // fails harmlessly once the class exists
    HWND window = CreateWindowExA(0, "scr", "", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                  nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return window;
}

inline void BenchFrame(HWND window) {
    SaverWndProc(window, WM_TIMER, 1, 0);
    PaintFrame(window);
}
