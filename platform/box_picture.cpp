// The box's picture (box_picture.h): the layout and the painting that the X11
// box has always had, shared by every backend's box.
#include "box_picture.h"

#include "gdi_services.h"

#include <stdlib.h>

namespace boxpic {

namespace {

// Builds the message box as an in-memory pixel array that a backend can show in a window. DrawBox
// splits the text into lines, LayOut measures them to set the box size, the pixel buffer and the
// button rectangle, and Paint then fills that buffer from the same lines and line height. InButton
// tests points against the rectangle LayOut stored, and FreeBox releases the buffer.
const uint32_t kFace = 0xF0F0F0;  // dialog background
const uint32_t kText = 0x000000;
const uint32_t kButtonFace = 0xE1E1E1;
const uint32_t kButtonEdge = 0x707070;
const uint32_t kSignYellow = 0xFFCC00;
const int kMargin = 16;
const int kSignSize = 32;
const int kButtonWidth = 80;
const int kButtonHeight = 26;
const int kMaxLines = 16;
const int kMaxTextWidth = 1600;

// A view into the caller's text, neither copied nor terminated, so the text must outlive it.
struct Line {
    const char* bytes;
    int count;
};

// Clamps to the box, so callers may pass rectangles that stick out; an empty or inverted one
// paints nothing.
void FillRect(Box* box, int left, int top, int right, int bottom, uint32_t color) {
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > box->width) right = box->width;
    if (bottom > box->height) bottom = box->height;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) box->pixels[y * box->width + x] = color;
}

// The warning sign: a yellow triangle whose row r (0 at the apex) spans
// r / 2 pixels either side of the centre column, with a black bar and dot.
void DrawWarningSign(Box* box, int left, int top) {
    const int centre = left + kSignSize / 2;
    for (int row = 0; row < kSignSize - 2; ++row) {
        // Row 0 is 2 pixels wide and row 29 is 30, which keeps the triangle inside its 32-pixel
        // square.
        int half = row / 2 + 1;
        FillRect(box, centre - half, top + row, centre + half, top + row + 1, kSignYellow);
    }
    FillRect(box, centre - 1, top + 10, centre + 1, top + 22, kText);
    FillRect(box, centre - 1, top + 24, centre + 1, top + 27, kText);
}

// Splits the text at line feeds; 0x0A is never the trail byte of a two-byte
// code page 932 character, so the split keeps characters whole.
int SplitLines(const char* text, Line* lines) {
    int count = 0;
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == '\n' || *p == '\0') {
            // Lines past the sixteenth are dropped. Empty text still gives one empty line, and a
            // trailing line feed adds one.
            if (count < kMaxLines) lines[count++] = {start, static_cast<int>(p - start)};
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    return count;
}

// The layer's text call measures without drawing when given no pixels.
void MeasureLine(const Line& line, int* width, int* height) {
    *height = 0;
    *width =
        layer::DrawText932(nullptr, 0, 0, 0, 0, 0, line.bytes, line.count, kText, kFace, height);
    if (*width > kMaxTextWidth) *width = kMaxTextWidth;
}

// Every line gets the height of the tallest, at least 16. The text's left edge, 60 with a sign and
// 16 without, must match the one Paint computes.
bool LayOut(Box* box, const Line* lines, int lineCount, bool sign, int* lineHeight) {
    int textWidth = 0;
    *lineHeight = 16;
    for (int i = 0; i < lineCount; ++i) {
        int width = 0, height = 0;
        MeasureLine(lines[i], &width, &height);
        if (width > textWidth) textWidth = width;
        if (height > *lineHeight) *lineHeight = height;
    }
    int textLeft = kMargin + (sign ? kSignSize + 12 : 0);
    int textHeight = *lineHeight * lineCount;
    int bodyHeight = sign && kSignSize > textHeight ? kSignSize : textHeight;
    box->width = textLeft + textWidth + kMargin;
    // The minimum width is 192, which puts the button at columns 56 to 135.
    if (box->width < 2 * kMargin + kButtonWidth + 80) box->width = 2 * kMargin + kButtonWidth + 80;
    box->height = kMargin + bodyHeight + 16 + kButtonHeight + kMargin;
    // Widening to size_t first keeps the product out of int arithmetic. On failure the pixels stay
    // null and the button is left unset.
    box->pixels = static_cast<uint32_t*>(calloc(static_cast<size_t>(box->width) * box->height, 4));
    if (!box->pixels) return false;
    box->button.left = (box->width - kButtonWidth) / 2;
    box->button.top = box->height - kMargin - kButtonHeight;
    box->button.right = box->button.left + kButtonWidth;
    box->button.bottom = box->button.top + kButtonHeight;
    return true;
}

void Paint(Box* box, const Line* lines, int lineCount, bool sign, int lineHeight) {
    FillRect(box, 0, 0, box->width, box->height, kFace);
    int textLeft = kMargin;
    if (sign) {
        DrawWarningSign(box, kMargin, kMargin);
        textLeft += kSignSize + 12;
    }
    // Text shorter than the sign is centred beside it: one 16-pixel line moves down 8, to row 24.
    // Taller text starts at the margin.
    int textTop =
        kMargin +
        (sign && lineHeight * lineCount < kSignSize ? (kSignSize - lineHeight * lineCount) / 2 : 0);
    for (int i = 0; i < lineCount; ++i) {
        int height = 0;
        layer::DrawText932(box->pixels, box->width, box->width, box->height, textLeft,
                           textTop + i * lineHeight, lines[i].bytes, lines[i].count, kText, kFace,
                           &height);
    }
    const RECT& b = box->button;
    FillRect(box, b.left, b.top, b.right, b.bottom, kButtonEdge);
    // Insetting the face by one pixel leaves the edge colour showing as a border.
    FillRect(box, b.left + 1, b.top + 1, b.right - 1, b.bottom - 1, kButtonFace);
    int okWidth = 0, okHeight = 0;
    Line ok = {"OK", 2};
    MeasureLine(ok, &okWidth, &okHeight);
    layer::DrawText932(
        box->pixels, box->width, box->width, box->height, b.left + (kButtonWidth - okWidth) / 2,
        b.top + (kButtonHeight - okHeight) / 2, "OK", 2, kText, kButtonFace, &okHeight);
}

}  // namespace

// On success the caller owns the pixels and releases them with FreeBox; on failure there is
// nothing to free.
bool DrawBox(const char* text, bool warningSign, Box* box) {
    Line lines[kMaxLines];
    int lineCount = SplitLines(text, lines);
    int lineHeight = 16;
    if (!LayOut(box, lines, lineCount, warningSign, &lineHeight)) return false;
    Paint(box, lines, lineCount, warningSign, lineHeight);
    return true;
}

// Clearing the pointer makes a repeated call harmless.
void FreeBox(Box* box) {
    free(box->pixels);
    box->pixels = nullptr;
}

// Right and bottom are exclusive, matching the pixels FillRect painted.
bool InButton(const Box& box, int x, int y) {
    return x >= box.button.left && x < box.button.right && y >= box.button.top &&
           y < box.button.bottom;
}

}  // namespace boxpic
