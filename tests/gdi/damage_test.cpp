// Damage tracking against its model: random drawing into a bitmap (whole
// fills in black and white, partial fills, lines, ellipses, text, copies from
// another bitmap), random copies of it to a window (whole, clipped, shifted),
// and other pixels sent to the same window in between (a fill on the window
// DC, another bitmap); the window garbles random exposed parts. After every
// copy the window must show what copying every pixel of each rectangle would
// have left, and the bitmap what the same drawing does to a bitmap that is
// read back after every call (so it never holds a fill or stale marks for
// long).
#include "../dib_pixels.h"
#include "board.h"
#include "test/test_backend.h"

#include <random>

namespace {

const int kW = 61, kH = 47;

std::vector<uint32_t> Read(HDC dc, HBITMAP bitmap) { return DibPixels(dc, bitmap, kW, kH); }

// Copies the whole of `source` to the window, as a frame does, and reads back
// what the window shows; false where the window has no pixels.
bool CopyToWindowAndRead(uint32_t id, HDC source, std::vector<uint32_t>* shown) {
    HDC wdc = layer::CreateWindowDC(id, kW, kH, nullptr);
    BitBlt(wdc, 0, 0, kW, kH, source, 0, 0, SRCCOPY);
    layer::ReleaseWindowDC(wdc);
    int w = 0, h = 0;
    return testbackend::WindowPixels(id, &w, &h, shown);
}

struct Painter {
    std::mt19937 random;
    int Any(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    // One drawing call into `dc`; the same sequence of calls is made on the
    // tracked bitmap and on the model. `white` picks the whole fill's colour
    // and the ellipse's brush (white, or hollow).
    void Draw(HDC dc, HDC other, int op, const int* a, bool white) {
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(white ? WHITE_BRUSH : NULL_BRUSH));
        switch (op) {
            case 0: PatBlt(dc, 0, 0, kW, kH, white ? WHITENESS : BLACKNESS); break;
            case 1: PatBlt(dc, a[0] - 5, a[1] - 5, a[2], a[3], BLACKNESS); break;
            case 2:
                MoveToEx(dc, a[0], a[1], nullptr);
                LineTo(dc, a[2], a[3]);
                break;
            case 3: Ellipse(dc, a[0], a[1], a[2], a[3]); break;
            case 4: TextOutA(dc, a[0] - 10, a[1] - 5, a[2] % 2 ? "12:34" : "12:35", 5); break;
            case 5:
                BitBlt(dc, a[0] - 10, a[1] - 10, a[2], a[3], other, a[1] % 7, a[0] % 5, SRCCOPY);
                break;
            default: PatBlt(dc, 0, 0, kW, kH, BLACKNESS); break;
        }
        SelectObject(dc, oldBrush);
    }
};

struct DamageRun {
    const char* what;
    unsigned seed;
    int frames;
    int most;         // calls a frame, at most
    bool fillsAmong;  // whole fills among the calls, else one at most, first
};

// clang-format off
const DamageRun kRuns[] = {
    {"seed 3", 3, 300, 6, true},    // mostly small frames
    {"seed 11", 11, 300, 6, true},  // another interleaving
    {"seed 29", 29, 300, 6, true},
    // Long frames after one whole fill: some pass the most marks a bitmap
    // keeps (1024 at this size), with text, copies and stale marks.
    {"long frames", 31, 300, 50, false},
    {"longer frames", 47, 300, 80, false},
};
// clang-format on

TEST(Damage, WindowAndBitmapFollowTheirModels) {
    for (const DamageRun& run : kRuns) {
        SCOPED_TRACE(run.what);
        testbackend::Reset();
        testbackend::SetExposeLosesPixels(true);
        uint32_t id = backend::CreateNativeWindow(backend::kFullScreen, 0, 0, 0, kW, kH);
        Board tracked = MakeBoard(kW, kH), model = MakeBoard(kW, kH), other = MakeBoard(kW, kH);
        // The other bitmap: a pattern to copy from.
        for (int y = 0; y < kH; y += 3) {
            MoveToEx(other.dc, 0, y, nullptr);
            LineTo(other.dc, kW, y + 7);
        }
        Painter painter{std::mt19937(run.seed)};
        std::vector<uint32_t> window(static_cast<size_t>(kW) * kH, 0);
        for (int frame = 0; frame < run.frames; ++frame) {
            int calls = painter.Any(0, run.most);
            bool fill = !run.fillsAmong && painter.Any(0, 2) > 0;
            for (int c = fill ? -1 : 0; c < calls; ++c) {
                int op = c < 0 ? 0 : run.fillsAmong ? painter.Any(0, 6) : painter.Any(1, 5);
                int a[4] = {painter.Any(0, kW), painter.Any(0, kH), painter.Any(-3, kW + 3),
                            painter.Any(-3, kH + 3)};
                bool white = painter.Any(0, 3) == 0;
                painter.Draw(tracked.dc, other.dc, op, a, white);
                painter.Draw(model.dc, other.dc, op, a, white);
                // The model is read after every call: all its pixels are
                // always as they logically are.
                (void)Read(model.dc, model.bitmap);
            }
            if (painter.Any(0, 3) == 0) {
                RECT lost = {painter.Any(0, kW - 1), painter.Any(0, kH - 1), 0, 0};
                lost.right = painter.Any(lost.left + 1, kW);
                lost.bottom = painter.Any(lost.top + 1, kH);
                testbackend::LoseWindowPixels(id, lost);
                for (int y = lost.top; y < lost.bottom; ++y)
                    for (int x = lost.left; x < lost.right; ++x)
                        window[static_cast<size_t>(y) * kW + x] = testbackend::kLostPixel;
            }
            // What goes to the window: mostly the whole bitmap, sometimes a
            // part, a shifted copy, a fill or the other bitmap.
            int kind = painter.Any(0, 9);
            RECT clip = {0, 0, kW, kH};
            if (kind == 1) {
                clip = RECT{painter.Any(0, kW / 2), painter.Any(0, kH / 2), 0, 0};
                clip.right = painter.Any(clip.left + 1, kW);
                clip.bottom = painter.Any(clip.top + 1, kH);
            }
            HDC wdc = layer::CreateWindowDC(id, kW, kH, &clip);
            int dx = kind == 2 ? painter.Any(-3, 3) : 0, dy = kind == 2 ? painter.Any(-3, 3) : 0;
            HDC source = kind == 3 ? other.dc : tracked.dc;
            if (kind == 4) {
                PatBlt(wdc, 0, 0, kW, kH, WHITENESS);
            } else {
                BitBlt(wdc, dx, dy, kW, kH, source, 0, 0, SRCCOPY);
            }
            layer::ReleaseWindowDC(wdc);
            std::vector<uint32_t> picture =
                kind == 3 ? Read(other.dc, other.bitmap) : Read(model.dc, model.bitmap);
            for (int y = clip.top; y < clip.bottom; ++y)
                for (int x = clip.left; x < clip.right; ++x) {
                    int sx = x - dx, sy = y - dy;
                    if (kind == 4)
                        window[static_cast<size_t>(y) * kW + x] = 0xFFFFFF;
                    else if (sx >= 0 && sy >= 0 && sx < kW && sy < kH)
                        window[static_cast<size_t>(y) * kW + x] =
                            picture[static_cast<size_t>(sy) * kW + sx];
                }
            int w = 0, h = 0;
            std::vector<uint32_t> shown;
            ASSERT_TRUE(testbackend::WindowPixels(id, &w, &h, &shown));
            ASSERT_EQ(window, shown) << "frame " << frame << ", kind " << kind;
            ASSERT_EQ(Read(model.dc, model.bitmap), Read(tracked.dc, tracked.bitmap))
                << "frame " << frame;
        }
        FreeBoard(tracked);
        FreeBoard(model);
        FreeBoard(other);
    }
}

// Frames that mostly repeat the previous one, as the clock's do: a whole
// black fill, then a list of lines and ellipses, each frame's list the
// previous one's with a few changes. A call that repeats the previous
// frame's at the same point is not drawn again; one after a change must be
// (the change may have drawn over its pixels or left them unwritten), and so
// must one whose pen or brush changed.
struct Step {
    int op;      // 2: line, 3: ellipse, 4: line on from where the last one ended, 5: text
    int a[4];    // coordinates
    int pen;     // index into the run's pens
    bool white;  // ellipse brush: white, or hollow
};

enum Change { kMove, kPen, kBrush, kInsert, kRemove, kSwap, kNone };

// The calls a run's list is made of.
enum Mix {
    kAnyCall,      // lines, ellipses and chained lines, in three pens
    kChainedLine,  // mostly lines that go on from the last end, all in one pen
    kWithText,     // as kAnyCall, with texts among the calls
};

struct RepeatRun {
    const char* what;
    unsigned seed;
    int frames;
    Change changes[3];  // picked from at random, one or two a frame
    Mix mix;
    int start;  // calls in the first frame's list
};

// clang-format off
const RepeatRun kRepeatRuns[] = {
    {"moves", 5, 200, {kMove, kNone, kNone}, kAnyCall, 8},  // a call moves, the rest repeat
    {"pens and brushes", 7, 200, {kPen, kBrush, kNone}, kAnyCall, 8},  // same coordinates, other colours
    {"lists grow and shrink", 13, 200, {kInsert, kRemove, kMove}, kAnyCall, 8},
    // Two calls trade places: the same calls on both sides, in another order.
    {"calls swap places", 43, 200, {kSwap, kNone, kNone}, kAnyCall, 8},
    // A list that grows past the most marks a bitmap keeps (1024 at this
    // size): the frame that passes it has repeated calls before it and stale
    // marks under it.
    {"chained lines grow", 17, 300, {kInsert, kInsert, kInsert}, kChainedLine, 8},
    // Around the limit: frames under it and past it, in turn.
    {"chained lines near the limit", 19, 300, {kInsert, kRemove, kMove}, kChainedLine, 48},
    {"calls near the limit", 23, 300, {kInsert, kRemove, kMove}, kAnyCall, 50},
    // Texts that stay, move, change their bytes and trade places with lines
    // that cross them.
    {"texts among the calls", 53, 300, {kMove, kInsert, kRemove}, kWithText, 8},
    {"texts swap places", 59, 300, {kSwap, kMove, kNone}, kWithText, 8},
};
// clang-format on

Step RandomStep(Painter* p, Mix mix) {
    Step s = {
        mix == kChainedLine ? (p->Any(0, 3) == 0 ? 2 : 4) : p->Any(2, mix == kWithText ? 5 : 4),
        {p->Any(0, kW), p->Any(0, kH), p->Any(-3, kW + 3), p->Any(-3, kH + 3)},
        mix == kChainedLine ? 0 : p->Any(0, 2),
        p->Any(0, 3) == 0};
    return s;
}

void ChangeSteps(Painter* p, Change change, Mix mix, std::vector<Step>* steps) {
    size_t at = static_cast<size_t>(p->Any(0, static_cast<int>(steps->size())));
    if (change == kInsert || steps->empty()) {
        steps->insert(steps->begin() + static_cast<ptrdiff_t>(at), RandomStep(p, mix));
        return;
    }
    if (at == steps->size()) --at;
    Step& s = (*steps)[at];
    switch (change) {
        case kMove: s.a[p->Any(0, 3)] += p->Any(-2, 2); break;
        case kPen: s.pen = (s.pen + 1) % 3; break;
        case kBrush: s.white = !s.white; break;
        case kRemove: steps->erase(steps->begin() + static_cast<ptrdiff_t>(at)); break;
        case kSwap:
            if (at + 1 < steps->size()) std::swap(s, (*steps)[at + 1]);
            break;
        default: break;
    }
}

TEST(Damage, RepeatedCallsLeaveWhatDrawingThemGives) {
    const COLORREF kPens[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(255, 0, 0) | 0x010000};
    for (const RepeatRun& run : kRepeatRuns) {
        SCOPED_TRACE(run.what);
        testbackend::Reset();
        testbackend::SetExposeLosesPixels(true);
        uint32_t id = backend::CreateNativeWindow(backend::kFullScreen, 0, 0, 0, kW, kH);
        Board tracked = MakeBoard(kW, kH), model = MakeBoard(kW, kH);
        HPEN pens[3];
        for (int i = 0; i < 3; ++i) pens[i] = CreatePen(PS_SOLID, 1, kPens[i]);
        Painter painter{std::mt19937(run.seed)};
        std::vector<Step> steps;
        for (int i = 0; i < run.start; ++i) steps.push_back(RandomStep(&painter, run.mix));
        for (int frame = 0; frame < run.frames; ++frame) {
            for (int n = painter.Any(1, 2); n > 0; --n)
                ChangeSteps(&painter, run.changes[painter.Any(0, 2)], run.mix, &steps);
            for (HDC dc : {tracked.dc, model.dc}) {
                PatBlt(dc, 0, 0, kW, kH, BLACKNESS);
                if (dc == model.dc) (void)Read(model.dc, model.bitmap);
                for (const Step& s : steps) {
                    HGDIOBJ oldPen = SelectObject(dc, pens[s.pen]);
                    if (s.op == 4)
                        LineTo(dc, s.a[2], s.a[3]);
                    else if (s.op == 5)
                        painter.Draw(dc, nullptr, 4, s.a, false);  // text
                    else
                        painter.Draw(dc, nullptr, s.op, s.a, s.white);
                    SelectObject(dc, oldPen);
                    // The model is read after every call, so it never
                    // repeats one.
                    if (dc == model.dc) (void)Read(model.dc, model.bitmap);
                }
            }
            if (painter.Any(0, 4) == 0)
                testbackend::LoseWindowPixels(
                    id, RECT{painter.Any(0, kW / 2), painter.Any(0, kH / 2), kW, kH});
            std::vector<uint32_t> shown;
            ASSERT_TRUE(CopyToWindowAndRead(id, tracked.dc, &shown));
            std::vector<uint32_t> expected = Read(model.dc, model.bitmap);
            ASSERT_EQ(expected, shown) << "frame " << frame;
            ASSERT_EQ(expected, Read(tracked.dc, tracked.bitmap)) << "frame " << frame;
        }
        FreeBoard(tracked);
        FreeBoard(model);
        for (HPEN pen : pens) DeleteObject(pen);
    }
}

// The same two calls in the other order: a red line across a white disc,
// then the disc over the line. Both frames make the same calls with the same
// marks, but where they cross the later one shows, so the window must be
// sent the crossing.
TEST(Damage, CallsInAnotherOrderAreSent) {
    testbackend::Reset();
    uint32_t id = backend::CreateNativeWindow(backend::kFullScreen, 0, 0, 0, kW, kH);
    Board b = MakeBoard(kW, kH);
    HGDIOBJ oldBrush = SelectObject(b.dc, GetStockObject(WHITE_BRUSH));
    // A tick before and after, so that the pair lies between the frames'
    // common beginning and end.
    auto tick = [&](int y) {
        MoveToEx(b.dc, 2, y, nullptr);
        LineTo(b.dc, 8, y);
    };
    auto disc = [&] { Ellipse(b.dc, 10, 10, 40, 40); };
    auto line = [&] {
        MoveToEx(b.dc, 5, 25, nullptr);
        LineTo(b.dc, 50, 25);
    };
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        PatBlt(b.dc, 0, 0, kW, kH, BLACKNESS);
        tick(2);
        if (frame % 2 == 0) {
            disc();
            line();
        } else {
            line();
            disc();
        }
        tick(44);
        std::vector<uint32_t> shown;
        ASSERT_TRUE(CopyToWindowAndRead(id, b.dc, &shown));
        std::vector<uint32_t> back = Read(b.dc, b.bitmap);
        ASSERT_EQ(back, shown);
        // Where the line crosses the disc: red on the first frame, white on
        // the second.
        EXPECT_EQ(frame % 2 == 0 ? 0xFF0000u : 0xFFFFFFu, back[25 * kW + 25]);
    }
    SelectObject(b.dc, oldBrush);
    FreeBoard(b);
}

// A clock's frame: a hollow dial, a hand that moves every frame, then two
// green bars drawn after the hand that stay where they are, and one that the
// hand no longer reaches. The bars repeat the previous frame's calls after a
// call that changed, so their pixels are not drawn again; where the new hand
// crosses a bar the bar must still show, and where the old hand lay under a
// bar the bar must show again, not black.
struct HandStep {
    const char* what;
    int tipX, tipY;  // the hand runs from (30, 23) to here
};

// clang-format off
const HandStep kHandSteps[] = {
    {"hand up, across both bars", 30, 2},
    {"hand a pixel on: shares its first pixels", 31, 2},
    {"hand right, under neither bar", 58, 23},
    {"hand back up", 30, 2},
    {"hand down, across the lower bar only", 30, 45},
    {"the same again: nothing changes", 30, 45},
    {"hand left, along the lower bar", 3, 30},
};
// clang-format on

TEST(Damage, BarsDrawnAfterAMovedHandShowOverIt) {
    testbackend::Reset();
    uint32_t id = backend::CreateNativeWindow(backend::kFullScreen, 0, 0, 0, kW, kH);
    Board b = MakeBoard(kW, kH);
    HPEN green = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    HGDIOBJ oldBrush = SelectObject(b.dc, GetStockObject(NULL_BRUSH));
    auto bar = [&](int y) {
        HGDIOBJ old = SelectObject(b.dc, green);
        MoveToEx(b.dc, 5, y, nullptr);
        LineTo(b.dc, 56, y);
        SelectObject(b.dc, old);
    };
    for (const HandStep& step : kHandSteps) {
        SCOPED_TRACE(step.what);
        PatBlt(b.dc, 0, 0, kW, kH, BLACKNESS);
        Ellipse(b.dc, 1, 1, 60, 46);
        MoveToEx(b.dc, 30, 23, nullptr);
        LineTo(b.dc, step.tipX, step.tipY);
        bar(10);
        bar(30);
        std::vector<uint32_t> shown;
        ASSERT_TRUE(CopyToWindowAndRead(id, b.dc, &shown));
        std::vector<uint32_t> back = Read(b.dc, b.bitmap);
        ASSERT_EQ(back, shown);
        // The bars are whole wherever the hand lies.
        for (int x = 5; x < 56; ++x) {
            ASSERT_EQ(0x00FF00u, back[10 * kW + x]) << "x " << x;
            ASSERT_EQ(0x00FF00u, back[30 * kW + x]) << "x " << x;
        }
        // Off the bars, the column above the centre is red only while the
        // hand points straight up (a pixel on, it leaves the column below
        // row 12), and the row right of it only while it points right.
        bool up = step.tipX == 30 && step.tipY == 2, right = step.tipX == 58;
        EXPECT_EQ(up ? 0xFF0000u : 0u, back[5 * kW + 30]);
        EXPECT_EQ(right ? 0xFF0000u : 0u, back[23 * kW + 50]);
    }
    SelectObject(b.dc, oldBrush);
    DeleteObject(green);
    FreeBoard(b);
}

}  // namespace

namespace {

// The clock's own order: a dial, a hand that moves every frame, then the
// date's opaque box, drawn last. The text repeats the previous frame's, so
// its pixels are not drawn again; where the new hand crosses its box the
// text must still show, and where the old hand crossed it the text must show
// again, not black and not the hand.
struct TextStep {
    const char* what;
    int tipX, tipY;     // the hand runs from (30, 12) to here
    const char* label;  // drawn at (10, 28), 16 rows high
};

// clang-format off
const TextStep kTextSteps[] = {
    {"hand down, across the text", 30, 45, "12:34"},
    {"hand a pixel on, still across it", 31, 45, "12:34"},
    {"hand up: the text where it crossed", 30, 1, "12:34"},
    {"hand down again, the text changed", 29, 45, "12:35"},
    {"hand along the text's top row", 58, 28, "12:35"},
    {"hand a row lower, inside the box", 58, 29, "12:35"},
    {"hand right, off the text", 58, 12, "12:35"},
    {"nothing changes", 58, 12, "12:35"},
};
// clang-format on

TEST(Damage, TextDrawnAfterAMovedHandShowsOverIt) {
    testbackend::Reset();
    uint32_t id = backend::CreateNativeWindow(backend::kFullScreen, 0, 0, 0, kW, kH);
    Board b = MakeBoard(kW, kH), model = MakeBoard(kW, kH);
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    for (HDC dc : {b.dc, model.dc}) {
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        SelectObject(dc, red);
    }
    for (const TextStep& step : kTextSteps) {
        SCOPED_TRACE(step.what);
        for (HDC dc : {b.dc, model.dc}) {
            PatBlt(dc, 0, 0, kW, kH, BLACKNESS);
            Ellipse(dc, 1, 1, 60, 46);
            MoveToEx(dc, 30, 12, nullptr);
            LineTo(dc, step.tipX, step.tipY);
            TextOutA(dc, 10, 28, step.label, 5);
            // The model is read after every frame, so it never repeats a call.
            if (dc == model.dc) (void)Read(model.dc, model.bitmap);
        }
        std::vector<uint32_t> shown;
        ASSERT_TRUE(CopyToWindowAndRead(id, b.dc, &shown));
        std::vector<uint32_t> back = Read(b.dc, b.bitmap), expected = Read(model.dc, model.bitmap);
        ASSERT_EQ(expected, shown);
        ASSERT_EQ(expected, back);
        // The text's box is opaque: none of the hand shows through it.
        for (int y = 28; y < 28 + 16; ++y)
            for (int x = 10; x < 10 + 5 * 8; ++x)
                if (back[static_cast<size_t>(y) * kW + x] == 0xFF0000u)
                    ADD_FAILURE() << "hand at " << x << ", " << y;
    }
    FreeBoard(b);
    FreeBoard(model);
    DeleteObject(red);
}

}  // namespace
