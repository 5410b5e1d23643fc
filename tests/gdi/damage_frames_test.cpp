// Damage tracking in the frames where a fault hides: fills at a frame's
// start that repeat the previous frame's, a hand that leaves them, copies to
// the window that are clipped, and exposes across the edges of a copy. Each
// frame is drawn into the long-lived tracked bitmap and, as the reference,
// into a bitmap made afresh for it, which has no previous frame to repeat;
// the window must show what copying every pixel of each copied rectangle of
// the reference would have left, and the tracked bitmap, read at the end,
// the last reference. Two windows sent two bitmaps in turn must each show
// the bitmap it was last sent.
#include "../dib_pixels.h"
#include "board.h"
#include "test/test_backend.h"

#include <vector>

namespace {

const int kW = 48, kH = 40;
constexpr uint32_t kWhite = 0xFFFFFF, kGrey = 0x808080, kHand = 0xFF0000;

// Draws frame `f` of a scene into `dc`, whose bitmap is kW x kH with the
// board's red pen selected; every frame starts with a whole black fill.
using DrawFrame = void (*)(HDC dc, int f);

void Bar(HDC dc, int stockBrush, int x, int y, int w, int h) {
    HGDIOBJ old = SelectObject(dc, GetStockObject(stockBrush));
    PatBlt(dc, x, y, w, h, PATCOPY);
    SelectObject(dc, old);
}

void Hand(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// A white bar of rows 10 to 13, then a hand from (30, 30) that ends on the
// bar's last row, then leaves the bar, then comes back across all of it.
void BarThenHand(HDC dc, int f) {
    static const POINT kTips[] = {{30, 12}, {44, 36}, {30, 12}, {29, 5}, {12, 30}, {30, 12}};
    PatBlt(dc, 0, 0, kW, kH, BLACKNESS);
    Bar(dc, WHITE_BRUSH, 5, 10, 40, 4);
    Hand(dc, 30, 30, kTips[f % 6].x, kTips[f % 6].y);
}

// A white bar that repeats, then a grey bar over its last rows whose width
// changes every frame, so the repetition ends inside the white bar's rows,
// and a hand across both that moves.
void SecondFillOnARepeatedOne(HDC dc, int f) {
    PatBlt(dc, 0, 0, kW, kH, BLACKNESS);
    Bar(dc, WHITE_BRUSH, 5, 10, 30, 4);
    Bar(dc, GRAY_BRUSH, 20 + f % 3, 12, 8 + (f * 5) % 11, 5);
    Hand(dc, 24, 30, 18 + (f * 7) % 13, 8);
}

// A second white bar that starts two columns right of the repeated one on
// its last row in even frames, and touches it in odd ones: then its first
// row is a span of the bar's value touching the bar's last, which it must
// not join (that one is elided, the twin of the previous frame's, which did
// not touch). Its width changes every frame; a hand over both moves.
void FillTouchingARepeatedOne(HDC dc, int f) {
    PatBlt(dc, 0, 0, kW, kH, BLACKNESS);
    Bar(dc, WHITE_BRUSH, 5, 10, 20, 4);
    Bar(dc, WHITE_BRUSH, f % 2 ? 25 : 27, 13, 4 + (f * 3) % 15, 3);
    Hand(dc, 27, 30, 20 + (f * 5) % 9, 11);
}

// The same dial, bar and hand every frame: nothing changes after the first.
void StillFrame(HDC dc, int) {
    PatBlt(dc, 0, 0, kW, kH, BLACKNESS);
    HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, 1, 1, 47, 39);
    SelectObject(dc, old);
    Bar(dc, WHITE_BRUSH, 8, 26, 30, 3);
    Hand(dc, 24, 20, 40, 6);
}

// A dial, and a hand that moves a little every frame.
void MovingHand(HDC dc, int f) {
    PatBlt(dc, 0, 0, kW, kH, BLACKNESS);
    HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, 1, 1, 47, 39);
    SelectObject(dc, old);
    Hand(dc, 24, 20, 6 + (f * 9) % 36, 4 + (f * 5) % 30);
}

// What happens to the window after a frame is drawn: exposes, then copies
// of the tracked bitmap, each with its clip (an empty clip: no copy).
struct WindowStep {
    RECT lost[2];
    RECT copies[2];
};

constexpr RECT kNone = {0, 0, 0, 0};
constexpr RECT kAll = {0, 0, kW, kH};

struct Scene {
    const char* what;
    DrawFrame draw;
    std::vector<WindowStep> steps;  // one a frame
};

std::vector<WindowStep> WholeCopies(int frames) {
    return std::vector<WindowStep>(static_cast<size_t>(frames),
                                   WindowStep{{kNone, kNone}, {kAll, kNone}});
}

// clang-format off
const Scene kScenes[] = {
    // Partial fills repeated at the frame's start, the hand after them.
    {"a hand leaves the last row of a repeated bar", BarThenHand, WholeCopies(12)},
    {"a second fill over a repeated one", SecondFillOnARepeatedOne, WholeCopies(14)},
    {"a fill touching a repeated one on its last row", FillTouchingARepeatedOne, WholeCopies(16)},
    // The window's first copy is clipped (its lines are still only noted),
    // then the whole unchanged bitmap is copied: everything must arrive.
    {"a clipped first copy, then a whole one", StillFrame,
     {{{kNone, kNone}, {RECT{10, 8, 30, 20}, kAll}},
      {{kNone, kNone}, {kAll, kNone}},
      {{kNone, kNone}, {RECT{0, 0, 20, 40}, kAll}}}},
    {"a clipped first copy, then a whole one of the next frame", MovingHand,
     {{{kNone, kNone}, {RECT{5, 5, 40, 12}, kNone}},
      {{kNone, kNone}, {kAll, kNone}},
      {{kNone, kNone}, {kAll, kNone}}}},
    // Exposes that cross the edges of what the next copy covers: inside
    // they arrive with it, outside they stay lost until a copy covers them.
    {"exposes across the edges of a clipped copy", MovingHand,
     {{{kNone, kNone}, {kAll, kNone}},
      {{RECT{2, 2, 20, 20}, kNone}, {RECT{10, 10, 30, 30}, kNone}},
      {{kNone, kNone}, {RECT{0, 0, 15, 40}, kNone}},
      {{RECT{30, 0, 48, 40}, RECT{0, 30, 48, 40}}, {RECT{25, 5, 40, 35}, kNone}},
      {{kNone, kNone}, {kAll, kNone}},
      {{RECT{0, 0, 48, 1}, kNone}, {RECT{0, 0, 48, 20}, RECT{0, 20, 48, 40}}},
      {{RECT{40, 30, 48, 40}, kNone}, {kAll, kNone}}}},
    {"an expose across a still frame's edge", StillFrame,
     {{{kNone, kNone}, {kAll, kNone}},
      {{RECT{20, 15, 48, 40}, kNone}, {RECT{0, 0, 30, 30}, kNone}},
      {{kNone, kNone}, {kAll, kNone}},
      {{kNone, kNone}, {kAll, kNone}}}},
};
// clang-format on

std::vector<uint32_t> Read(HDC dc, HBITMAP bitmap) { return DibPixels(dc, bitmap, kW, kH); }

// The frame drawn into a bitmap made for it.
std::vector<uint32_t> Reference(DrawFrame draw, int f) {
    Board fresh = MakeBoard(kW, kH);
    draw(fresh.dc, f);
    std::vector<uint32_t> pixels = Read(fresh.dc, fresh.bitmap);
    FreeBoard(fresh);
    return pixels;
}

// The rows of `pixels` where they differ from `expected`, with '*' at each
// differing pixel, for the failure message.
std::string Differences(const std::vector<uint32_t>& expected,
                        const std::vector<uint32_t>& pixels) {
    std::string out;
    for (int y = 0; y < kH; ++y) {
        std::string row;
        bool differs = false;
        for (int x = 0; x < kW; ++x) {
            size_t i = static_cast<size_t>(y) * kW + x;
            differs |= expected[i] != pixels[i];
            row += expected[i] != pixels[i] ? '*' : Symbol(pixels[i]);
        }
        if (differs) out += "row " + std::to_string(y) + ": " + row + "\n";
    }
    return out;
}

TEST(DamageFrames, WindowShowsEachCopyOfTheFrame) {
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.what);
        testbackend::Reset();
        testbackend::SetExposeLosesPixels(true);
        uint32_t id = backend::CreateNativeWindow(backend::kFullScreen, 0, 0, 0, kW, kH);
        Board tracked = MakeBoard(kW, kH);
        std::vector<uint32_t> window(static_cast<size_t>(kW) * kH, 0), reference;
        for (size_t f = 0; f < scene.steps.size(); ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            const WindowStep& step = scene.steps[f];
            scene.draw(tracked.dc, static_cast<int>(f));
            reference = Reference(scene.draw, static_cast<int>(f));
            for (const RECT& lost : step.lost) {
                if (lost.left >= lost.right) continue;
                testbackend::LoseWindowPixels(id, lost);
                for (int y = lost.top; y < lost.bottom; ++y)
                    for (int x = lost.left; x < lost.right; ++x)
                        window[static_cast<size_t>(y) * kW + x] = testbackend::kLostPixel;
            }
            for (const RECT& clip : step.copies) {
                if (clip.left >= clip.right) continue;
                HDC wdc = layer::CreateWindowDC(id, kW, kH, &clip);
                BitBlt(wdc, 0, 0, kW, kH, tracked.dc, 0, 0, SRCCOPY);
                layer::ReleaseWindowDC(wdc);
                for (int y = clip.top; y < clip.bottom; ++y)
                    for (int x = clip.left; x < clip.right; ++x)
                        window[static_cast<size_t>(y) * kW + x] =
                            reference[static_cast<size_t>(y) * kW + x];
                int w = 0, h = 0;
                std::vector<uint32_t> shown;
                ASSERT_TRUE(testbackend::WindowPixels(id, &w, &h, &shown));
                ASSERT_EQ(window, shown) << Differences(window, shown);
            }
        }
        std::vector<uint32_t> back = Read(tracked.dc, tracked.bitmap);
        EXPECT_EQ(reference, back) << Differences(reference, back);
        FreeBoard(tracked);
    }
}

// The repeated bar's last row, as the window shows it, for the frames of
// BarThenHand: the hand ends there (red at column 30), then leaves it (all
// white), then crosses the whole bar. An old hand's pixel left on the bar
// is a '#' where the picture has an 'o'.
TEST(DamageFrames, RepeatedBarShowsAgainWhereTheHandLeftIt) {
    testbackend::Reset();
    uint32_t id = backend::CreateNativeWindow(backend::kFullScreen, 0, 0, 0, kW, kH);
    Board tracked = MakeBoard(kW, kH);
    // clang-format off
    const std::string kRow13[] = {
        ".....ooooooooooooooooooooooooo#oooooooooooooo...",  // hand to (30, 12): ends on row 13
        ".....oooooooooooooooooooooooooooooooooooooooo...",  // hand down and right, off the bar
        ".....ooooooooooooooooooooooooo#oooooooooooooo...",  // back
        ".....oooooooooooooooooooooooo#ooooooooooooooo...",  // up across the bar: row 13 at 29
        ".....oooooooooooooooooooooooooooooooooooooooo...",  // left, under the bar
    };
    // clang-format on
    for (int f = 0; f < 5; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        BarThenHand(tracked.dc, f);
        HDC wdc = layer::CreateWindowDC(id, kW, kH, nullptr);
        BitBlt(wdc, 0, 0, kW, kH, tracked.dc, 0, 0, SRCCOPY);
        layer::ReleaseWindowDC(wdc);
        std::string row;
        for (int x = 0; x < kW; ++x) row += Symbol(testbackend::PixelAt(id, x, 13));
        EXPECT_EQ(kRow13[f], row);
    }
    FreeBoard(tracked);
}

}  // namespace

namespace {

// Two windows and two bitmaps, each window sent the whole of either bitmap
// in turn: a window remembers only what it was sent itself, so after the
// other window took a bitmap, or the window took the other bitmap, it must
// still show what it was last sent.
TEST(DamageFrames, EachWindowShowsTheBitmapItWasLastSent) {
    testbackend::Reset();
    testbackend::SetExposeLosesPixels(true);
    const uint32_t windows[2] = {
        backend::CreateNativeWindow(backend::kFullScreen, 0, 0, 0, kW, kH),
        backend::CreateNativeWindow(backend::kFullScreen, 0, 0, 0, kW, kH)};
    const DrawFrame draws[2] = {MovingHand, BarThenHand};
    Board bitmaps[2] = {MakeBoard(kW, kH), MakeBoard(kW, kH)};
    // Copies of a frame, as (window, bitmap, whether only the left half):
    // both windows the same bitmap, one window both bitmaps in turn, the
    // windows trading bitmaps, a part of the bitmap a window left.
    struct Copy {
        int window, bitmap;
        bool half = false;
    };
    const std::vector<std::vector<Copy>> kFrames = {
        {{0, 0}, {1, 0}},          // both windows take the first bitmap
        {{0, 0}, {1, 0}},          // ...again, a frame on
        {{0, 0}, {0, 1}, {1, 0}},  // the first window takes both in turn
        {{1, 0}, {0, 0}},          // back to the first bitmap
        {{0, 1}, {1, 0}},          // the windows trade...
        {{0, 0}, {1, 1}},          // ...and trade back
        {{1, 1}},                  // the second window alone
        {{0, 0}, {1, 1}},
        {{1, 0}, {1, 1}, {0, 0}},
        {{0, 0}, {1, 1}},
        {{0, 0}},                // the first window leaves the first bitmap...
        {{0, 1}},                // ...for the second, whose hand moves on
        {{1, 0, true}, {0, 1}},  // half the first bitmap to the other window
        {{1, 0, true}, {0, 1}},
        {{1, 0}, {0, 1}},
    };
    std::vector<uint32_t> shownBy[2] = {std::vector<uint32_t>(static_cast<size_t>(kW) * kH, 0),
                                        std::vector<uint32_t>(static_cast<size_t>(kW) * kH, 0)};
    for (size_t f = 0; f < kFrames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        std::vector<uint32_t> references[2];
        for (int b = 0; b < 2; ++b) {
            draws[b](bitmaps[b].dc, static_cast<int>(f));
            references[b] = Reference(draws[b], static_cast<int>(f));
        }
        for (const Copy& copy : kFrames[f]) {
            SCOPED_TRACE("window " + std::to_string(copy.window) + ", bitmap " +
                         std::to_string(copy.bitmap));
            const RECT clip = {0, 0, copy.half ? kW / 2 : kW, kH};
            HDC wdc = layer::CreateWindowDC(windows[copy.window], kW, kH, &clip);
            BitBlt(wdc, 0, 0, kW, kH, bitmaps[copy.bitmap].dc, 0, 0, SRCCOPY);
            layer::ReleaseWindowDC(wdc);
            std::vector<uint32_t>& expected = shownBy[copy.window];
            for (int y = clip.top; y < clip.bottom; ++y)
                for (int x = clip.left; x < clip.right; ++x)
                    expected[static_cast<size_t>(y) * kW + x] =
                        references[copy.bitmap][static_cast<size_t>(y) * kW + x];
            int w = 0, h = 0;
            std::vector<uint32_t> shown;
            ASSERT_TRUE(testbackend::WindowPixels(windows[copy.window], &w, &h, &shown));
            ASSERT_EQ(expected, shown) << Differences(expected, shown);
        }
    }
    for (const Board& b : bitmaps) FreeBoard(b);
}

}  // namespace
