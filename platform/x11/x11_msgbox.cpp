// The modal box of MessageBoxA: its text on stderr in UTF-8, and, where a
// display is open, a small window with the caption as its title, the text in
// the layer's system font, a warning sign for MB_ICONWARNING and one OK
// button. Enter, Escape, Space, a click on OK or the window manager's close
// button end it; it answers IDOK.
#include "x11/x11_internal.h"

#include "layer_internal.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <iconv.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const uint32_t kFace = 0xF0F0F0;       // dialog background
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

struct Line {
    const char* bytes;
    int count;
};

struct Box {
    int width, height;
    uint32_t* pixels;
    RECT button;
};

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
    *width = layer::DrawText932(nullptr, 0, 0, 0, 0, 0, line.bytes, line.count, kText, kFace,
                                height);
    if (*width > kMaxTextWidth) *width = kMaxTextWidth;
}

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
    if (box->width < 2 * kMargin + kButtonWidth + 80) box->width = 2 * kMargin + kButtonWidth + 80;
    box->height = kMargin + bodyHeight + 16 + kButtonHeight + kMargin;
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
    int textTop = kMargin + (sign && lineHeight * lineCount < kSignSize
                                 ? (kSignSize - lineHeight * lineCount) / 2
                                 : 0);
    for (int i = 0; i < lineCount; ++i) {
        int height = 0;
        layer::DrawText932(box->pixels, box->width, box->width, box->height, textLeft,
                           textTop + i * lineHeight, lines[i].bytes, lines[i].count, kText, kFace,
                           &height);
    }
    const RECT& b = box->button;
    FillRect(box, b.left, b.top, b.right, b.bottom, kButtonEdge);
    FillRect(box, b.left + 1, b.top + 1, b.right - 1, b.bottom - 1, kButtonFace);
    int okWidth = 0, okHeight = 0;
    Line ok = {"OK", 2};
    MeasureLine(ok, &okWidth, &okHeight);
    layer::DrawText932(box->pixels, box->width, box->width, box->height,
                       b.left + (kButtonWidth - okWidth) / 2, b.top + (kButtonHeight - okHeight) / 2,
                       "OK", 2, kText, kButtonFace, &okHeight);
}

// Draws through a window of the box's own size (x11_present.cpp's pixel path
// handles the visual), so the box needs no transfer code of its own.
Window CreateBoxWindow(Display* display, const Box& box, uint32_t owner, const char* title) {
    int originX = 0, originY = 0, screenWidth = 0, screenHeight = 0;
    x11::PrimaryOrigin(&originX, &originY);
    backend::ScreenSize(&screenWidth, &screenHeight);
    // A dialog: a window manager may frame and place it.
    uint32_t id = backend::CreateNativeWindow(backend::kDialog, 0, (screenWidth - box.width) / 2,
                                              (screenHeight - box.height) / 2, box.width,
                                              box.height);
    if (!id) return 0;
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        hints->flags = PPosition | PMinSize | PMaxSize;
        hints->x = originX + (screenWidth - box.width) / 2;
        hints->y = originY + (screenHeight - box.height) / 2;
        hints->min_width = hints->max_width = box.width;
        hints->min_height = hints->max_height = box.height;
    }
    Xutf8SetWMProperties(display, id, title, title, nullptr, 0, hints, nullptr, nullptr);
    if (hints) XFree(hints);
    if (owner && x11::FindWindow(owner)) XSetTransientForHint(display, id, owner);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, id, &deleteWindow, 1);
    return id;
}

bool IsCloseKey(XKeyEvent* event) {
    KeySym keysym = XLookupKeysym(event, 0);
    return keysym == XK_Return || keysym == XK_KP_Enter || keysym == XK_Escape ||
           keysym == XK_space;
}

bool InButton(const Box& box, int x, int y) {
    return x >= box.button.left && x < box.button.right && y >= box.button.top &&
           y < box.button.bottom;
}

// One event of the modal loop; true when it closes the box. While the box is
// up its owner takes no input, as the platform disables the owner: input for
// our other windows is dropped, their exposes and destruction still pass.
bool HandleBoxEvent(Display* display, Window id, const Box& box, XEvent* event) {
    if (event->xany.window != id) {
        if (event->type != KeyPress && event->type != KeyRelease && event->type != ButtonPress &&
            event->type != ButtonRelease && event->type != MotionNotify)
            x11::DispatchEvent(*event);
        return false;
    }
    switch (event->type) {
    case MapNotify:
        x11::BeginTrap();
        XSetInputFocus(display, id, RevertToParent, CurrentTime);
        x11::EndTrap();
        return false;
    case Expose:
        backend::PresentPixels(id, 0, 0, box.width, box.height, box.pixels, box.width, nullptr);
        return false;
    case KeyPress:
        return IsCloseKey(&event->xkey);
    case ButtonRelease:
        return event->xbutton.button == Button1 && InButton(box, event->xbutton.x, event->xbutton.y);
    case ClientMessage:
        return static_cast<Atom>(event->xclient.data.l[0]) ==
               XInternAtom(display, "WM_DELETE_WINDOW", False);
    case DestroyNotify:
        // The box went with the server's own notice only; any client can
        // send one (send_event set) for a box that is still there.
        return !event->xdestroywindow.send_event;
    default:
        return false;
    }
}

// A signal leaves its byte in the pipe, so that WaitEvents still ends the
// run after the box has closed.
bool SignalPending() {
    if (x11::SignalFd() < 0) return false;
    struct pollfd fd = {x11::SignalFd(), POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
}

void RunModalLoop(Display* display, Window id, const Box& box) {
    for (;;) {
        if (!x11::Conn() || SignalPending()) return;
        if (XPending(display) == 0) {
            struct pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0},
                                    {x11::SignalFd(), POLLIN, 0}};
            poll(fds, x11::SignalFd() >= 0 ? 2 : 1, -1);
            if (!x11::Conn()) return;
            if (XEventsQueued(display, QueuedAfterReading) == 0) continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (HandleBoxEvent(display, id, box, &event)) return;
    }
}

void ShowBox(const char* text, const char* title, uint32_t owner, unsigned type) {
    Display* display = x11::Conn();
    Line lines[kMaxLines];
    int lineCount = SplitLines(text, lines);
    bool sign = (type & 0xF0) == MB_ICONWARNING;
    Box box;
    int lineHeight = 16;
    if (!LayOut(&box, lines, lineCount, sign, &lineHeight)) return;
    Paint(&box, lines, lineCount, sign, lineHeight);
    Window id = CreateBoxWindow(display, box, owner, title);
    if (id) {
        XMapRaised(display, id);
        RunModalLoop(display, id, box);
        backend::DestroyNativeWindow(static_cast<uint32_t>(id));
        if (x11::Conn()) XFlush(display);
    }
    free(box.pixels);
}

}  // namespace

namespace x11 {

void Cp932ToUtf8(const char* bytes, char* out, int outSize) {
    Text& text = g_backend.text;
    if (!text.converterTried) {
        text.converterTried = true;
        text.converter = iconv_open("UTF-8", "CP932");
    }
    iconv_t converter = text.converter;
    size_t inLeft = strlen(bytes);
    size_t outLeft = static_cast<size_t>(outSize) - 1;
    char* in = const_cast<char*>(bytes);
    char* target = out;
    while (inLeft > 0 && outLeft > 0) {
        if (converter != reinterpret_cast<iconv_t>(-1) &&
            iconv(converter, &in, &inLeft, &target, &outLeft) != static_cast<size_t>(-1))
            break;
        // A byte that isn't code page 932 (or no converter): '?' for it.
        if (outLeft == 0 || inLeft == 0) break;
        *target++ = '?';
        --outLeft;
        ++in;
        --inLeft;
    }
    *target = '\0';
}

}  // namespace x11

namespace backend {

int MessageBox(uint32_t owner, const char* text, const char* caption, unsigned type) {
    if (!text) text = "";
    if (!caption) caption = "";
    char textUtf8[2048];
    char captionUtf8[512];
    x11::Cp932ToUtf8(text, textUtf8, sizeof textUtf8);
    x11::Cp932ToUtf8(caption, captionUtf8, sizeof captionUtf8);
    fprintf(stderr, "%s: %s\n", captionUtf8, textUtf8);
    if (Open() && x11::Conn()) ShowBox(text, captionUtf8, owner, type);
    return IDOK;
}

}  // namespace backend
