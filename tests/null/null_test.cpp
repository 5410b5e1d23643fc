// The null backend under the layer: what a tool can count on with no
// display. Windows keep the pixels the layer presents, a timer falls due on
// the system's monotonic clock, a wait with nothing to wait for ends the
// program rather than hang, and a message box goes to stderr. The store's
// copy of what a window shows (present.h) follows the pixels it is sent.
#include "null/null_window.h"
#include "present/present.h"
#include "win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND MakePopup(int width, int height) {
    static ATOM atom = 0;
    if (!atom) {
        WNDCLASSA c = {};
        c.lpfnWndProc = PlainProc;
        c.lpszClassName = "null";
        atom = RegisterClassA(&c);
    }
    return CreateWindowExA(0, "null", "", WS_POPUP | WS_VISIBLE, 3, 4, width, height, nullptr,
                           nullptr, nullptr, nullptr);
}

TEST(NullBackend, ScreenIsTheStoresDefault) {
    EXPECT_EQ(1024, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(768, GetSystemMetrics(SM_CYSCREEN));
}

// A blit to a window's DC reaches that window's pixel store, clipped to its
// client area.
TEST(NullBackend, WindowKeepsWhatWasDrawn) {
    HWND hwnd = MakePopup(8, 6);
    ASSERT_NE(nullptr, hwnd);
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(PatBlt(dc, 2, 1, 20, 2, PATCOPY));
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    const nullwin::Window* w =
        nullwin::Find(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)));
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(8, w->pixelWidth);
    EXPECT_EQ(0x000000u, w->pixels[1 * 8 + 1]) << "left of the fill";
    EXPECT_EQ(0xFFFFFFu, w->pixels[1 * 8 + 2]) << "first pixel of the fill";
    EXPECT_EQ(0xFFFFFFu, w->pixels[2 * 8 + 7]) << "the fill clipped at the right edge";
    EXPECT_EQ(0x000000u, w->pixels[3 * 8 + 2]) << "below the fill";
    DestroyWindow(hwnd);
}

// Each kind of native window is made as asked and keeps its kind; a child
// needs a parent and the top-level kinds take none, as on a display.
TEST(NullBackend, NativeWindowKinds) {
    HWND popup = MakePopup(8, 6);
    ASSERT_NE(nullptr, popup);
    const uint32_t parent = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(popup));
    struct Row {
        const char* what;
        backend::WindowKind kind;
        uint32_t parent;
        bool made;
    } rows[] = {
        {"full screen at the top level", backend::kFullScreen, 0, true},
        {"a dialog at the top level", backend::kDialog, 0, true},
        {"a child of the popup", backend::kChild, parent, true},
        {"a child with no parent", backend::kChild, 0, false},
        {"full screen inside a parent", backend::kFullScreen, parent, false},
        {"a dialog inside a parent", backend::kDialog, parent, false},
    };
    for (const Row& row : rows) {
        uint32_t id = backend::CreateNativeWindow(row.kind, row.parent, 1, 2, 5, 4);
        EXPECT_EQ(row.made, id != 0) << row.what;
        if (!id) continue;
        const nullwin::Window* w = nullwin::Find(id);
        ASSERT_NE(nullptr, w) << row.what;
        EXPECT_EQ(row.kind, w->kind) << row.what;
        EXPECT_EQ(row.parent, w->parent) << row.what;
        backend::DestroyNativeWindow(id);
    }
    DestroyWindow(popup);
}

// The timer's message comes only once its period has passed on the real
// monotonic clock (the message's time is that clock's milliseconds).
TEST(NullBackend, TimerFallsDueOnTheRealClock) {
    HWND hwnd = MakePopup(4, 4);
    ASSERT_NE(0u, SetTimer(hwnd, 7, 30, nullptr));
    MSG first = {};
    do {
        ASSERT_EQ(1, GetMessageA(&first, nullptr, 0, 0));
        DispatchMessageA(&first);  // the paint must be validated to let the timer through
    } while (first.message != WM_TIMER);
    DWORD start = first.time;
    MSG next = {};
    do {
        ASSERT_EQ(1, GetMessageA(&next, nullptr, 0, 0));
        DispatchMessageA(&next);
    } while (next.message != WM_TIMER);
    EXPECT_EQ(7u, next.wParam);
    EXPECT_GE(next.time - start, 30u) << "one period later at the least";
    DestroyWindow(hwnd);
}

// No display means no input can come: a loop waiting with no timer set would
// never wake, and the layer says so and aborts.
TEST(NullBackendDeathTest, WaitWithNothingToWaitForEnds) {
    MSG msg;
    EXPECT_DEATH(GetMessageA(&msg, nullptr, 0, 0), "would wait forever");
}

TEST(NullBackend, MessageBoxWritesToStderrAndAnswersOk) {
    testing::internal::CaptureStderr();
    int answer = MessageBoxA(nullptr, "no timer", "redclock", MB_OK);
    EXPECT_EQ("redclock: no timer\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(IDOK, answer);
}

// What a display does with an update's sends: `screen` (the copy's layout)
// shows them. Rectangles read the copy, or the source (same layout; null
// where no send may read it) with the copy's fill bits.
void CarryOut(const std::vector<present::Send>& sends, const present::Shown& shown,
              const std::vector<uint32_t>& copy, const uint32_t* source, uint32_t fillBits,
              std::vector<uint32_t>* screen) {
    const size_t stride = static_cast<size_t>(shown.stride);
    for (const present::Send& send : sends) {
        if (send.dots) {
            for (size_t i = send.dotBegin; i < send.dotEnd; ++i) {
                const present::Dot& dot = shown.dots[i];
                (*screen)[static_cast<size_t>(dot.y) * stride + dot.x] = send.pixel;
            }
            continue;
        }
        for (int y = send.rect.top; y < send.rect.bottom; ++y)
            for (int x = send.rect.left; x < send.rect.right; ++x) {
                size_t at = static_cast<size_t>(y) * stride + x;
                (*screen)[at] = send.fill         ? send.pixel
                                : send.fromSource ? source[at] | fillBits
                                                  : copy[at];
            }
    }
}

// The copy of what a window shows, fed one frame over a copy in a given
// state: whatever the sends read (the copy, the source or one colour), a
// screen that carried out the sends, starting from garbage where the window
// was lost, shows the frame; the copy is the frame once FinishUpdate ran;
// and a fresh copy shown a frame over its own colour is not written before
// the sends have gone, nor read by them. A frame's few changed pixels of few
// colours go as single pixels, a first frame's too.
struct CopyCase {
    const char* name;
    uint32_t fillBits;
    bool withHint;
    uint32_t background;  // the frame outside its spans
    bool shownBefore;     // a first frame went out before this one
    int colours;          // the lines' pixels take this many colours in turn
    bool expectFromSource;
    bool expectDots;
    bool expectDeferred;  // the copy is written only after the sends
};

TEST(NullBackend, CopyOfTheWindowFollowsEveryFrame) {
    const CopyCase cases[] = {
        // A window's first frame over black: its pixels found in the source, as points.
        {"first frame over black", 0, true, 0x000000, false, 1, false, true, true},
        // Five colours besides the black: the differing pieces go from the source.
        {"first frame over black, five colours", 0, true, 0x000000, false, 6, true, false, true},
        // Over white, the copy's black is not the frame's colour: the old way.
        {"first frame over white", 0, true, 0xFFFFFF, false, 1, false, false, false},
        // No hint: every pixel may differ.
        {"no hint", 0, false, 0x000000, false, 1, false, false, false},
        // Alpha bits are set in every pixel of a depth-32 copy.
        {"fill bits", 0xFF000000u, true, 0x000000, false, 1, false, false, false},
        // The second frame compares with what the first one wrote.
        {"second frame", 0, true, 0x000000, true, 1, false, true, false},
        // Four colours still go as single pixels...
        {"second frame, four colours", 0, true, 0x000000, true, 4, false, true, false},
        // ...five (black inside the line among them) as rectangles.
        {"second frame, five colours", 0, true, 0x000000, true, 5, false, false, false},
    };
    const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x000000, 0x00FFFF};
    const int w = 40, h = 24, stride = 44;
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> copy(static_cast<size_t>(stride) * h, 0);
        present::Shown shown;
        present::InitShown(&shown, copy.data(), w, h, stride, c.fillBits);
        std::vector<uint32_t> screen(copy.size(), 0x123456);
        std::vector<present::Send> sends;
        // Frames: a short line on row 3, then one on row 5 and a dot on row 20.
        std::vector<std::vector<present::Span>> frames = {
            {{3, 2, 30}},
            {{5, 1, 38}, {20, 7, 8}, {3, 2, 30}},
        };
        size_t first = c.shownBefore ? 0 : 1;
        for (size_t f = first; f < frames.size(); ++f) {
            std::vector<uint32_t> source(copy.size(), f == 0 ? 0 : c.background);
            for (const present::Span& span : frames[f])
                for (int x = span.x0 + 1; x < span.x1 - 1; ++x)
                    source[static_cast<size_t>(span.y) * stride + x] = kColours[x % c.colours];
            present::Hint hint = {frames[f].data(), static_cast<int>(frames[f].size()), true,
                                  f == 0 ? 0 : c.background};
            std::vector<uint32_t> before = copy;
            present::Update(&shown, RECT{0, 0, w, h}, source.data(), stride,
                            c.withHint ? &hint : nullptr, &sends);
            bool fromSource = false, dots = false;
            for (const present::Send& send : sends) {
                fromSource = fromSource || send.fromSource;
                dots = dots || send.dots;
            }
            CarryOut(sends, shown, copy, source.data(), c.fillBits, &screen);
            if (f == frames.size() - 1) {
                EXPECT_EQ(c.expectFromSource, fromSource);
                EXPECT_EQ(c.expectDots, dots);
                if (c.expectDeferred) {
                    EXPECT_EQ(before, copy) << "written before the sends";
                }
            }
            present::FinishUpdate(&shown, source.data(), stride);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    size_t at = static_cast<size_t>(y) * stride + x;
                    ASSERT_EQ(source[at] | c.fillBits, screen[at]) << "screen at " << x << "," << y;
                    ASSERT_EQ(source[at] | c.fillBits, copy[at]) << "copy at " << x << "," << y;
                }
        }
    }
}

// A frame that follows one the window shows, its hint naming what changed
// since: one-pixel spans (a moving hand) and longer ones (a line of text).
// Whatever goes out, points of each colour or rectangles of the copy, the
// screen that carried it out and the copy are the frame, fill bits
// included; a hand's few pixels go as points, pixels past what points are
// worth as rectangles, whether they come as single pixels or long pieces.
struct ChangeCase {
    const char* name;
    uint32_t fillBits;
    RECT box;          // what is presented (the rest keeps the first frame)
    int sourceStride;  // of the frame's pixels (the copy's is kWidth)
    int singles;       // one-pixel spans, row by row from the box's corner
    int longRows;      // rows of the box's bottom, each one span of its width
    bool expectDots;
};

TEST(NullBackend, ChangedPixelsGoAsPointsWhileFew) {
    constexpr int kWidth = 1000, kHeight = 40;
    const ChangeCase cases[] = {
        // A hand's pixels of two colours.
        {"a hand", 0, {0, 0, kWidth, kHeight}, kWidth, 2000, 0, true},
        // Alpha bits set in every pixel of a depth-32 copy, the points' too.
        {"fill bits", 0xFF000000u, {0, 0, kWidth, kHeight}, kWidth, 2000, 0, true},
        // A box inside the window, from a source with rows of its own.
        {"part of the window", 0, {5, 3, 905, 38}, 950, 2000, 0, true},
        // Too many single pixels for points.
        {"many single pixels", 0, {0, 0, kWidth, kHeight}, kWidth, 20000, 0, false},
        // A few single pixels, then long pieces past what points are worth.
        {"long pieces", 0, {0, 0, kWidth, kHeight}, kWidth, 100, 20, false},
        // A long piece among a hand's pixels: few enough in all.
        {"a line of text", 0, {0, 0, kWidth, kHeight}, kWidth, 2000, 1, true},
    };
    const uint32_t kColours[] = {0xFF0000, 0x000000};
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int boxWidth = c.box.right - c.box.left;
        std::vector<uint32_t> copy(static_cast<size_t>(kWidth) * kHeight, 0);
        present::Shown shown;
        present::InitShown(&shown, copy.data(), kWidth, kHeight, kWidth, c.fillBits);
        std::vector<present::Send> sends;
        // The first frame, dark grey everywhere, sent whole.
        std::vector<uint32_t> first(copy.size(), 0x202020);
        present::Update(&shown, RECT{0, 0, kWidth, kHeight}, first.data(), kWidth, nullptr, &sends);
        present::FinishUpdate(&shown, first.data(), kWidth);
        std::vector<uint32_t> screen = copy;
        // The frame: the first one's pixels, the spans' pixels changed.
        std::vector<uint32_t> source(static_cast<size_t>(c.sourceStride) * kHeight, 0x202020);
        std::vector<present::Span> spans;
        for (int i = 0; i < c.singles; ++i) {
            int y = c.box.top + i / boxWidth, x = c.box.left + i % boxWidth;
            spans.push_back({y, x, x + 1});
            source[static_cast<size_t>(y - c.box.top) * c.sourceStride + (x - c.box.left)] =
                kColours[i % 2];
        }
        for (int r = 0; r < c.longRows; ++r) {
            int y = c.box.bottom - 1 - r;
            spans.push_back({y, c.box.left, c.box.right});
            for (int x = 0; x < boxWidth; ++x)
                source[static_cast<size_t>(y - c.box.top) * c.sourceStride + x] = kColours[x % 2];
        }
        present::Hint hint = {spans.data(), static_cast<int>(spans.size()), false, 0};
        present::Update(&shown, c.box, source.data(), c.sourceStride, &hint, &sends);
        bool dots = false;
        for (const present::Send& send : sends) {
            ASSERT_FALSE(send.fill || send.fromSource);
            dots = dots || send.dots;
        }
        CarryOut(sends, shown, copy, nullptr, 0, &screen);
        EXPECT_EQ(c.expectDots, dots);
        present::FinishUpdate(&shown, source.data(), c.sourceStride);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                bool inBox =
                    y >= c.box.top && y < c.box.bottom && x >= c.box.left && x < c.box.right;
                uint32_t want =
                    (inBox ? source[static_cast<size_t>(y - c.box.top) * c.sourceStride +
                                    (x - c.box.left)]
                           : 0x202020u) |
                    c.fillBits;
                size_t at = static_cast<size_t>(y) * kWidth + x;
                ASSERT_EQ(want, screen[at]) << "screen at " << x << "," << y;
                ASSERT_EQ(want, copy[at]) << "copy at " << x << "," << y;
            }
    }
}

// A window's first frame over its black, its lines in the source: an
// outline's pixels, one in two along each row's piece, whose pieces' boxes
// would hold mostly black. They go as points, exactly the pixels that are
// not black, while there are at most 32,768 of them (a dial's at 7680 x
// 4320); past that, the pieces go from the source as rectangles. Either way
// the screen and the copy end up as the frame.
struct FirstDotsCase {
    const char* name;
    int rows;  // of the window's 1000 x 80, each a piece of 1000 pixels
    bool expectDots;
};

TEST(NullBackend, FirstFrameGoesAsPointsWhileItsPixelsAreFew) {
    constexpr int kWidth = 1000, kHeight = 80;
    const FirstDotsCase cases[] = {
        // 12,000 pixels: more than a later frame sends as points.
        {"a dial's outline", 24, true},
        // 32,000 pixels: still points.
        {"just under the limit", 64, true},
        // 40,000 pixels: rectangles.
        {"past the limit", 80, false},
    };
    for (const FirstDotsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> copy(static_cast<size_t>(kWidth) * kHeight, 0);
        present::Shown shown;
        present::InitShown(&shown, copy.data(), kWidth, kHeight, kWidth, 0);
        std::vector<uint32_t> source(copy.size(), 0), screen(copy.size(), 0);
        std::vector<present::Span> spans;
        int64_t lit = 0;
        for (int y = 0; y < c.rows; ++y) {
            spans.push_back({y, 0, kWidth});
            for (int x = y % 2; x < kWidth; x += 2, ++lit)
                source[static_cast<size_t>(y) * kWidth + x] = x % 4 < 2 ? 0xFF0000u : 0xFFFFFFu;
        }
        present::Hint hint = {spans.data(), static_cast<int>(spans.size()), true, 0};
        present::MarkShown(&shown);
        std::vector<present::Send> sends;
        present::Update(&shown, RECT{0, 0, kWidth, kHeight}, source.data(), kWidth, &hint, &sends);
        int64_t points = 0;
        bool rectangles = false;
        for (const present::Send& send : sends) {
            points += send.dots ? static_cast<int64_t>(send.dotEnd - send.dotBegin) : 0;
            rectangles = rectangles || send.fromSource;
        }
        EXPECT_EQ(c.expectDots, points > 0);
        EXPECT_EQ(!c.expectDots, rectangles);
        if (c.expectDots) {
            EXPECT_EQ(lit, points) << "the pixels that are not black, and only those";
        }
        EXPECT_TRUE(std::all_of(copy.begin(), copy.end(), [](uint32_t v) { return v == 0; }))
            << "written before the sends";
        CarryOut(sends, shown, copy, source.data(), 0, &screen);
        present::FinishUpdate(&shown, source.data(), kWidth);
        EXPECT_EQ(source, screen);
        EXPECT_EQ(source, copy);
    }
}

// A first frame whose lines are not in the source yet, given as the hint's
// values: over a fresh copy it is sent from the values (and the source only
// where it holds the pixels, kWrittenSpan), without asking for the lines to
// be written; over a copy that was shown something else the source is read,
// so the lines are asked for first. Either way the screen and the copy end
// up as the frame.
struct ValuedCase {
    const char* name;
    bool shownBefore;         // the copy got a frame before this one
    bool expectMaterialized;  // the backend asked for the lines
};

struct Materializer {
    std::vector<uint32_t>* source;
    std::vector<uint32_t> lines;  // the source with its lines written
    int calls = 0;
};

void MaterializeLines(void* context) {
    Materializer* m = static_cast<Materializer*>(context);
    ++m->calls;
    *m->source = m->lines;
}

TEST(NullBackend, FirstFrameGoesFromTheLinesNotYetWritten) {
    const ValuedCase cases[] = {
        // A window's first frame: from the values alone.
        {"fresh copy", false, false},
        // The copy holds an earlier frame: it is compared with the source.
        {"shown before", true, true},
    };
    const int w = 20, h = 10, stride = 20;
    // Row 2: red, then green over its middle (later spans lie over earlier
    // ones); row 4: text the source holds; row 6: a blue dot.
    const present::Span spans[] = {{2, 1, 15}, {2, 5, 9}, {4, 3, 12}, {6, 17, 18}};
    const uint32_t values[] = {0xFF0000, 0x00FF00, present::kWrittenSpan, 0x0000FF};
    for (const ValuedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> copy(static_cast<size_t>(stride) * h, 0);
        present::Shown shown;
        present::InitShown(&shown, copy.data(), w, h, stride, 0);
        std::vector<uint32_t> screen(copy.size(), 0x123456);
        std::vector<present::Send> sends;
        if (c.shownBefore) {
            // An all-white frame, sent whole.
            std::vector<uint32_t> white(copy.size(), 0xFFFFFF);
            present::Update(&shown, RECT{0, 0, w, h}, white.data(), stride, nullptr, &sends);
            present::FinishUpdate(&shown, white.data(), stride);
            screen = white;
        }
        // The frame: black, the spans in order, the text row's pixels.
        std::vector<uint32_t> frame(copy.size(), 0);
        for (int x = 3; x < 12; ++x) frame[4 * stride + x] = x % 2 ? 0xFF0000 : 0;
        std::vector<uint32_t> source = frame;  // only the text is written
        for (size_t i = 0; i < 4; ++i)
            if (values[i] != present::kWrittenSpan)
                for (int x = spans[i].x0; x < spans[i].x1; ++x)
                    frame[static_cast<size_t>(spans[i].y) * stride + x] = values[i];
        Materializer m{&source, frame};
        present::Hint hint = {spans, 4, true, 0};
        hint.values = values;
        hint.materialize = MaterializeLines;
        hint.context = &m;
        present::Update(&shown, RECT{0, 0, w, h}, source.data(), stride, &hint, &sends);
        for (const present::Send& send : sends) {
            ASSERT_FALSE(send.dots);
            for (int y = send.rect.top; y < send.rect.bottom; ++y)
                for (int x = send.rect.left; x < send.rect.right; ++x) {
                    size_t at = static_cast<size_t>(y) * stride + x;
                    screen[at] = send.fill ? send.pixel : send.fromSource ? source[at] : copy[at];
                }
        }
        present::FinishUpdate(&shown, source.data(), stride);
        EXPECT_EQ(c.expectMaterialized ? 1 : 0, m.calls);
        EXPECT_EQ(frame, screen);
        EXPECT_EQ(frame, copy);
    }
}

}  // namespace

// A frame's differing pieces of many colours (so they go as rectangles, not
// points), sent through the store as a display would get them: however many
// rectangles they make, one, two (both in one band or in bands apart), or
// more than a band keeps boxes for, the window shows the frame after the
// sends, and nothing outside the pieces was sent.
struct PiecesCase {
    const char* name;
    std::vector<RECT> pieces;  // each filled with the five colours in turn
    int rectangles;            // the sends the pieces make
};

TEST(NullBackend, WindowShowsTheFrameWhateverRectanglesItsPiecesMake) {
    constexpr int kWidth = 320, kHeight = 120;
    const PiecesCase cases[] = {
        // One piece: one rectangle.
        {"one piece", {{10, 4, 30, 9}}, 1},
        // Two pieces far apart in one band: two rectangles.
        {"two in one band", {{10, 4, 30, 9}, {200, 6, 230, 12}}, 2},
        // Two pieces in bands apart, one over the other: two rectangles.
        {"two in bands apart", {{10, 4, 30, 9}, {10, 80, 30, 90}}, 2},
        // Two pieces side by side in one band but too far to share a box.
        {"two side by side", {{10, 40, 30, 50}, {100, 40, 120, 50}}, 2},
        // Three pieces in a band.
        {"three in one band", {{0, 2, 10, 5}, {100, 2, 110, 5}, {250, 2, 260, 5}}, 3},
    };
    const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
    nullwin::SetReportPresents(true);
    for (const PiecesCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = MakePopup(kWidth, kHeight);
        ASSERT_NE(nullptr, hwnd);
        const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
        // The window's first frame: dark grey, sent whole.
        std::vector<uint32_t> source(static_cast<size_t>(kWidth) * kHeight, 0x202020);
        backend::PresentPixels(id, 0, 0, kWidth, kHeight, source.data(), kWidth, nullptr);
        const nullwin::Window* w = nullwin::Find(id);
        ASSERT_NE(nullptr, w);
        const int before = w->sends;
        std::vector<present::Span> spans;
        int n = 0;
        for (const RECT& piece : c.pieces)
            for (int y = piece.top; y < piece.bottom; ++y) {
                spans.push_back({y, piece.left, piece.right});
                for (int x = piece.left; x < piece.right; ++x)
                    source[static_cast<size_t>(y) * kWidth + x] = kColours[n++ % 5];
            }
        present::Hint hint = {spans.data(), static_cast<int>(spans.size()), false, 0};
        backend::PresentPixels(id, 0, 0, kWidth, kHeight, source.data(), kWidth, &hint);
        EXPECT_EQ(c.rectangles, w->sends - before);
        // The store's report of the present: the spans named, each for its
        // pixels, and the rectangles put, which hold every piece's pixels.
        const nullwin::PresentReport& report = w->lastReport;
        int64_t pieces = 0;
        for (const RECT& piece : c.pieces)
            pieces += int64_t{piece.right - piece.left} * (piece.bottom - piece.top);
        EXPECT_TRUE(report.hinted);
        EXPECT_EQ(static_cast<int>(spans.size()), report.namedSpans);
        EXPECT_EQ(pieces, report.namedPixels);
        EXPECT_EQ(c.rectangles, report.puts);
        EXPECT_GE(report.putPixels, pieces);
        EXPECT_EQ(0, report.fills + report.pointSends);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(source[static_cast<size_t>(y) * kWidth + x],
                          w->pixels[static_cast<size_t>(y) * kWidth + x])
                    << "window at " << x << "," << y;
        DestroyWindow(hwnd);
    }
    nullwin::SetReportPresents(false);
}
