// The frames the saver sends, on a real X server: with the wall clock frozen
// (libfaketime; the monotonic clock runs, so the timer ticks), the frame after
// k ticks is face-render's TICKS k, and the screen must equal one of those
// pictures exactly, at first and again after another window covered part of
// the saver and went away (the part comes back from an expose alone).
#include "x11_session.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const int kWidth = 320, kHeight = 240;
const char kDate[] = "2005-01-07";
const char kTime[] = "10:08:30";
const int kMaxTicks = 150;  // 15 s of frames: far more than a test runs

// A 24-bit BMP as face-render writes it (bottom row first, rows padded to four
// bytes) as 0x00RRGGBB, top row first.
bool ReadBmp(const std::string& path, std::vector<uint32_t>* pixels) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(file);
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
               (static_cast<uint32_t>(bytes[at + 2]) << 16) |
               (static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    uint32_t offset = u32(10);
    int32_t width = static_cast<int32_t>(u32(18)), height = static_cast<int32_t>(u32(22));
    if (width != kWidth || (height != kHeight && height != -kHeight)) return false;
    size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    if (bytes.size() < offset + rowBytes * kHeight) return false;
    pixels->assign(static_cast<size_t>(kWidth) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        int fileRow = height > 0 ? kHeight - 1 - y : y;
        const unsigned char* row = bytes.data() + offset + rowBytes * fileRow;
        for (int x = 0; x < kWidth; ++x)
            (*pixels)[static_cast<size_t>(y) * kWidth + x] =
                (uint32_t{row[x * 3 + 2]} << 16) | (uint32_t{row[x * 3 + 1]} << 8) | row[x * 3];
    }
    return true;
}

struct References {
    std::vector<std::vector<uint32_t>> frames;  // index: ticks
};

bool RenderReferences(References* refs) {
    refs->frames.resize(kMaxTicks + 1);
    std::string path = BuildPath("x11-frame-reference.bmp");
    for (int k = 0; k <= kMaxTicks; ++k) {
        std::string command = std::string(FACE_RENDER_PATH) + " " + std::to_string(kWidth) + " " +
                              std::to_string(kHeight) + " " + kDate + " " + kTime + " " +
                              std::to_string(k) + " " + path;
        if (system(command.c_str()) != 0 || !ReadBmp(path, &refs->frames[k])) return false;
    }
    unlink(path.c_str());
    return true;
}

// The tick count whose picture the screen shows exactly; -1 if none.
int MatchingTicks(const Picture& picture, const References& refs) {
    if (picture.width != kWidth || picture.height != kHeight) return -1;
    for (int k = 0; k <= kMaxTicks; ++k)
        if (picture.pixels == refs.frames[k]) return k;
    return -1;
}

bool ShowsAFrame(const Picture& picture, const void* context) {
    return MatchingTicks(picture, *static_cast<const References*>(context)) >= 0;
}

// A window of the test's own over part of the screen, shown for a moment.
void CoverAndUncover(const XServer& server, int x, int y, int width, int height) {
    Display* display = server.display;
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    Window cover =
        XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    SleepMs(300);
    XDestroyWindow(display, cover);
    XSync(display, False);
}

TEST(FrozenClock, ScreenEqualsFaceRenderAlsoAfterACover) {
    References refs;
    ASSERT_TRUE(RenderReferences(&refs)) << "face-render at " << FACE_RENDER_PATH;
    XServer server;
    ASSERT_TRUE(StartServer(&server, kWidth, kHeight));
    // The wall clock frozen, the monotonic one left running for the timer.
    setenv("DONT_FAKE_MONOTONIC", "1", 1);
    setenv("TZ", "UTC", 1);
    Program saver = StartProgram(server, FAKETIME_PATH,
                                 {"-f", std::string(kDate) + " " + kTime, REDCLOCK_PATH, "/s"});
    unsetenv("DONT_FAKE_MONOTONIC");
    Picture picture;
    ASSERT_TRUE(WaitForPicture(server, ShowsAFrame, &refs, 10000, &picture))
        << "the screen never equalled a face-render picture";
    int first = MatchingTicks(picture, refs);
    CoverAndUncover(server, 40, 30, 150, 100);
    ASSERT_TRUE(WaitForPicture(server, ShowsAFrame, &refs, 5000, &picture))
        << "after the cover went, the screen never equalled a face-render picture";
    EXPECT_GE(MatchingTicks(picture, refs), first);
    int code = 0;
    EXPECT_TRUE(StillRunning(&saver, &code));
    // A key ends the run (faketime hands on the saver's exit code).
    EXPECT_EQ(0, RunTool(server, {"xdotool", "key", "a"}));
    EXPECT_EQ(0, WaitExit(&saver, 5000));
    StopServer(&server);
}

}  // namespace
