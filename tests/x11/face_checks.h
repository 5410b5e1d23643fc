// Checks of the clock face on a screenshot, shared by the end-to-end tests:
// where the layout rule puts the dial for a client area, whether its outline
// is on the screen, and whether anything was drawn outside the client area.
#pragma once

#include "x11_session.h"

#include <stdint.h>

#include <string>

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

struct Dial {
    int cx, cy, radius;  // in root coordinates
};

// The layout rule of the face for a client area whose top-left corner is
// (originX, originY) of the root: centre at half the client size (integer
// division), radius the smaller half less 10.
Dial DialFor(int originX, int originY, int width, int height);

// A pixel of that colour at (x, y) or one of its eight neighbours.
bool RedNear(const Picture& picture, int x, int y);
bool WhiteNear(const Picture& picture, int x, int y);

// Points of the dial, every 5 degrees, that have a red pixel within one
// pixel; `covered` counts the other points that lie under the date label.
int DialHits(const Picture& picture, const Dial& dial, int* covered = nullptr);

// The whole dial (a `const Dial*` context) is on the screen, but where the
// label covers it: a test for WaitForPicture.
bool DialDrawn(const Picture& picture, const void* context);

// Every pixel of the screen outside a client area of width x height whose
// window's outer top-left corner is (x, y): within the border `borderColour`,
// the rest black. The first that is not, as text; empty when all are.
std::string StrayPixelOutside(const Picture& picture, int x, int y, int width, int height,
                              int border, uint32_t borderColour);
