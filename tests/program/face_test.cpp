// The clock face's drawing calls, compared call by call on a recording surface.
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <string>
#include <vector>

#include "face.h"
#include "face_record.h"
#include "frame_fraction.h"

namespace {

LocalTime Time(int year, int month, int day, int hour, int minute, int second) {
    LocalTime t;
    memset(&t, 0, sizeof t);
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

FaceRecording Record(int w, int h, const LocalTime& t, int ticks) {
    static FaceRecording recording;
    FaceSurface surface = RecordingSurface(&recording);
    DrawClockFace(surface, t, TenthsToFraction(ticks), w, h);
    return recording;
}

// One segment as the recording holds it: MoveToEx then LineTo.
struct Segment {
    int x1, y1, x2, y2;
    bool operator==(const Segment& o) const {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
};

std::ostream& operator<<(std::ostream& os, const Segment& s) {
    return os << "(" << s.x1 << ", " << s.y1 << ") to (" << s.x2 << ", " << s.y2 << ")";
}

// Segment k of the face (0-11 ticks, 12 second hand, 13-16 hour, 17-20 minute).
Segment SegmentAt(const FaceRecording& r, int k) {
    const FaceCall& move = r.calls[1 + 2 * k];
    const FaceCall& line = r.calls[2 + 2 * k];
    EXPECT_EQ(move.kind, kFaceMoveTo);
    EXPECT_EQ(line.kind, kFaceLineTo);
    return Segment{move.a, move.b, line.a, line.b};
}

std::string LabelBytes(const FaceRecording& r) {
    const FaceCall& text = r.calls[43];
    EXPECT_EQ(text.kind, kFaceTextOut);
    return std::string(text.bytes, static_cast<size_t>(text.count));
}

TEST(DrawClockFace, WorkedExampleCallByCall) {
    // 640 x 480 at 10:08:30 on 7 January 2005, no ticks: R = 230.
    FaceRecording r = Record(640, 480, Time(2005, 1, 7, 10, 8, 30), 0);
    ASSERT_EQ(r.count, 44);
    EXPECT_EQ(r.calls[0].kind, kFaceEllipse);
    EXPECT_EQ(r.calls[0].a, 90);
    EXPECT_EQ(r.calls[0].b, 10);
    EXPECT_EQ(r.calls[0].c, 550);
    EXPECT_EQ(r.calls[0].d, 470);
    // clang-format off
    const Segment kExpected[21] = {
        {538, 240, 550, 240},  // tick 0, 3 o'clock
        {508, 348, 519, 354},  // tick 1: inner y offset 108.99999999999999 lands on 348
        {429, 428, 435, 439},  // tick 2
        {320, 458, 320, 470},  // tick 3, 6 o'clock: column cx
        {211, 428, 205, 439},  // tick 4
        {131, 349, 120, 355},  // tick 5
        {102, 240, 90, 240},   // tick 6, 9 o'clock
        {131, 131, 120, 125},  // tick 7
        {210, 51, 204, 40},    // tick 8
        {319, 22, 319, 10},    // tick 9, 12 o'clock: column cx - 1
        {429, 51, 435, 40},    // tick 10
        {508, 131, 519, 125},  // tick 11
        {320, 481, 320, 240},  // second hand at exactly 30 s: straight down, tip to centre
        {186, 149, 326, 230},  // hour tip to P+
        {186, 149, 313, 249},  // hour tip to P-
        {339, 252, 326, 230},  // hour tail to P+
        {339, 252, 313, 249},  // hour tail to P-
        {480, 109, 326, 248},  // minute tip to P+
        {480, 109, 313, 231},  // minute tip to P-
        {302, 254, 326, 248},  // minute tail to P+
        {302, 254, 313, 231},  // minute tail to P-
    };
    // clang-format on
    for (int k = 0; k < 21; ++k) EXPECT_EQ(SegmentAt(r, k), kExpected[k]) << "segment " << k;
    EXPECT_EQ(r.calls[43].a, 240);
    EXPECT_EQ(r.calls[43].b, 360);
    EXPECT_EQ(LabelBytes(r), "2005\x94\x4e"
                             "1\x8c\x8e"
                             " 7\x93\xfa");
}

TEST(DrawClockFace, TickAnglesAccumulateToTwelveTicks) {
    // The accumulated angles as the face forms them; the twelfth sum lies one
    // unit in the last place above 2π and ends the loop.
    const double kAngles[13] = {0,
                                0.5235987755982988,
                                1.0471975511965976,
                                1.5707963267948966,
                                2.0943951023931953,
                                2.617993877991494,
                                3.1415926535897927,  // one ulp below π
                                3.6651914291880914,
                                4.1887902047863905,
                                4.71238898038469,
                                5.235987755982989,
                                5.759586531581288,
                                6.283185307179587};
    const double kLoopBound = 6.283185307179586;  // 2π as a double, the ticks' bound
    double theta = 0.0;
    double accumulated[13];
    for (int k = 0; k < 13; ++k) {
        accumulated[k] = theta;
        EXPECT_EQ(theta, kAngles[k]) << "tick " << k;
        theta = NextTickAngle(theta);
    }
    // The face's own sums, held against its loop bound: the last tick's angle
    // is inside it, the next one just past it.
    EXPECT_LE(accumulated[11], kLoopBound);
    EXPECT_GT(accumulated[12], kLoopBound);
}

TEST(DrawClockFace, AlwaysOneEllipseTwentyOneSegmentsOneLabel) {
    // Sizes from the degenerate to the large: never a thirteenth tick, nothing
    // skipped.
    const int kSizes[][2] = {{0, 0},      {20, 20},     {21, 300},    {152, 112},  {640, 480},
                             {1024, 768}, {1600, 1200}, {1920, 1080}, {3841, 2161}};
    for (const auto& size : kSizes) {
        FaceRecording r = Record(size[0], size[1], Time(2024, 2, 29, 23, 59, 59), 9);
        ASSERT_EQ(r.count, 44) << size[0] << "x" << size[1];
        EXPECT_EQ(r.calls[0].kind, kFaceEllipse);
        FaceLayout layout = ComputeFaceLayout(size[0], size[1]);
        // Segment 12 is the second hand: it ends at the centre.
        Segment second = SegmentAt(r, 12);
        EXPECT_EQ(second.x2, layout.cx);
        EXPECT_EQ(second.y2, layout.cy);
        EXPECT_EQ(r.calls[43].kind, kFaceTextOut);
    }
}

struct HandCase {
    const char* comment;
    int width, height;
    int hour, minute, second, ticks;
    Segment expected[9];  // second hand, then the hour kite, then the minute kite
};

TEST(DrawClockFace, HandsTable) {
    // clang-format off
    const HandCase kCases[] = {
        {"midnight: the tails lie in column cx - 1", 1024, 768, 0, 0, 0, 0,
         {{512, -8, 512, 384},
          {512, 123, 530, 384}, {512, 123, 494, 384}, {511, 421, 530, 384}, {511, 421, 494, 384},
          {512, 48, 530, 384}, {512, 48, 494, 384}, {511, 421, 530, 384}, {511, 421, 494, 384}}},
        {"noon: hour 12 is not reduced; the hour tip is in column cx - 1", 1024, 768, 12, 0, 0, 0,
         {{512, -8, 512, 384},
          {511, 123, 530, 383}, {511, 123, 494, 384}, {512, 421, 530, 383}, {512, 421, 494, 384},
          {512, 48, 530, 384}, {512, 48, 494, 384}, {511, 421, 530, 384}, {511, 421, 494, 384}}},
        // Hands of 161 and 207 pixels: a seventh and a ninth of them are 23
        // exactly, so the tails' rows depend on the extended-precision 1/7 and
        // 1/9 (a double 1/7 or 1/9 gives a product just below 23: row 262).
        {"midnight at 640 x 480: both tails exactly 23 below the centre", 640, 480, 0, 0, 0, 0,
         {{320, -1, 320, 240},
          {320, 79, 331, 240}, {320, 79, 309, 240}, {319, 263, 331, 240}, {319, 263, 309, 240},
          {320, 33, 331, 240}, {320, 33, 309, 240}, {319, 263, 331, 240}, {319, 263, 309, 240}}},
    };
    // clang-format on
    for (const HandCase& c : kCases) {
        SCOPED_TRACE(c.comment);
        FaceRecording r =
            Record(c.width, c.height, Time(2000, 1, 1, c.hour, c.minute, c.second), c.ticks);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(SegmentAt(r, 12 + k), c.expected[k]) << "hand segment " << k;
    }
}

TEST(DrawClockFace, SecondHandAroundTheMinute) {
    // The second hand reads the time: at 59.9 s it is just short of 12 o'clock,
    // and at the turn of the minute it moves on to 12 without stepping back.
    struct {
        const char* comment;
        int minute, second, ticks;
        Segment expected;
    } const kRows[] = {
        {"the top of the hour, tip above the window", 0, 0, 0, {512, -8, 512, 384}},
        {"59.9 s: left of 12, y -7.06 truncates to -7", 0, 59, 9, {507, -7, 512, 384}},
        {"the next minute, back at 12", 1, 0, 0, {512, -8, 512, 384}},
        {"30 s: straight down, past the bottom edge", 0, 30, 0, {512, 776, 512, 384}},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.comment);
        FaceRecording r = Record(1024, 768, Time(2000, 1, 1, 0, row.minute, row.second), row.ticks);
        EXPECT_EQ(SegmentAt(r, 12), row.expected);
    }
}

TEST(DrawClockFace, SecondHandNeverStepsBackWithinTheMinute) {
    // Through a whole minute in tenths the tip's angle only grows: the tip
    // moves clockwise (the cross product of successive tips is never negative).
    FaceLayout layout = ComputeFaceLayout(1024, 768);
    Segment previous = {0, 0, 0, 0};
    for (int s = 0; s < 60; ++s) {
        for (int tick = 0; tick < 10; ++tick) {
            FaceRecording r = Record(1024, 768, Time(2000, 1, 1, 3, 7, s), tick);
            Segment now = SegmentAt(r, 12);
            if (s > 0 || tick > 0) {
                long ax = previous.x1 - layout.cx, ay = previous.y1 - layout.cy;
                long bx = now.x1 - layout.cx, by = now.y1 - layout.cy;
                EXPECT_GE(ax * by - ay * bx, 0) << s << "." << tick;
            }
            previous = now;
        }
    }
}

TEST(DrawClockFace, PreviewSizedArea) {
    // 152 x 112 at 15:45:10, f = 0.5: R = 46.
    FaceRecording r = Record(152, 112, Time(2009, 6, 5, 15, 45, 10), 5);
    EXPECT_EQ(r.calls[0].a, 30);
    EXPECT_EQ(r.calls[0].b, 10);
    EXPECT_EQ(r.calls[0].c, 122);
    EXPECT_EQ(r.calls[0].d, 102);
    EXPECT_EQ(SegmentAt(r, 0), (Segment{76 + 43, 56, 76 + 46, 56}));  // tick lengths 43 and 46
    EXPECT_EQ(SegmentAt(r, 12), (Segment{118, 34, 76, 56}));
    // The label starts left of the area.
    EXPECT_EQ(r.calls[43].a, -4);
    EXPECT_EQ(r.calls[43].b, 84);
}

TEST(DrawClockFace, ZeroRadiusDrawsEverythingAtTheCentre) {
    FaceRecording r = Record(20, 20, Time(2005, 1, 7, 10, 8, 30), 0);
    EXPECT_EQ(r.calls[0].a, 10);
    EXPECT_EQ(r.calls[0].b, 10);
    EXPECT_EQ(r.calls[0].c, 10);
    EXPECT_EQ(r.calls[0].d, 10);
    for (int k = 0; k < 21; ++k) EXPECT_EQ(SegmentAt(r, k), (Segment{10, 10, 10, 10})) << k;
    EXPECT_EQ(r.calls[43].a, -70);
    EXPECT_EQ(r.calls[43].b, 15);
}

TEST(DrawClockFace, NegativeRadiusPointsTheOtherWay) {
    // W = H = 0: R = -10; the truncating division gives tick radii -9 and -10.
    FaceRecording r = Record(0, 0, Time(2005, 1, 7, 10, 8, 30), 0);
    EXPECT_EQ(r.calls[0].a, 10);
    EXPECT_EQ(r.calls[0].b, 10);
    EXPECT_EQ(r.calls[0].c, -10);
    EXPECT_EQ(r.calls[0].d, -10);
    EXPECT_EQ(SegmentAt(r, 0), (Segment{-9, 0, -10, 0}));
    // At 30 s the hand points down; with a negative length it points up.
    EXPECT_EQ(SegmentAt(r, 12), (Segment{0, -10, 0, 0}));
    EXPECT_EQ(r.calls[43].a, -80);
    EXPECT_EQ(r.calls[43].b, 0);
}

TEST(DrawClockFace, ExtendedPrecisionDecidesThe4oClockTick) {
    // R = 590. A sine rounded to double before the multiplication would put
    // the inner end at y = 879.
    FaceRecording r = Record(1600, 1200, Time(2010, 3, 3, 4, 34, 9), 8);
    EXPECT_EQ(SegmentAt(r, 1), (Segment{1284, 880, 1310, 894}));
}

TEST(DrawClockFace, IntegerHalving) {
    struct {
        const char* comment;
        int w, h, cx, labelY;
    } const kRows[] = {
        {"an odd width loses its half pixel", 641, 480, 320, 360},
        {"label y is cy + cy / 2, truncated", 640, 482, 320, 361},
        {"odd both ways", 151, 113, 75, 84},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.comment);
        FaceRecording r = Record(row.w, row.h, Time(2005, 1, 7, 10, 8, 30), 0);
        EXPECT_EQ(ComputeFaceLayout(row.w, row.h).cx, row.cx);
        EXPECT_EQ(r.calls[43].a, row.cx - 80);
        EXPECT_EQ(r.calls[43].b, row.labelY);
    }
}

TEST(DrawClockFace, LabelBytes) {
    struct {
        const char* comment;
        int year, month, day;
        std::string bytes;
    } const kRows[] = {
        {"one-digit month and day: 13 bytes, a space before the day", 2005, 1, 7,
         "2005\x94\x4e"
         "1\x8c\x8e"
         " 7\x93\xfa"},
        {"two-digit month and day: 14 bytes", 2004, 12, 31,
         "2004\x94\x4e"
         "12\x8c\x8e"
         "31\x93\xfa"},
        {"two-digit month, one-digit day", 2026, 12, 1,
         "2026\x94\x4e"
         "12\x8c\x8e"
         " 1\x93\xfa"},
        {"one-digit month, two-digit day", 1999, 9, 30,
         "1999\x94\x4e"
         "9\x8c\x8e"
         "30\x93\xfa"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.comment);
        FaceRecording r = Record(640, 480, Time(row.year, row.month, row.day, 1, 2, 3), 0);
        EXPECT_EQ(r.calls[43].count, static_cast<int>(row.bytes.size()));
        EXPECT_EQ(LabelBytes(r), row.bytes);
    }
}

TEST(CalendarYear, AddedWithoutOverflow) {
    struct {
        const char* comment;
        int tmYear;
        bool fits;
        int year;
    } const kRows[] = {
        {"2005", 105, true, 2005},
        {"year 0", -1900, true, 0},
        {"INT_MAX, the last year that fits", INT_MAX - 1900, true, INT_MAX},
        {"one past INT_MAX", INT_MAX - 1899, false, -1},
        {"tm_year INT_MAX, localtime's largest", INT_MAX, false, -1},
        {"tm_year INT_MIN: adding 1900 moves away from the bound", INT_MIN, true, INT_MIN + 1900},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.comment);
        LocalTime t = Time(2005, 12, 31, 23, 59, 59);
        t.tm_year = row.tmYear;
        int year = -1;
        EXPECT_EQ(CalendarYear(t, &year), row.fits);
        EXPECT_EQ(year, row.year);
    }
}

TEST(DrawClockFace, LabelAtTheLargestYears) {
    LocalTime t = Time(2005, 12, 31, 23, 59, 59);
    t.tm_year = INT_MAX - 1900;
    FaceRecording r = Record(640, 480, t, 0);
    ASSERT_EQ(r.count, 44);
    EXPECT_EQ(LabelBytes(r), "2147483647\x94\x4e"
                             "12\x8c\x8e"
                             "31\x93\xfa");
    // A year past an int: the face and hands, no label.
    t.tm_year = INT_MAX;
    r = Record(640, 480, t, 0);
    EXPECT_EQ(r.count, 43);
    EXPECT_EQ(r.calls[42].kind, kFaceLineTo);
}

TEST(TenthsToFraction, DivisionNotProduct) {
    // Each count gives the double nearest count / 10, which a product with
    // 0.1 misses for 3 and 6.
    struct {
        double ticks;
        double fraction;
    } const kRows[] = {{0, 0.0}, {3, 0.3}, {6, 0.6}, {7, 0.7}, {10, 1.0}, {11, 1.1}, {600, 60.0}};
    for (const auto& row : kRows) EXPECT_EQ(TenthsToFraction(row.ticks), row.fraction) << row.ticks;
    EXPECT_NE(TenthsToFraction(3), 3 * 0.1);
}

TEST(FormatFaceCall, Lines) {
    FaceCall ellipse = {kFaceEllipse, 90, 10, 550, 470, 0, {0}};
    FaceCall text = {kFaceTextOut, -4, 84, 3, 0, 3, {'2', '\x94', '\x4e'}};
    FaceCall empty = {kFaceTextOut, 1, 2, 0, 0, 0, {0}};
    char line[128];
    FormatFaceCall(ellipse, line, sizeof line);
    EXPECT_STREQ(line, "Ellipse 90 10 550 470");
    FormatFaceCall(text, line, sizeof line);
    EXPECT_STREQ(line, "TextOutA -4 84 3 32944E");
    FormatFaceCall(empty, line, sizeof line);
    EXPECT_STREQ(line, "TextOutA 1 2 0");
}

}  // namespace
