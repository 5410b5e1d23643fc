// The clock face. Every coordinate is decided by the rounding rules below, so
// the same time and size give the same integers on every build:
//  - arithmetic in long double (the x87 80-bit format: 64-bit significand,
//    round to nearest even), integers entering it exactly;
//  - angles, the second hand's and the kites' directions and every offset
//    component are rounded to double when formed and used as doubles after;
//  - sine and cosine take a double and give a long double;
//  - a pixel coordinate is the integer centre plus or minus a stored offset,
//    formed in long double and truncated toward zero (not rounded, not floored).
#include "face.h"

#include <limits.h>
#include <math.h>
#include <string.h>

#include "win32.h"

namespace {

const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;  // the loop bound of the ticks
const long double kSixth = 1.0L / 6.0L;   // each the long double nearest the fraction
const long double kTwelfth = 1.0L / 12.0L;
const long double kSixtieth = 1.0L / 60.0L;
const long double kSeventh = 1.0L / 7.0L;
const long double kNinth = 1.0L / 9.0L;
const int kDialMargin = 10;
const int kLabelOffsetX = 80;

// The label's format: "%2d年%d月%2d日" in Shift-JIS.
const char kLabelFormat[] = "%2d\x94\x4e%d\x8c\x8e%2d\x93\xfa";

// A long double stored into a double. The volatile store keeps a compiler that
// holds doubles in x87 registers from carrying excess precision onward.
double ToDouble(long double value) {
    volatile double stored = static_cast<double>(value);
    return stored;
}

// Centre plus offset in long double, truncated toward zero.
int Coordinate(int centre, double offset) {
    return static_cast<int>(static_cast<long double>(centre) + static_cast<long double>(offset));
}

int CoordinateMinus(int centre, double offset) {
    return static_cast<int>(static_cast<long double>(centre) - static_cast<long double>(offset));
}

// A tail lies behind the centre by a fraction of the tip offset; the product
// stays in long double.
int TailCoordinate(int centre, double tipOffset, long double fraction) {
    return static_cast<int>(static_cast<long double>(centre) -
                            static_cast<long double>(tipOffset) * fraction);
}

struct Offset {
    double x;
    double y;
};

// (cos a · length, sin a · length), each component rounded to double.
Offset PolarOffset(double angle, int length) {
    long double a = angle;
    Offset offset;
    offset.x = ToDouble(cosl(a) * static_cast<long double>(length));
    offset.y = ToDouble(sinl(a) * static_cast<long double>(length));
    return offset;
}

// Screen direction of a hand: its angle runs clockwise from 12 o'clock, the
// screen's from 3 o'clock, so the direction is θ − π/2 (π/2 formed as π · 0.5).
double HandDirection(double theta) {
    return ToDouble(static_cast<long double>(theta) - static_cast<long double>(kPi) * 0.5L);
}

void DrawTicks(const FaceSurface& surface, const FaceLayout& layout) {
    int inner = layout.radius * 95 / 100;
    // R itself, written as every length of the face is (R * n / 100,
    // truncated): the tick's outer end lies on the dial.
    int outer = layout.radius * 100 / 100;
    // The angle is accumulated, not computed as k · π/6: the twelfth sum is
    // one unit in the last place above 2π, which is what stops the loop after
    // exactly twelve ticks.
    for (double theta = 0.0; theta <= kTwoPi; theta = NextTickAngle(theta)) {
        Offset in = PolarOffset(theta, inner);
        Offset out = PolarOffset(theta, outer);
        // Inner end first: the outer end, on the dial, is the unpainted one.
        DrawSegment(surface, Coordinate(layout.cx, in.x), Coordinate(layout.cy, in.y),
                    Coordinate(layout.cx, out.x), Coordinate(layout.cy, out.y));
    }
}

struct HandAngles {
    double second;
    double minute;
    double hour;
};

// Angles clockwise from 12 o'clock, each formula left to right as written.
// The second hand is the plain 2π(s + f)/60. The minute hand moves on with
// the seconds by 1/60 of a second hand that carries an extra s/60 lead, and
// the hour hand by 1/12 of the minute hand; h runs 0 to 23, unreduced.
HandAngles ComputeHandAngles(const LocalTime& time, double fraction) {
    long double s = time.tm_sec;
    long double pi = kPi;
    HandAngles angles;
    double wholeSeconds = ToDouble(s * kSixtieth * pi * 2.0L);
    // Kept in long double: both angles round this same extended value.
    long double plainSecond = (s + static_cast<long double>(fraction)) * kSixtieth * pi * 2.0L;
    angles.second = ToDouble(plainSecond);
    double leadingSecond =
        ToDouble(plainSecond + kSixtieth * static_cast<long double>(wholeSeconds));
    angles.minute = ToDouble(static_cast<long double>(time.tm_min) * kSixtieth * pi * 2.0L +
                             kSixtieth * static_cast<long double>(leadingSecond));
    angles.hour = ToDouble(static_cast<long double>(time.tm_hour) * kTwelfth * pi * 2.0L +
                           kTwelfth * static_cast<long double>(angles.minute));
    return angles;
}

struct Kite {
    Offset tip;                // towards the hand's direction
    Offset width;              // perpendicular, to the hand's clockwise side
    long double tailFraction;  // 1/7 or 1/9 of the tip offset, behind the centre
};

Kite ComputeKite(double theta, int length, int halfWidth, long double tailFraction) {
    Kite kite;
    kite.tip = PolarOffset(HandDirection(theta), length);
    kite.width = PolarOffset(theta, halfWidth);
    kite.tailFraction = tailFraction;
    return kite;
}

// Four lines, each ending at a side point, so the side points stay unpainted:
// tip to P+, tip to P−, tail to P+, tail to P−.
void DrawKite(const FaceSurface& surface, const FaceLayout& layout, const Kite& kite) {
    int tipX = Coordinate(layout.cx, kite.tip.x);
    int tipY = Coordinate(layout.cy, kite.tip.y);
    int plusX = Coordinate(layout.cx, kite.width.x);
    int plusY = Coordinate(layout.cy, kite.width.y);
    int minusX = CoordinateMinus(layout.cx, kite.width.x);
    int minusY = CoordinateMinus(layout.cy, kite.width.y);
    int tailX = TailCoordinate(layout.cx, kite.tip.x, kite.tailFraction);
    int tailY = TailCoordinate(layout.cy, kite.tip.y, kite.tailFraction);
    DrawSegment(surface, tipX, tipY, plusX, plusY);
    DrawSegment(surface, tipX, tipY, minusX, minusY);
    DrawSegment(surface, tailX, tailY, plusX, plusY);
    DrawSegment(surface, tailX, tailY, minusX, minusY);
}

void DrawHands(const FaceSurface& surface, const FaceLayout& layout, const LocalTime& time,
               double fraction) {
    HandAngles angles = ComputeHandAngles(time, fraction);

    // The second hand reaches 5 % past the dial and is drawn tip first, so the
    // centre pixel is left to the kites.
    Offset second = PolarOffset(HandDirection(angles.second), layout.radius * 105 / 100);
    DrawSegment(surface, Coordinate(layout.cx, second.x), Coordinate(layout.cy, second.y),
                layout.cx, layout.cy);

    int halfWidth = layout.radius * 5 / 100;
    Kite hour = ComputeKite(angles.hour, layout.radius * 70 / 100, halfWidth, kSeventh);
    Kite minute = ComputeKite(angles.minute, layout.radius * 90 / 100, halfWidth, kNinth);
    DrawKite(surface, layout, hour);
    DrawKite(surface, layout, minute);
}

// Drawn last, so its opaque box covers the lines beneath it. The position does
// not depend on the text's width.
void DrawDateLabel(const FaceSurface& surface, const FaceLayout& layout, const LocalTime& time) {
    int year = 0;
    if (!CalendarYear(time, &year)) return;
    char label[32];
    wsprintfA(label, kLabelFormat, year, time.tm_mon + 1, time.tm_mday);
    surface.textOut(surface.context, layout.cx - kLabelOffsetX, layout.cy + layout.cy / 2, label,
                    static_cast<int>(strlen(label)));
}

}  // namespace

bool CalendarYear(const LocalTime& time, int* year) {
    // Compared before adding: tm_year + 1900 itself overflows past INT_MAX - 1900.
    if (time.tm_year > INT_MAX - 1900) return false;
    *year = time.tm_year + 1900;
    return true;
}

double NextTickAngle(double theta) {
    return ToDouble(static_cast<long double>(theta) + static_cast<long double>(kPi) * kSixth);
}

FaceLayout ComputeFaceLayout(int width, int height) {
    FaceLayout layout;
    layout.cx = width / 2;
    layout.cy = height / 2;
    layout.radius = (layout.cx < layout.cy ? layout.cx : layout.cy) - kDialMargin;
    return layout;
}

int DrawSegment(const FaceSurface& surface, int x1, int y1, int x2, int y2) {
    surface.moveTo(surface.context, x1, y1);
    return surface.lineTo(surface.context, x2, y2);
}

void DrawClockFace(const FaceSurface& surface, const LocalTime& time, double fraction, int width,
                   int height) {
    FaceLayout layout = ComputeFaceLayout(width, height);
    int r = layout.radius;
    surface.ellipse(surface.context, layout.cx - r, layout.cy - r, layout.cx + r, layout.cy + r);
    DrawTicks(surface, layout);
    DrawHands(surface, layout, time, fraction);
    DrawDateLabel(surface, layout, time);
}
