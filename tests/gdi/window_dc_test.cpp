// Window DCs (what GetDC and BeginPaint hand out): opaque results reach the
// window through the backend, clipped to the client area and the DC's clip
// rectangle. And the call record every GDI call leaves.
#include "board.h"
#include "test/test_backend.h"

#include <limits.h>

namespace {

// A 12 x 10 source whose pixel (x, y) is 0x00xxyy + 0x010101, never black.
Board MakeNumberedSource() {
    Board s = MakeBoard(12, 10);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, y + 1, x + 1));
            HGDIOBJ old = SelectObject(s.dc, pen);
            MoveToEx(s.dc, x, y, nullptr);
            LineTo(s.dc, x + 1, y);
            SelectObject(s.dc, old);
            DeleteObject(pen);
        }
    }
    return s;
}

uint32_t Numbered(int x, int y) { return 0x010000u | static_cast<uint32_t>(y + 1) << 8 | (x + 1); }

struct WindowCopy {
    const char* what;
    RECT clip;  // in client coordinates; left > right means no clip rectangle
    int x, y, cx, cy, sx, sy;
    RECT presented;  // what reaches the window; empty: nothing
};

// clang-format off
const WindowCopy kWindowCopies[] = {
    // The program's copy: the whole buffer, larger than the 10 x 8 client area.
    {"whole buffer, no clip", {1, 0, 0, 0}, 0, 0, 12, 10, 0, 0, {0, 0, 10, 8}},
    {"whole buffer, paint clip", {2, 1, 6, 5}, 0, 0, 12, 10, 0, 0, {2, 1, 6, 5}},
    {"offset destination and source", {1, 0, 0, 0}, 3, 2, 4, 4, 1, 1, {3, 2, 7, 6}},
    {"clip cuts an offset copy", {0, 0, 5, 4}, 3, 2, 4, 4, 1, 1, {3, 2, 5, 4}},
    {"left of the client area", {1, 0, 0, 0}, -3, 0, 5, 2, 0, 0, {0, 0, 2, 2}},
    {"source partly outside its bitmap", {1, 0, 0, 0}, 0, 0, 10, 8, 8, 7, {0, 0, 4, 3}},
    {"wholly outside the clip", {0, 0, 3, 3}, 4, 4, 2, 2, 0, 0, {0, 0, 0, 0}},
    {"clip outside the client area", {20, 20, 30, 30}, 0, 0, 12, 10, 0, 0, {0, 0, 0, 0}},
    {"far away", {1, 0, 0, 0}, INT_MAX - 2, INT_MAX - 2, INT_MAX, INT_MAX, 0, 0, {0, 0, 0, 0}},
};
// clang-format on

TEST(WindowDc, BitBltPresentsTheClippedRectangle) {
    Board src = MakeNumberedSource();
    for (const WindowCopy& c : kWindowCopies) {
        SCOPED_TRACE(c.what);
        testbackend::Reset();
        uint32_t id = backend::CreateNativeWindow(backend::kFullScreen, 0, 0, 0, 10, 8);
        ASSERT_NE(0u, id);
        bool clipped = c.clip.left <= c.clip.right;
        HDC dc = layer::CreateWindowDC(id, 10, 8, clipped ? &c.clip : nullptr);
        EXPECT_TRUE(BitBlt(dc, c.x, c.y, c.cx, c.cy, src.dc, c.sx, c.sy, SRCCOPY));
        layer::ReleaseWindowDC(dc);
        const RECT& p = c.presented;
        bool any = p.right > p.left;
        EXPECT_EQ(any ? 1 : 0, testbackend::PresentCount(id));
        if (any) {
            RECT last = testbackend::LastPresentRect(id);
            EXPECT_EQ(p.left, last.left);
            EXPECT_EQ(p.top, last.top);
            EXPECT_EQ(p.right, last.right);
            EXPECT_EQ(p.bottom, last.bottom);
        }
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 10; ++x) {
                bool inside = x >= p.left && x < p.right && y >= p.top && y < p.bottom;
                uint32_t expected = inside ? Numbered(x - c.x + c.sx, y - c.y + c.sy) : 0;
                EXPECT_EQ(expected, testbackend::PixelAt(id, x, y)) << x << "," << y;
            }
        }
    }
    FreeBoard(src);
}

TEST(WindowDc, OpaqueFillsAndTextReachTheWindowLinesDoNot) {
    testbackend::Reset();
    uint32_t id = backend::CreateNativeWindow(backend::kFullScreen, 0, 0, 0, 40, 20);
    RECT clip = {0, 0, 30, 20};
    HDC dc = layer::CreateWindowDC(id, 40, 20, &clip);
    EXPECT_TRUE(PatBlt(dc, 25, 2, 10, 3, WHITENESS));
    EXPECT_EQ(1, testbackend::PresentCount(id));
    EXPECT_EQ(0xFFFFFFu, testbackend::PixelAt(id, 29, 2));
    EXPECT_EQ(0u, testbackend::PixelAt(id, 30, 2));  // beyond the clip
    // Text: its opaque white box, cut at the clip's right edge.
    EXPECT_TRUE(TextOutA(dc, 20, 4, "AB", 2));
    EXPECT_EQ(2, testbackend::PresentCount(id));
    RECT last = testbackend::LastPresentRect(id);
    EXPECT_EQ(20, last.left);
    EXPECT_EQ(4, last.top);
    EXPECT_EQ(30, last.right);
    EXPECT_EQ(20, last.bottom);
    int black = 0, white = 0;
    for (int y = 4; y < 20; ++y)
        for (int x = 20; x < 30; ++x) {
            uint32_t p = testbackend::PixelAt(id, x, y);
            black += p == 0;
            white += p == 0xFFFFFF;
        }
    EXPECT_GT(black, 0);
    EXPECT_EQ(10 * 16, black + white);
    // A line needs the pixels under it, which a window DC does not have: it
    // draws nothing, but it moves the current position.
    EXPECT_TRUE(MoveToEx(dc, 0, 0, nullptr));
    EXPECT_TRUE(LineTo(dc, 10, 10));
    EXPECT_TRUE(Ellipse(dc, 0, 0, 10, 10));
    EXPECT_EQ(2, testbackend::PresentCount(id));
    POINT at = {};
    MoveToEx(dc, 0, 0, &at);
    EXPECT_EQ(10, at.x);
    layer::ReleaseWindowDC(dc);
}

TEST(WindowDc, CountsWhileHeldAndNotAfterRelease) {
    int start = layer::LiveGdiObjectCount();
    HDC dc = layer::CreateWindowDC(0, 100, 100, nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    SelectObject(dc, pen);
    EXPECT_EQ(start + 2, layer::LiveGdiObjectCount());
    EXPECT_FALSE(DeleteObject(pen));
    // Releasing the DC lets go of the pen it held.
    layer::ReleaseWindowDC(dc);
    EXPECT_EQ(start + 1, layer::LiveGdiObjectCount());
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_EQ(start, layer::LiveGdiObjectCount());
    EXPECT_EQ(nullptr, SelectObject(dc, GetStockObject(BLACK_PEN)));  // gone
}

int64_t Value(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// Each GDI call leaves its name, its integer arguments in declaration order
// (handles and pointers as values) and, for TextOutA, its bytes.
TEST(CallRecord, EveryCallRecordsItsArguments) {
    testbackend::Reset();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 8, 4);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HPEN pen = CreatePen(PS_SOLID, 1, 0x000000FF);
    GetStockObject(NULL_BRUSH);
    PatBlt(dc, 0, 0, 8, 4, PATCOPY);
    Ellipse(dc, 1, 2, 7, 4);
    MoveToEx(dc, 3, 1, nullptr);
    LineTo(dc, -5, 9);
    TextOutA(dc, 2, 3, "12\x94\x4E", 4);
    TextOutA(dc, 2, 3, nullptr, 4);
    BitBlt(dc, 0, 0, 8, 4, dc, 1, 1, SRCCOPY);
    SelectObject(dc, old);
    DeleteObject(pen);
    DeleteDC(dc);
    DeleteObject(bitmap);

    struct Expected {
        const char* name;
        std::vector<int64_t> args;
        std::string bytes;
    } expected[] = {
        {"CreateCompatibleDC", {0}, ""},
        {"CreateCompatibleBitmap", {Value(dc), 8, 4}, ""},
        {"SelectObject", {Value(dc), Value(bitmap)}, ""},
        {"CreatePen", {PS_SOLID, 1, 0xFF}, ""},
        {"GetStockObject", {NULL_BRUSH}, ""},
        {"PatBlt", {Value(dc), 0, 0, 8, 4, PATCOPY}, ""},
        {"Ellipse", {Value(dc), 1, 2, 7, 4}, ""},
        {"MoveToEx", {Value(dc), 3, 1, 0}, ""},
        {"LineTo", {Value(dc), -5, 9}, ""},
        {"TextOutA", {Value(dc), 2, 3, -1, 4}, "12\x94\x4E"},
        {"TextOutA", {Value(dc), 2, 3, 0, 4}, ""},
        {"BitBlt", {Value(dc), 0, 0, 8, 4, Value(dc), 1, 1, SRCCOPY}, ""},
        {"SelectObject", {Value(dc), Value(old)}, ""},
        {"DeleteObject", {Value(pen)}, ""},
        {"DeleteDC", {Value(dc)}, ""},
        {"DeleteObject", {Value(bitmap)}, ""},
    };
    const std::vector<testbackend::CallRecord>& calls = testbackend::Calls();
    ASSERT_EQ(sizeof expected / sizeof expected[0], calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(expected[i].name, calls[i].name);
        std::vector<int64_t> args = calls[i].args;
        if (expected[i].args.size() > 3 && expected[i].args[3] == -1) {
            ASSERT_EQ(5u, args.size());
            EXPECT_NE(0, args[3]);  // the string's address, whatever it is
            args[3] = -1;
        }
        EXPECT_EQ(expected[i].args, args);
        EXPECT_EQ(expected[i].bytes, calls[i].bytes);
    }
}

}  // namespace
