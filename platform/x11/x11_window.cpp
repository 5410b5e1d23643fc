// The X11 backend's windows: creation of each kind (full screen:
// override-redirect on the primary output; dialog: on the primary output,
// left to the window manager; child: inside a parent of ours or a foreign
// one), the input grabs of the full-screen window, the cursor, the transfer
// of the layer's pixels, and the host window as hosted mode reports it.
#include "x11/x11_internal.h"
#include "x11/x11_cursor.h"
#include "x11/x11_host.h"

#include "layer_internal.h"

#include <X11/cursorfont.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifdef REDCLOCK_HAVE_XSHM
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

#include <vector>

namespace {

// This file's parts of the record, by shorter names.
x11::NativeWindow (&g_windows)[x11::kMaxWindows] = x11::g_backend.windows;
x11::Grabs& g_grabs = x11::g_backend.grabs;
x11::Cursors& g_cursors = x11::g_backend.cursors;
x11::PointerTrack& g_pointer = x11::g_backend.pointer;
x11::PresentScratch& g_scratch = x11::g_backend.present;

// Request codes of the frame's requests (the protocol headers clash with the
// layer's own BOOL): core PutImage, PolyFillRectangle and PolyPoint (a
// frame's changed pixels), MIT-SHM's PutImage;
// and of the map's: ChangeWindowAttributes (the background), ConfigureWindow
// (the raise), MapWindow.
const int kPutImageRequest = 72;
const int kPolyFillRectangleRequest = 70;
const int kPolyPointRequest = 64;
const int kShmPutImageMinor = 3;
const int kChangeWindowAttributesRequest = 2;
const int kMapWindowRequest = 8;
const int kConfigureWindowRequest = 12;

const long kEventMask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                        ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
// Inside a host the host owns input: with no key, button or motion event
// selected on our window, X hands them on to the host window behind it.
const long kHostedEventMask = ExposureMask | StructureNotifyMask;
const unsigned kPointerGrabMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
// A screen locker retries its grabs for a while: another client (a menu, a
// drag) may hold the keyboard or pointer for a moment after our window maps.
const uint64_t kGrabRetryMs = 1000;
// After that the run goes on, trying again this often until both grabs are
// ours: without the keyboard grab, keys go to whichever window has the focus,
// which may be an application under the saver, and none would end the run.
const uint64_t kGrabTryPeriodMs = 100;

x11::NativeWindow* FreeSlot() {
    for (x11::NativeWindow& window : g_windows)
        if (window.id == 0) return &window;
    return nullptr;
}

void SleepMs(long ms) {
    struct timespec pause = {0, ms * 1000000L};
    nanosleep(&pause, nullptr);
}

Cursor BlankCursor(Display* display) {
    if (!g_cursors.blank) g_cursors.blank = x11::CreateBlankCursor(display, x11::Root());
    return g_cursors.blank;
}

Cursor ArrowCursor(Display* display) {
    if (!g_cursors.arrow) g_cursors.arrow = XCreateFontCursor(display, XC_left_ptr);
    return g_cursors.arrow;
}

bool HostIsLsbFirst() {
    const uint32_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    return first == 1;
}

// The layer's 0x00RRGGBB words go to the server unchanged where the visual's
// ZPixmap is 32 bits per pixel with red, green and blue in those bits, in the
// byte order this host stores them.
bool IsDirectFormat(const x11::NativeWindow& window, const XImage* image) {
    const Visual* visual = window.visual;
    bool hostOrder = (image->byte_order == LSBFirst) == HostIsLsbFirst();
    return visual->c_class == TrueColor && visual->red_mask == 0xFF0000 &&
           visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF &&
           image->bits_per_pixel == 32 && hostOrder;
}

// Scales one 8-bit channel into the bits of `mask`.
unsigned long ChannelToMask(unsigned value, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    int bits = 0;
    while ((mask >> (shift + bits)) & 1) ++bits;
    unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8)
                                     : static_cast<unsigned long>(value) >> (8 - bits);
    return (scaled << shift) & mask;
}

unsigned long ConvertPixel(const Visual* visual, uint32_t rgb) {
    return ChannelToMask((rgb >> 16) & 0xFF, visual->red_mask) |
           ChannelToMask((rgb >> 8) & 0xFF, visual->green_mask) |
           ChannelToMask(rgb & 0xFF, visual->blue_mask);
}

#ifdef REDCLOCK_HAVE_XSHM
// Shared memory only where the server attaches the segment for this client
// (a remote or sandboxed client is refused). The segment is marked for
// removal as soon as the server holds it, so none outlives a crash.
XImage* CreateSharedImage(Display* display, x11::NativeWindow* window) {
    if (!XShmQueryExtension(display)) return nullptr;
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (g_scratch.shmOpcode < 0 &&
        XQueryExtension(display, "MIT-SHM", &opcode, &firstEvent, &firstError))
        g_scratch.shmOpcode = opcode;
    XShmSegmentInfo* info = &window->shm;
    memset(info, 0, sizeof *info);
    XImage* image = XShmCreateImage(display, window->visual, window->depth, ZPixmap, nullptr,
                                    info, window->width, window->height);
    if (!image) return nullptr;
    info->shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height,
                         IPC_CREAT | 0600);
    if (info->shmid < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    void* address = shmat(info->shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(info->shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return nullptr;
    }
    info->shmaddr = image->data = static_cast<char*>(address);
    info->readOnly = False;
    x11::BeginTrap();
    Bool attached = XShmAttach(display, info);
    int error = x11::EndTrap();
    shmctl(info->shmid, IPC_RMID, nullptr);
    if (!attached || error != 0) {
        shmdt(address);
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}
#endif

XImage* CreatePlainImage(Display* display, x11::NativeWindow* window) {
    XImage* image = XCreateImage(display, window->visual, static_cast<unsigned>(window->depth),
                                 ZPixmap, 0, nullptr, static_cast<unsigned>(window->width),
                                 static_cast<unsigned>(window->height), 32, 0);
    if (!image) return nullptr;
    image->data = static_cast<char*>(calloc(static_cast<size_t>(image->bytes_per_line),
                                            static_cast<size_t>(image->height)));
    if (!image->data) {
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

bool EnsureImage(Display* display, x11::NativeWindow* window) {
    if (window->image) return true;
#ifdef REDCLOCK_HAVE_XSHM
    window->image = CreateSharedImage(display, window);
    window->shared = window->image != nullptr;
#endif
    if (!window->image) window->image = CreatePlainImage(display, window);
    if (!window->image) return false;
    window->presented = false;
    window->directFormat = IsDirectFormat(*window, window->image);
    if (window->directFormat) {
        // Every kind of copy starts zeroed: a fresh segment, a calloc'd
        // block, fresh anonymous pages.
        uint32_t* pixels = reinterpret_cast<uint32_t*>(window->image->data);
        if (window->shared) {
            window->copyBytes =
                static_cast<size_t>(window->image->bytes_per_line) * window->image->height;
            window->copy = static_cast<uint32_t*>(layer::AllocatePixelMemory(window->copyBytes));
            if (window->copy) pixels = window->copy;
        }
        window->shown = new present::Shown();
        present::InitShown(window->shown, pixels, window->width, window->height,
                           window->image->bytes_per_line / 4, window->fillBits);
    }
    if (!window->directFormat && window->visual->c_class != TrueColor &&
        window->visual->c_class != DirectColor)
        x11::ReportOnce("visual", "the window's visual is not TrueColor; colours may be wrong");
    return true;
}

void FreeImage(Display* display, x11::NativeWindow* window) {
    if (!window->image) return;
    delete window->shown;
    window->shown = nullptr;
    layer::FreePixelMemory(window->copy, window->copyBytes);
    window->copy = nullptr;
    window->copyBytes = 0;
#ifdef REDCLOCK_HAVE_XSHM
    if (window->shared) {
        if (display) XShmDetach(display, &window->shm);
        shmdt(window->shm.shmaddr);
        window->image->data = nullptr;
    }
#endif
    (void)display;
    XDestroyImage(window->image);  // frees the plain image's pixels too
    window->image = nullptr;
    window->shared = false;
}

// The visual's own pixel format, one pixel at a time; every pixel of the
// rectangle is sent.
void ConvertRect(x11::NativeWindow* window, int x, int y, int width, int height,
                 const uint32_t* pixels, int stride) {
    XImage* image = window->image;
    for (int row = 0; row < height; ++row) {
        const uint32_t* source = pixels + static_cast<ptrdiff_t>(row) * stride;
        for (int column = 0; column < width; ++column)
            XPutPixel(image, x + column, y + row,
                      ConvertPixel(window->visual, source[column]) | window->fillBits);
    }
}

// A copy apart from the segment: the rectangle's rows go into the segment,
// which a put then reads.
void StageRect(const x11::NativeWindow& window, const RECT& r) {
    if (!window.copy) return;
    size_t stride = static_cast<size_t>(window.image->bytes_per_line) / 4;
    uint32_t* segment = reinterpret_cast<uint32_t*>(window.image->data);
    size_t bytes = static_cast<size_t>(r.right - r.left) * sizeof(uint32_t);
    for (int y = r.top; y < r.bottom; ++y) {
        size_t at = static_cast<size_t>(y) * stride + static_cast<size_t>(r.left);
        memcpy(segment + at, window.copy + at, bytes);
    }
}

void PutRect(Display* display, const x11::NativeWindow& window, const RECT& r) {
    unsigned w = static_cast<unsigned>(r.right - r.left), h = static_cast<unsigned>(r.bottom - r.top);
#ifdef REDCLOCK_HAVE_XSHM
    // No completion event and no wait: the segment is only ever written with
    // pixels of finished frames, and the puts of the next frame follow this
    // one on the same connection, so whenever the server reads, the window
    // ends up showing the newest frame exactly. A wait here would cost a
    // wake-up of the saver per frame.
    if (window.shared) {
        XShmPutImage(display, window.id, window.gc, window.image, r.left, r.top, r.left, r.top, w,
                     h, False);
        return;
    }
#endif
    XPutImage(display, window.id, window.gc, window.image, r.left, r.top, r.left, r.top, w, h);
}

// The layer's own pixels as an image of the window's format (direct format
// only), for puts that do not go through the shared image: Xlib sends the
// rows of each rectangle from them.
struct SourceImage {
    XImage* image;
    RECT box;
};

SourceImage WrapSource(const x11::NativeWindow& window, const RECT& box, const uint32_t* pixels,
                       int stride) {
    XImage* image = XCreateImage(x11::Conn(), window.visual, static_cast<unsigned>(window.depth),
                                 ZPixmap, 0, reinterpret_cast<char*>(const_cast<uint32_t*>(pixels)),
                                 static_cast<unsigned>(box.right - box.left),
                                 static_cast<unsigned>(box.bottom - box.top), 32, stride * 4);
    return SourceImage{image, box};
}

void FreeSource(SourceImage* source) {
    if (!source->image) return;
    source->image->data = nullptr;  // the layer's
    XDestroyImage(source->image);
    source->image = nullptr;
}

// A rectangle read from the layer's pixels: a core put, which copies them
// into the request and leaves the shared image alone.
void PutFromSource(Display* display, const x11::NativeWindow& window, const SourceImage& source,
                   const RECT& r) {
    if (!source.image) return;
    XPutImage(display, window.id, window.gc, source.image, r.left - source.box.left,
              r.top - source.box.top, r.left, r.top, static_cast<unsigned>(r.right - r.left),
              static_cast<unsigned>(r.bottom - r.top));
}

// The GC's clip list stays from one frame to the next, where the next frame
// sets its own; a fill or a single put takes it off first.
void Unclip(Display* display, x11::NativeWindow* window) {
    if (!window->clipped) return;
    XSetClipMask(display, window->gc, None);
    window->clipped = false;
}

// Single pixels of one colour: the server draws points, each exactly its
// pixel, whatever the GC's line rules.
void SendDots(Display* display, const x11::NativeWindow& window, const present::Send& send) {
    // Sized first and written through plain pointers: a push_back a point
    // stores the vector's end back into the global record each time, which
    // cost more than the copy itself at a hand's thousands of points.
    std::vector<XPoint>& points = g_scratch.points;
    const size_t count = send.dotEnd - send.dotBegin;
    points.resize(count);
    const present::Dot* dot = window.shown->dots.data() + send.dotBegin;
    XPoint* point = points.data();
    for (size_t i = 0; i < count; ++i) point[i] = XPoint{dot[i].x, dot[i].y};
    XSetForeground(display, window.gc, send.pixel);
    XDrawPoints(display, window.id, window.gc, points.data(), static_cast<int>(count),
                CoordModeOrigin);
}

// Fills first, then the copies: several copies go as one put of their
// bounding box through a clip list of them, two requests rather than one a
// rectangle, and the server still copies only the rectangles. Rectangles
// from the source go one put each, so that only their pixels are sent.
void SendAll(Display* display, x11::NativeWindow* windowState, const SourceImage& source) {
    const x11::NativeWindow& window = *windowState;
    std::vector<XRectangle>& clip = g_scratch.clip;
    clip.clear();
    RECT bounds = {0, 0, 0, 0};
    for (const present::Send& send : g_scratch.sends) {
        const RECT& r = send.rect;
        if (send.fill || send.fromSource || send.dots) Unclip(display, windowState);
        if (send.dots) {
            SendDots(display, window, send);
            continue;
        }
        if (send.fill) {
            XSetForeground(display, window.gc, send.pixel);
            XFillRectangle(display, window.id, window.gc, r.left, r.top,
                           static_cast<unsigned>(r.right - r.left),
                           static_cast<unsigned>(r.bottom - r.top));
            continue;
        }
        if (send.fromSource) {
            PutFromSource(display, window, source, r);
            continue;
        }
        bounds = clip.empty() ? r
                              : RECT{bounds.left < r.left ? bounds.left : r.left,
                                     bounds.top < r.top ? bounds.top : r.top,
                                     bounds.right > r.right ? bounds.right : r.right,
                                     bounds.bottom > r.bottom ? bounds.bottom : r.bottom};
        clip.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                  static_cast<unsigned short>(r.right - r.left),
                                  static_cast<unsigned short>(r.bottom - r.top)});
        StageRect(window, r);
    }
    if (clip.size() == 1) {
        Unclip(display, windowState);
        PutRect(display, window, bounds);
    } else if (clip.size() > 1) {
        XSetClipRectangles(display, window.gc, 0, 0, clip.data(), static_cast<int>(clip.size()),
                           Unsorted);
        windowState->clipped = true;
        PutRect(display, window, bounds);
    }
}

// From the moment the pointer grab is held every movement is reported to
// us: one query then, and the events after it.
void StartPointerTracking(Display* display) {
    Window root = 0, child = 0;
    int winX = 0, winY = 0;
    unsigned int mask = 0;
    g_pointer.serial = NextRequest(display);
    g_pointer.sameScreen = XQueryPointer(display, x11::Root(), &root, &child, &g_pointer.x,
                                         &g_pointer.y, &winX, &winY, &mask) != False;
    g_pointer.tracked = x11::Conn() != nullptr;
}

// One try at each grab not yet held.
void TryGrabs(Display* display, Window id) {
    if (!g_grabs.keyboardHeld)
        g_grabs.keyboardHeld = XGrabKeyboard(display, id, True, GrabModeAsync, GrabModeAsync,
                                             CurrentTime) == GrabSuccess;
    if (!g_grabs.pointerHeld) {
        g_grabs.pointerHeld = XGrabPointer(display, id, True, kPointerGrabMask, GrabModeAsync,
                                           GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
        if (g_grabs.pointerHeld) StartPointerTracking(display);
    }
}

void GrabInput(Display* display, Window id) {
    uint64_t until = backend::NowMs() + kGrabRetryMs;
    g_grabs.keyboardHeld = g_grabs.pointerHeld = false;
    for (;;) {
        TryGrabs(display, id);
        bool held = g_grabs.keyboardHeld && g_grabs.pointerHeld;
        if (held || !x11::Conn() || backend::NowMs() >= until) break;
        SleepMs(20);
    }
    if (!x11::Conn()) return;
    if (!g_grabs.keyboardHeld)
        x11::ReportOnce("grab keyboard", "keyboard grab refused; trying again until it is free");
    if (!g_grabs.pointerHeld)
        x11::ReportOnce("grab pointer", "pointer grab refused; trying again until it is free");
    g_grabs.window = id;
    g_grabs.nextTry = backend::NowMs() + kGrabTryPeriodMs;
}

void Ungrab(Display* display) {
    if (!g_grabs.window) return;
    g_grabs.window = 0;
    g_pointer.tracked = false;
    g_grabs.keyboardHeld = g_grabs.pointerHeld = false;
    if (!display) return;
    XUngrabKeyboard(display, CurrentTime);
    XUngrabPointer(display, CurrentTime);
    XFlush(display);
}

// The grabs of a full-screen window are taken after its map, by the first
// present to it or the first wait: the map paints the window (its
// background, below), and a grab's reply would come only once the server has
// painted, while the first frame can be drawn meanwhile.
void TakeDueGrabs(Display* display) {
    if (!g_grabs.due) return;
    Window id = g_grabs.due;
    g_grabs.due = 0;
    GrabInput(display, id);
}

bool GrabMissing() {
    return g_grabs.window != 0 && !(g_grabs.keyboardHeld && g_grabs.pointerHeld);
}

void ReleaseWindow(Display* display, x11::NativeWindow* window) {
    if (g_grabs.due == window->id) g_grabs.due = 0;
    if (g_grabs.window == window->id) Ungrab(display);
    FreeImage(display, window);
    if (window->gc && display) XFreeGC(display, window->gc);
    memset(window, 0, sizeof *window);
}

// Maps the window. Where nothing was presented to it since its copy was made
// zeroed, and zero is black in its direct format, it is mapped with a black
// background: the server paints the window black as it maps it, which is
// what the copy holds, so the window shows the copy and the first frame sends
// only what is not black. The server paints while the first frame is being
// drawn. The background is None again at once: a later expose is left as it
// is until the frame arrives rather than flashing black first. Parts the map
// leaves unpainted (covered, or the parent unmapped) are exposed later, after
// that request, and sent then.
void MapPainted(Display* display, x11::NativeWindow* window) {
    bool black = window->shown && !window->presented && window->fillBits == 0;
    if (black) XSetWindowBackground(display, window->id, 0);
    XMapRaised(display, window->id);
    if (!black) return;
    // The map's own expose comes with an earlier serial than this request.
    window->wholeSentSerial = NextRequest(display);
    XSetWindowBackgroundPixmap(display, window->id, None);
    present::MarkShown(window->shown);
}

Window CreateXWindow(Display* display, backend::WindowKind kind, uint32_t parent, int x, int y,
                     int width, int height) {
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    // Background None: the server paints nothing under our frames, so an
    // expose never flashes a background before the frame arrives.
    attributes.background_pixmap = None;
    attributes.border_pixel = BlackPixel(display, x11::ScreenNumber());
    attributes.event_mask = x11::Hosted() ? kHostedEventMask : kEventMask;
    // Hosted: cursor None, so the host's own (a screen locker's blank one) shows.
    attributes.cursor = x11::Hosted() ? None : x11::CurrentCursor();
    unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask | CWCursor;
    Window under = parent;
    if (kind != backend::kChild) {
        int originX = 0, originY = 0;
        x11::PrimaryOrigin(&originX, &originY);
        x += originX;
        y += originY;
        under = x11::Root();
    }
    // A full-screen window, and a child drawn on the root in hosted mode, are
    // top-level windows that no window manager may frame or move; a dialog
    // is left to the window manager.
    if (kind == backend::kFullScreen || (x11::Hosted() && parent == x11::Root())) {
        attributes.override_redirect = True;
        mask |= CWOverrideRedirect;
    }
    // The child takes its parent's depth and visual, whatever they are; the
    // pixel path reads them back below.
    return XCreateWindow(display, under, x, y, static_cast<unsigned>(width),
                         static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                         CopyFromParent, mask, &attributes);
}

// The host is the layer's screen: its inside at the origin, no border, so a
// child that takes the window rectangle covers exactly the inside. The size
// is the one the run began with; the host must still exist, which its
// structure events (ours since the run began) tell without a round trip on
// every paint.
bool HostGeometry(RECT* windowRect, RECT* clientRect) {
    if (x11::HostGone()) return false;
    int width = 0, height = 0;
    x11::HostSize(&width, &height);
    *windowRect = RECT{0, 0, width, height};
    *clientRect = RECT{0, 0, width, height};
    return true;
}

}  // namespace

namespace x11 {

bool ForeignEvent(const XEvent& event) {
    for (ForeignSize& entry : g_backend.foreign.entries) {
        if (entry.id == 0 || entry.id != event.xany.window) continue;
        // Any structure event may mean a new size (a sent one too: asking
        // again costs only a round trip); the selection ends with the window.
        entry.id = 0;
        return true;
    }
    return false;
}

void SetClassHint(Display* display, unsigned long id) {
    XClassHint hint;
    char name[] = "redclock";
    char cls[] = "Redclock";
    hint.res_name = name;
    hint.res_class = cls;
    XSetClassHint(display, id, &hint);
}

NativeWindow* FindWindow(Window id) {
    if (id == 0) return nullptr;
    for (NativeWindow& window : g_windows)
        if (window.id == id) return &window;
    return nullptr;
}

void ForgetWindow(Window id) {
    NativeWindow* window = FindWindow(id);
    if (window) ReleaseWindow(Conn(), window);
}

void NoteExposed(Window id, const RECT& rect, unsigned long serial) {
    NativeWindow* window = FindWindow(id);
    // The expose that mapping the window brings arrives after the first
    // frame went out whole: sending it all again would double the first
    // frame's cost.
    if (window && window->shown && serial < window->wholeSentSerial) return;
    if (window && window->shown) present::MarkLost(window->shown, rect);
}

bool IsFrameError(const XErrorEvent& event) {
    if (event.error_code != BadDrawable && event.error_code != BadWindow) return false;
    switch (event.request_code) {
        case kPutImageRequest:
        case kPolyFillRectangleRequest:
        case kPolyPointRequest:
        case kChangeWindowAttributesRequest:
        case kMapWindowRequest:
        case kConfigureWindowRequest:
            return true;
        default:
            break;
    }
#ifdef REDCLOCK_HAVE_XSHM
    if (g_scratch.shmOpcode >= 0 && event.request_code == g_scratch.shmOpcode &&
        event.minor_code == kShmPutImageMinor)
        return true;
#endif
    return false;
}

bool TrackedPointer(int* rootX, int* rootY, bool* sameScreen) {
    if (!g_pointer.tracked) return false;
    *rootX = g_pointer.x;
    *rootY = g_pointer.y;
    *sameScreen = g_pointer.sameScreen;
    return true;
}

void NotePointer(const XEvent& event) {
    int x = 0, y = 0;
    Bool same = True;
    switch (event.type) {
        case MotionNotify: x = event.xmotion.x_root; y = event.xmotion.y_root; same = event.xmotion.same_screen; break;
        case ButtonPress:
        case ButtonRelease: x = event.xbutton.x_root; y = event.xbutton.y_root; same = event.xbutton.same_screen; break;
        case KeyPress:
        case KeyRelease: x = event.xkey.x_root; y = event.xkey.y_root; same = event.xkey.same_screen; break;
        case EnterNotify:
        case LeaveNotify: x = event.xcrossing.x_root; y = event.xcrossing.y_root; same = event.xcrossing.same_screen; break;
        default: return;
    }
    // The pointer moved, or may have: a query's answer no longer serves.
    x11::ForgetPointerQuery();
    if (!g_pointer.tracked || event.xany.serial < g_pointer.serial) return;
    g_pointer.x = x;
    g_pointer.y = y;
    g_pointer.sameScreen = same != False;
    g_pointer.serial = event.xany.serial;
}

void RetryGrabs() {
    Display* display = Conn();
    if (display) TakeDueGrabs(display);
    if (!display || !GrabMissing()) return;
    uint64_t now = backend::NowMs();
    if (now < g_grabs.nextTry) return;
    g_grabs.nextTry = now + kGrabTryPeriodMs;
    TryGrabs(display, g_grabs.window);
}

int64_t UntilGrabRetry() {
    if (!Conn() || !GrabMissing()) return -1;
    uint64_t now = backend::NowMs();
    return now >= g_grabs.nextTry ? 0 : static_cast<int64_t>(g_grabs.nextTry - now);
}

void ReleaseAllWindows() {
    for (NativeWindow& window : g_windows)
        if (window.id) ReleaseWindow(Conn(), &window);
}

Cursor CurrentCursor() {
    Display* display = Conn();
    if (!display) return None;
    return layer::CursorDisplayCount() < 0 ? BlankCursor(display) : ArrowCursor(display);
}

}  // namespace x11

namespace backend {

bool ForeignWindowGeometry(uint32_t id, RECT* windowRect, RECT* clientRect) {
    if (id == 0 || !Open()) return false;
    Display* display = x11::Conn();
    if (!display) return false;
    if (x11::Hosted() && id == x11::HostWindow()) return HostGeometry(windowRect, clientRect);
    XWindowAttributes attributes;
    Window child = 0;
    int rootX = 0, rootY = 0;
    x11::BeginTrap();
    Status found = XGetWindowAttributes(display, id, &attributes);
    // (0, 0) of a window is the top-left pixel inside its border.
    Bool sameScreen = found && XTranslateCoordinates(display, id, attributes.root, 0, 0, &rootX,
                                                     &rootY, &child);
    int error = x11::EndTrapAnswered();
    if (!found || !sameScreen || error != 0) return false;
    int originX = 0, originY = 0;
    if (attributes.root == x11::Root()) x11::PrimaryOrigin(&originX, &originY);
    const int border = attributes.border_width;
    windowRect->left = rootX - border - originX;
    windowRect->top = rootY - border - originY;
    windowRect->right = windowRect->left + attributes.width + 2 * border;
    windowRect->bottom = windowRect->top + attributes.height + 2 * border;
    clientRect->left = border;
    clientRect->top = border;
    clientRect->right = border + attributes.width;
    clientRect->bottom = border + attributes.height;
    return true;
}

bool ForeignClientSize(uint32_t id, int* width, int* height) {
    if (id == 0 || !Open()) return false;
    Display* display = x11::Conn();
    if (!display) return false;
    if (x11::Hosted() && id == x11::HostWindow()) {
        if (x11::HostGone()) return false;
        x11::HostSize(width, height);
        return true;
    }
    x11::ForeignSizes& sizes = x11::g_backend.foreign;
    for (const x11::ForeignSize& entry : sizes.entries) {
        if (entry.id != id) continue;
        *width = entry.width;
        *height = entry.height;
        return true;
    }
    // Its structure events are asked for before its size, so that any change
    // after the answer is told.
    XWindowAttributes attributes;
    x11::BeginTrap();
    XSelectInput(display, id, StructureNotifyMask);
    Status found = XGetWindowAttributes(display, id, &attributes);
    int error = x11::EndTrapAnswered();
    if (!found || error != 0) return false;
    *width = attributes.width;
    *height = attributes.height;
    x11::ForeignSize* slot = nullptr;
    for (x11::ForeignSize& entry : sizes.entries)
        if (!slot && entry.id == 0) slot = &entry;
    if (!slot) {
        slot = &sizes.entries[sizes.next];
        sizes.next = (sizes.next + 1) % x11::kMaxForeign;
    }
    *slot = x11::ForeignSize{static_cast<Window>(id), attributes.width, attributes.height};
    return true;
}

uint32_t CreateNativeWindow(WindowKind kind, uint32_t parent, int x, int y, int width,
                            int height) {
    if (!Open()) return 0;
    if ((kind == kChild) != (parent != 0)) return 0;
    Display* display = x11::Conn();
    x11::NativeWindow* slot = FreeSlot();
    if (!display || !slot) return 0;
    // X has no empty windows, and its sizes are 16-bit.
    width = width < 1 ? 1 : (width > 32767 ? 32767 : width);
    height = height < 1 ? 1 : (height > 32767 ? 32767 : height);
    x11::BeginTrap();
    Window id = CreateXWindow(display, kind, parent, x, y, width, height);
    // The GC is made inside the trap: a host may destroy its window, and
    // ours with it, at any moment after the round trip below, and a GC made
    // then would fail, and its later changes and its free with it. A GC
    // made now outlives the window it was made for.
    GC gc = XCreateGC(display, id, 0, nullptr);
    XWindowAttributes attributes;
    Status known = XGetWindowAttributes(display, id, &attributes);
    int error = x11::EndTrapAnswered();
    if (error != 0 || !known) {
        // A parent that names no window, or one we can't draw in.
        if (x11::Conn()) {
            x11::BeginTrap();
            XFreeGC(display, gc);
            XDestroyWindow(display, id);
            x11::EndTrap();
        }
        return 0;
    }
    if (kind != kChild) x11::SetClassHint(display, id);
    memset(slot, 0, sizeof *slot);
    slot->id = id;
    slot->fullScreen = kind == kFullScreen;
    slot->width = width;
    slot->height = height;
    slot->visual = attributes.visual;
    slot->depth = attributes.depth;
    // A depth-32 visual carries alpha above the colour bits: set it, or a
    // compositor would show the frame as transparent.
    slot->fillBits =
        attributes.depth == 32
            ? static_cast<uint32_t>(~(attributes.visual->red_mask | attributes.visual->green_mask |
                                      attributes.visual->blue_mask))
            : 0;
    slot->gc = gc;
    XFlush(display);
    return static_cast<uint32_t>(id);
}

void ShowNativeWindow(uint32_t id, bool visible) {
    Display* display = x11::Conn();
    x11::NativeWindow* window = x11::FindWindow(id);
    if (!display || !window) return;
    // The map is sent without a round trip, which would wait for the
    // server's painting. Only a child can go under us (with a foreign
    // parent), and the errors of its map's requests are then expected ones
    // (IsFrameError).
    bool trapped = !visible;
    if (trapped) x11::BeginTrap();
    if (visible) {
        // The image first: its segment's attach is a round trip.
        EnsureImage(display, window);
        MapPainted(display, window);
    } else {
        if (g_grabs.due == id) g_grabs.due = 0;
        if (g_grabs.window == id) Ungrab(display);
        XUnmapWindow(display, id);
    }
    if (trapped) x11::EndTrap();
    window->mapped = visible;
    // Override-redirect: the window is viewable once the server has read the
    // map, and the grabs follow it in the request order.
    if (visible && window->fullScreen) g_grabs.due = id;
    XFlush(display);
}

void DestroyNativeWindow(uint32_t id) {
    x11::NativeWindow* window = x11::FindWindow(id);
    if (!window) return;  // already gone with its parent
    Display* display = x11::Conn();
    ReleaseWindow(display, window);
    if (!display) return;
    x11::BeginTrap();
    XDestroyWindow(display, id);
    x11::EndTrap();
}

void PresentPixels(uint32_t id, int dstX, int dstY, int width, int height,
                   const uint32_t* pixels, int stride, const PresentHint* hint) {
    Display* display = x11::Conn();
    x11::NativeWindow* window = x11::FindWindow(id);
    if (!display || !window || !pixels) return;
    // The layer clipped to its client area; the native window may be smaller.
    if (dstX < 0) {
        pixels -= dstX;
        width += dstX;
        dstX = 0;
    }
    if (dstY < 0) {
        pixels -= static_cast<ptrdiff_t>(dstY) * stride;
        height += dstY;
        dstY = 0;
    }
    if (dstX + width > window->width) width = window->width - dstX;
    if (dstY + height > window->height) height = window->height - dstY;
    if (width <= 0 || height <= 0) return;
    if (!EnsureImage(display, window)) return;
    window->presented = true;
    RECT box = {dstX, dstY, dstX + width, dstY + height};
    if (window->shown) {
        present::Update(window->shown, box, pixels, stride, hint, &g_scratch.sends);
    } else {
        if (hint && hint->values) hint->materialize(hint->context);
        ConvertRect(window, dstX, dstY, width, height, pixels, stride);
        g_scratch.sends.assign(1, present::Send{box, false, 0, false});
    }
    // The grabs' replies come once the server has painted the map: what is
    // to be sent is worked out first, while it paints.
    TakeDueGrabs(display);
    if (!x11::Conn()) return;
    SourceImage source = {nullptr, box};
    for (const present::Send& send : g_scratch.sends)
        if (send.fromSource && !source.image) source = WrapSource(*window, box, pixels, stride);
    const RECT all = {0, 0, window->width, window->height};
    const std::vector<present::Send>& sends = g_scratch.sends;
    if (!sends.empty() && sends[0].rect.left == all.left && sends[0].rect.top == all.top &&
        sends[0].rect.right == all.right && sends[0].rect.bottom == all.bottom)
        window->wholeSentSerial = NextRequest(display);
    // Not trapped and not synced: no round trip per frame. The window can be
    // destroyed by the server (with a foreign parent) before these requests
    // arrive; their errors are then expected and left unreported.
    SendAll(display, window, source);
    x11::Flush();
    FreeSource(&source);
    // After the flush: the server draws the frame while the copy is written.
    if (window->shown) present::FinishUpdate(window->shown, pixels, stride);
}

void SetCursorVisible(bool visible) {
    Display* display = x11::Conn();
    if (!display || x11::Hosted()) return;  // the host's cursor is left alone
    Cursor cursor = visible ? ArrowCursor(display) : BlankCursor(display);
    x11::BeginTrap();
    for (x11::NativeWindow& window : g_windows)
        if (window.id) XDefineCursor(display, window.id, cursor);
    x11::EndTrap();
}

}  // namespace backend
