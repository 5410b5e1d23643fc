#include "saver_fixture.h"

#include <string.h>

const char kTitleBytes[] = "\x83\x7e\x83\x5d\x83\x8c\x83\x4a\x83\x93\x83\x65";

void SaverTest::SetUp() {
    testbackend::Reset();
    testclock::SetLocalTime(2005, 1, 7, 10, 8, 30);
    g_tenthTicks = 0.0;
    g_lastSecond = 0;
    g_screenWidth = g_screenHeight = 0;
    g_clientWidth = g_clientHeight = 0;
    g_backDC = nullptr;
    g_backBitmap = nullptr;
    g_startCursor = POINT{0, 0};
    g_isPreview = 0;
    g_cleanupDone = false;
    if (g_arguments.entries) FreeArgumentList(&g_arguments);
}

void SaverTest::TearDown() {
    // A test that ended mid-run leaves its back buffer; free it so that the
    // next test's object counts start clean.
    if (g_backDC) ReleaseBackBuffer();
    if (g_arguments.entries) FreeArgumentList(&g_arguments);
    testclock::UseRealTime();
}

HWND SaverTest::CreateSaverWindow(bool preview, uint32_t parent) {
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = SaverWndProc;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = "scr";
    EXPECT_NE(RegisterClassA(&windowClass), 0);
    g_isPreview = preview ? 1 : 0;
    if (!preview) {
        return CreateWindowExA(0, "scr", kTitleBytes, WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                               GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr, nullptr);
    }
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(ToWindow(parent), &rect);
    return CreateWindowExA(0, "scr", kTitleBytes, WS_CHILD, 0, 0, rect.right - rect.left,
                           rect.bottom - rect.top, ToWindow(parent), nullptr, nullptr, nullptr);
}

uint32_t SaverTest::AddParent(int left, int top, int right, int bottom) {
    RECT window = {left, top, right, bottom};
    RECT client = {0, 0, right - left, bottom - top};
    return testbackend::AddForeignWindow(window, client);
}

std::vector<std::string> NamesWithout(const std::vector<std::string>& skip) {
    std::vector<std::string> names;
    for (const testbackend::CallRecord& call : testbackend::Calls()) {
        bool skipped = false;
        for (const std::string& s : skip) skipped = skipped || call.name == s;
        if (!skipped) names.push_back(call.name);
    }
    return names;
}

std::vector<testbackend::CallRecord> Named(const char* name) { return testbackend::CallsNamed(name); }

int64_t Value(HGDIOBJ object) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(object)); }
int64_t Value(HWND window) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(window)); }
HWND ToWindow(uint32_t id) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(id)); }

int CountPixels(uint32_t window, uint32_t color) {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    if (!testbackend::WindowPixels(window, &width, &height, &pixels)) return 0;
    int count = 0;
    for (uint32_t p : pixels) count += (p == color);
    return count;
}
