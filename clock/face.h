// The clock picture: one call draws the dial, twelve ticks, the three hands
// and the date label for one sample of the local time.
#pragma once

#include <time.h>

// The broken-down local time as the standard library's local-time conversion
// gives it.
typedef struct tm LocalTime;

// The four operations the face draws with, so that it makes no window-system
// call of its own: a GDI device context in the program, a recording in tests.
struct FaceSurface {
    void* context;
    void (*ellipse)(void* context, int left, int top, int right, int bottom);
    void (*moveTo)(void* context, int x, int y);  // MoveToEx with no old position
    int (*lineTo)(void* context, int x, int y);
    void (*textOut)(void* context, int x, int y, const char* bytes, int count);
};

// Dial geometry of one call, from the client size.
struct FaceLayout {
    int cx;      // W / 2
    int cy;      // H / 2
    int radius;  // smaller of cx and cy, minus the margin; may be 0 or negative
};

FaceLayout ComputeFaceLayout(int width, int height);

// The tick after the one at `theta`: theta + π · (1/6), rounded to double.
double NextTickAngle(double theta);

// Moves to (x1, y1) and draws to (x2, y2): the start pixel is painted, the end
// pixel is not. Returns LineTo's result.
int DrawSegment(const FaceSurface& surface, int x1, int y1, int x2, int y2);

// The calendar year of `time` (tm_year counts from 1900), added without
// overflow. Returns false where the year does not fit an int: the frame treats
// such a time as a failed local-time conversion.
bool CalendarYear(const LocalTime& time, int* year);

// `fraction` is the sub-second count divided by ten, used without bound.
// A time whose year CalendarYear refuses gets no date label.
void DrawClockFace(const FaceSurface& surface, const LocalTime& time, double fraction, int width,
                   int height);
