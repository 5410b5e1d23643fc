// The modal box of MessageBoxA: its text on stderr in UTF-8, and, where a
// display is open, a small window with the caption as its title, the text in
// the layer's system font, a warning sign for MB_ICONWARNING and one OK
// button. Enter, Escape, Space, a click on OK or the window manager's close
// button end it; it answers IDOK.
#include "x11/x11_internal.h"

#include "box_picture.h"
#include "layer_internal.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <iconv.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

using boxpic::Box;

// Draws through a window of the box's own size (x11_present.cpp's pixel path
// handles the visual), so the box needs no transfer code of its own.
Window CreateBoxWindow(Display* display, const Box& box, uint32_t owner, const char* title) {
    int originX = 0, originY = 0, screenWidth = 0, screenHeight = 0;
    x11::PrimaryOrigin(&originX, &originY);
    backend::ScreenSize(&screenWidth, &screenHeight);
    // A dialog: a window manager may frame and place it.
    uint32_t id =
        backend::CreateNativeWindow(backend::kDialog, 0, (screenWidth - box.width) / 2,
                                    (screenHeight - box.height) / 2, box.width, box.height);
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
        case KeyPress: return IsCloseKey(&event->xkey);
        case ButtonRelease:
            return event->xbutton.button == Button1 &&
                   boxpic::InButton(box, event->xbutton.x, event->xbutton.y);
        case ClientMessage:
            return static_cast<Atom>(event->xclient.data.l[0]) ==
                   XInternAtom(display, "WM_DELETE_WINDOW", False);
        case DestroyNotify:
            // The box went with the server's own notice only; any client can
            // send one (send_event set) for a box that is still there.
            return !event->xdestroywindow.send_event;
        default: return false;
    }
}

// A signal leaves its byte in the pipe, so that WaitEvents still ends the
// run after the box has closed.
bool SignalPending() {
    if (endsig::Fd() < 0) return false;
    struct pollfd fd = {endsig::Fd(), POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
}

void RunModalLoop(Display* display, Window id, const Box& box) {
    for (;;) {
        if (!x11::Conn() || SignalPending()) return;
        if (XPending(display) == 0) {
            struct pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0},
                                    {endsig::Fd(), POLLIN, 0}};
            poll(fds, endsig::Fd() >= 0 ? 2 : 1, -1);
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
    Box box;
    if (!boxpic::DrawBox(text, (type & 0xF0) == MB_ICONWARNING, &box)) return;
    Window id = CreateBoxWindow(display, box, owner, title);
    if (id) {
        XMapRaised(display, id);
        RunModalLoop(display, id, box);
        backend::DestroyNativeWindow(static_cast<uint32_t>(id));
        if (x11::Conn()) XFlush(display);
    }
    boxpic::FreeBox(&box);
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

namespace backend::x11b {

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

}  // namespace backend::x11b
