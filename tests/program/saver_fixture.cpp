/*
 * Brings the program's globals, the test backend and the test clock to one known start before a
 * test, and gives the tests ways to make the saver's windows, search the call record and read
 * pixels. The globals outlive a test, so SetUp and TearDown work as a pair around them. For
 * pictures, ReadBitmap copies what a bitmap holds, FreshFrame draws the same moment anew, and
 * CountDifferences sets the two against each other.
 */
#include "saver_fixture.h"

#include "../dib_pixels.h"
#include "face.h"
#include "frame_fraction.h"

#include <string.h>

// The header's extern declaration, seen first, gives this array external linkage; a const at
// namespace scope is otherwise private to its file.
const char kTitleBytes[] = "\x83\x7e\x83\x5d\x83\x8c\x83\x4a\x83\x93\x83\x65";

void SaverTest::SetUp() {
    testbackend::Reset();
    testclock::SetLocalTime(2005, 1, 7, 10, 8, 30);
    g_tenthTicks = 0.0;
    g_lastSecond = 0;
    g_screenWidth = g_screenHeight = 0;
    g_clientWidth = g_clientHeight = 0;
    // The handles are dropped here, not freed, so a test that calls SetUp again must release its
    // back buffer first.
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

// The program's own class and window functions, so the tests run what
// WinMain runs.
HWND SaverTest::CreateSaverWindow(bool preview, uint32_t parent) {
    // EXPECT, because the ASSERT macros return no value and cannot stand in a function that
    // returns one.
    EXPECT_TRUE(RegisterSaverClass(nullptr));
    return preview ? CreatePreviewWindow(nullptr, parent) : CreateFullScreenWindow(nullptr);
}

uint32_t SaverTest::AddParent(int left, int top, int right, int bottom) {
    RECT window = {left, top, right, bottom};
    RECT client = {0, 0, right - left, bottom - top};
    return testbackend::AddForeignWindow(window, client);
}

// "flag set: its wShowWindow" becomes flag_set_its_wShowWindow: the colon and the space give one
// underscore. Separators at the start add nothing, and one at the end is popped.
std::string CaseName(const char* comment) {
    std::string name;
    for (const char* p = comment; *p; ++p) {
        bool word =
            (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
        if (word)
            name.push_back(*p);
        else if (!name.empty() && name.back() != '_')
            name.push_back('_');
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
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

std::vector<testbackend::CallRecord> Named(const char* name) {
    return testbackend::CallsNamed(name);
}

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

std::vector<uint32_t> ReadBitmap(HBITMAP bitmap, int width, int height) {
    HDC screen = GetDC(nullptr);
    std::vector<uint32_t> pixels = DibPixels(screen, bitmap, width, height);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// The frame for the time the program just sampled and its tick count, drawn
// into a bitmap with no history.
std::vector<uint32_t> FreshFrame(int width, int height) {
    LocalTime time;
    EXPECT_TRUE(SampleLocalTime(&time));
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    FrameObjects objects = BeginFrameObjects(dc, width, height);
    // The dial is laid out for the program's client size, so width and height must equal it for
    // the pictures to be comparable.
    DrawClockFace(DeviceSurface(dc), time, TenthsToFraction(g_tenthTicks), g_clientWidth,
                  g_clientHeight);
    EndFrameObjects(dc, objects);
    // GDI does not delete a bitmap that is selected into a DC, so the old one goes back first.
    SelectObject(dc, previous);
    DeleteDC(dc);
    std::vector<uint32_t> pixels = ReadBitmap(bitmap, width, height);
    DeleteObject(bitmap);
    return pixels;
}

int CountDifferences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // -1 rather than 0, so that a check for no differences fails on unequal sizes.
    if (a.size() != b.size()) return -1;
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
    return count;
}
