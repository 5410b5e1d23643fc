// State and helpers shared by the X11 backend's files: the connection
// (x11_display.cpp), the windows (x11_window.cpp), their images
// (x11_image.cpp) and sends (x11_present.cpp), the input grabs
// (x11_grab.cpp), foreign windows' sizes (x11_foreign.cpp), event
// translation (x11_input.cpp), the modal box (x11_msgbox.cpp) and the hosted
// mode (x11_host.cpp).
//
// All of the backend's state is one record, g_backend, with a sub-record per
// concern. Each sub-record is written by the file named beside it; the other
// files reach it only through that file's calls declared below.
#pragma once

#include "backend_select.h"
#include "end_signals.h"
#include "present/present.h"
#include "x11/x11_output.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#ifdef REDCLOCK_HAVE_XSHM
#include <X11/extensions/XShm.h>
#endif
#include <iconv.h>
#include <signal.h>
#include <stdint.h>
#include <time.h>

#include <vector>

namespace x11 {

// ---- Connection (x11_display.cpp) ------------------------------------------

// Null until Open() succeeded, and again once the connection is lost: every
// caller tests Conn() before it talks to the server.
Display* Conn();
// Sends the buffered requests (XFlush) and notes that nothing is left
// unsent, so that the next wait needs no flush of its own, and that the
// socket was just read (XFlush reads what has arrived).
void Flush();
int ScreenNumber();
Window Root();
// Origin of the primary output in root coordinates. The layer's screen
// coordinates put the primary screen's top-left corner at (0, 0), as the
// platform does, so root coordinates are shifted by this much.
void PrimaryOrigin(int* x, int* y);

// Brackets a call that may fail on the server (a foreign window id that is
// gone, an attach that the server refuses). EndTrap syncs, so every error of
// the bracketed requests has arrived, and returns the first error code seen
// (0: none). Errors outside a bracket are reported once on stderr.
void BeginTrap();
int EndTrap();
// EndTrap for a bracket whose last request was answered with a reply (or an
// error in its place): every error of the bracket came before that answer,
// so it needs no sync of its own.
int EndTrapAnswered();

// Prints "X11: <text>" on stderr the first time `key` is reported.
void ReportOnce(const char* key, const char* text);

// An event told of the pointer: the next position is asked for again.
void ForgetPointerQuery();

// ---- Windows (x11_window.cpp) ----------------------------------------------

// How the layer's 0x00RRGGBB becomes a pixel of the window's visual
// (x11_image.cpp writes it): unchanged, placed into the visual's channel
// masks, or a cell of the window's colormap.
const int kMaxPaletteEntries = 16;
const int kMaxColormapCells = 256;
struct PaletteEntry {
    uint32_t rgb;
    unsigned long pixel;
};
struct PixelFormat {
    bool direct;        // the visual's ZPixmap is 0x00RRGGBB in host order
    bool mapped;        // the colours come from the colormap (PseudoColor, grey)
    int shift[3];       // TrueColor, DirectColor: red, green, blue's lowest bit
    int bits[3];        // and their widths
    uint32_t fillBits;  // alpha bits of a depth-32 visual, set so the frame is opaque
    Colormap colormap;
    // The colours asked for so far, and the colormap's cells as read once
    // an allocation failed (for the nearest one).
    PaletteEntry entries[kMaxPaletteEntries];
    int entryCount;
    XColor cells[kMaxColormapCells];
    int cellCount;  // 0: not read yet
};

// Where a put's pixels wait in the visual's format for the server to read
// them: the MIT-SHM segment, used as a ring, or a private block that a core
// put copies into its request at once. Sized for a frame's sends, not for the
// window: a larger put goes in pieces.
struct Stage {
    char* base;  // null: the image is the layer's copy itself (direct, private)
    size_t capacity;
    size_t head;                  // the ring's next free byte (shared)
    unsigned long lastPutSerial;  // the latest put that reads the ring
};

struct NativeWindow {
    Window id;        // 0: free slot
    bool fullScreen;  // made as backend::kFullScreen: override-redirect, grabs input
    bool mapped;
    int width, height;  // as created
    // Pixel transfer, kept between frames: an XImage over the stage (in
    // shared memory where the server attached the segment), or, for a
    // direct format without the segment, over the copy itself.
    XImage* image;
    bool shared;
    Stage stage;
    // What the window was last sent, 0x00RRGGBB whatever the visual: the
    // frames send only what differs from it. Kept in the image itself where
    // that is private memory of the direct format; otherwise (where there is
    // a stage) in tiles of its own, memory only where something was drawn,
    // and the parts a put reads are staged (converted where the visual needs
    // it) just before it.
    present::Shown* shown;
    // Serial of the first request of the last present that sent the whole
    // window (the first frame, the repaint after an expose of all of it), or
    // of the request after the map that painted the window black while the
    // copy was still the zeroed one.
    unsigned long wholeSentSerial;
    bool presented;  // a present has gone to the window since its image was made
#ifdef REDCLOCK_HAVE_XSHM
    XShmSegmentInfo shm;
#endif
    PixelFormat format;
    Visual* visual;
    int depth;
    Colormap colormap;  // as created (the parent's, for a child)
    GC gc;
    bool clipped;  // the GC still holds the clip list of the last put through one
};

// Our window with this id, or null (foreign and destroyed windows).
NativeWindow* FindWindow(Window id);
// The server destroyed one of our windows (its parent went): forget it without
// any request, since its id now names nothing.
void ForgetWindow(Window id);
// The server lost part of one of our windows (an expose, generated after the
// request `serial`): the next frame sends that part in full, unless the whole
// window was sent after that request already.
void NoteExposed(Window id, const RECT& rect, unsigned long serial);
// Releases grabs, images and segments before the connection closes.
void ReleaseAllWindows();
// The cursor our windows show now: blank while the layer's display count is
// below zero, the arrow (the class cursor) otherwise.
Cursor CurrentCursor();

// ---- Images (x11_image.cpp) --------------------------------------------------

// Makes the window's image, its stage and its copy of what the window
// shows, once; false when no image can be made.
bool EnsureImage(Display* display, NativeWindow* window);
// Frees the image, its segment and the copy.
void FreeImage(Display* display, NativeWindow* window);
// The visual's pixel for a value of the copy (fill bits included).
unsigned long VisualPixel(Display* display, NativeWindow* window, uint32_t value);
// Sends `rect` of the window from `pixels` (0x00RRGGBB, the rectangle's
// top-left pixel, `stride` a row), staged in the visual's format: pieces
// that fit the stage, each one put.
void PutStaged(Display* display, NativeWindow* window, const RECT& rect, const uint32_t* pixels,
               int stride);

// ---- Sends (x11_present.cpp) -------------------------------------------------

// An untrapped error of a frame's request or of a map's, which can only mean
// that the window went with its parent before the request arrived; it is not
// reported.
bool IsFrameError(const XErrorEvent& event);

// ---- Grabs (x11_grab.cpp) ----------------------------------------------------

// The full-screen window `id` was just mapped: its grabs follow the map.
void GrabsFollowMap(Window id);
// Takes the grabs of a full-screen window mapped since the last call.
void TakeDueGrabs(Display* display);
// Drops the grabs of window `id`, held or due (it is unmapped or goes).
void ForgetGrabs(Display* display, Window id);
// Releases both grabs and ends the pointer tracking.
void Ungrab(Display* display);
// Takes the grabs of a full-screen window that was mapped since the last
// call, then tries a grab another client held when our full-screen window
// was shown again, at most every so often, until both are ours: call on
// every wait.
void RetryGrabs();
// Milliseconds until RetryGrabs has its next try; -1 when no grab is missing.
int64_t UntilGrabRetry();
// The pointer as the events tell it while our window holds the pointer grab
// (every movement is then reported to us); false when it is not known so,
// and the position has to be asked for.
bool TrackedPointer(int* rootX, int* rootY, bool* sameScreen);
// Follows the pointer in any event that carries its position.
void NotePointer(const XEvent& event);
// ---- Foreign windows (x11_foreign.cpp) ------------------------------------

// An event of a foreign window whose size is kept: the size is asked for
// again next time (and a window that went is forgotten). False for any other
// window's event.
bool ForeignEvent(const XEvent& event);

// ---- Events (x11_input.cpp) ------------------------------------------------

// Hands one event to the layer: input as messages, exposes as update rects,
// the destruction of one of our windows by the server.
void DispatchEvent(const XEvent& event);

// ---- Modal box (x11_msgbox.cpp) --------------------------------------------

// Converts code page 932 bytes to UTF-8 for stderr and window titles; writes
// at most outSize - 1 bytes and a terminating zero.
void Cp932ToUtf8(const char* bytes, char* out, int outSize);

// ---- Hosted mode (x11_host.cpp) ---------------------------------------------

// The program runs inside a host window that another client owns.
bool Hosted();
// The host window; 0 when not hosted.
Window HostWindow();
// The host's inside size when the run began: the layer's screen.
void HostSize(int* width, int* height);
// The server reported the host window destroyed.
bool HostGone();
// An event on the host window itself (its size, its destruction).
void HostEvent(const XEvent& event);
// `waitMs` (-1: no limit) cut short so that a pending restart is not late.
int HostWaitLimit(int waitMs);
// True once when a new host size has settled and the run should end for a
// restart; `signalled`: an ending signal arrived, which cancels any restart.
bool HostRestartDue(bool signalled);

// ---- The backend's state ------------------------------------------------------

// x11_display.cpp: the connection and the screen it reported.
struct Connection {
    Display* display = nullptr;  // stays set after a loss, but is never used again
    bool openTried = false;
    bool lost = false;         // the connection broke (server gone)
    bool lostHandled = false;  // RequestEnd already called for the loss
    int screen = 0;
    Window root = 0;
    ScreenArea primary = {0, 0, 0, 0};  // the primary output, root coordinates
    unsigned long flushedAt = 0;        // NextRequest at the last Flush
    uint64_t readAtUs = 0;              // monotonic microseconds of the last read of the socket
};

// x11_display.cpp: the bracket of BeginTrap and EndTrap.
struct Trap {
    int depth = 0;
    int error = 0;  // first error code inside the outermost bracket
};

// x11_display.cpp: the keys ReportOnce has printed.
const int kReportKeys = 32;
struct Reports {
    char keys[kReportKeys][40] = {};
    int count = 0;
};

// x11_grab.cpp: the full-screen window's input grabs.
struct Grabs {
    // A full-screen window just mapped, whose grabs the first present to it
    // or the first wait takes; 0: none.
    Window due = 0;
    Window window = 0;  // the full-screen window the grabs are for; 0: none wanted
    bool keyboardHeld = false;
    bool pointerHeld = false;
    uint64_t nextTry = 0;  // when RetryGrabs tries a missing grab again
};

// x11_window.cpp: the two cursors our windows show, made on first use.
struct Cursors {
    Cursor blank = 0;
    Cursor arrow = 0;
};

// x11_display.cpp: the last answer of a pointer query, for the messages made
// right after it.
struct PointerQuery {
    bool valid = false;
    uint64_t at = 0;   // NowMs of the query
    int x = 0, y = 0;  // root coordinates
    bool sameScreen = true;
};

// x11_grab.cpp: the pointer as the events report it, while our window
// holds the pointer grab. Events generated before the query that started the
// tracking carry a smaller serial and are older than what the query answered.
struct PointerTrack {
    bool tracked = false;
    int x = 0, y = 0;  // root coordinates
    bool sameScreen = true;
    unsigned long serial = 0;
};

// x11_image.cpp: the MIT-SHM extension as the images found it.
struct SharedMemory {
    int opcode = -1;  // major opcode of MIT-SHM once an image uses it
};

// x11_present.cpp: what a present sends, kept between frames so that a frame
// allocates nothing once the vectors have grown.
struct PresentScratch {
    std::vector<present::Send> sends;
    std::vector<XRectangle> clip;
    std::vector<XPoint> points;
    // A rectangle of the copy or of the layer's pixels, read out of their
    // tiles for a put.
    std::vector<uint32_t> rect;
};

// x11_host.cpp: the host window of the hosted mode and the restart that a new
// host size asks for.
struct HostState {
    bool hosted = false;
    Window window = 0;
    int width = 0, height = 0;          // the inside size the run was laid out for
    int seenWidth = 0, seenHeight = 0;  // the latest the server reported
    bool restartPending = false;
    uint64_t restartAt = 0;      // when the pending restart is due
    uint64_t restartLatest = 0;  // the latest it may be put off to
    bool restartWanted = false;
    bool endSignalled = false;
    bool gone = false;                      // the host's DestroyNotify came
    const char* keepSizeMessage = nullptr;  // set: sizes are not followed
    bool keepSizeSaid = false;
};

// x11_msgbox.cpp: the code page 932 converter, opened on first use.
struct Text {
    bool converterTried = false;
    iconv_t converter = reinterpret_cast<iconv_t>(-1);
};

// x11_foreign.cpp: the client sizes of the foreign windows asked for (a
// preview's parent), each kept from the moment the window's structure events
// are ours until one of them comes, so that a paint needs no round trip.
struct ForeignSize {
    Window id = 0;  // 0: a free slot
    int width = 0, height = 0;
};
const int kMaxForeign = 8;
struct ForeignSizes {
    ForeignSize entries[kMaxForeign];
    int next = 0;  // the slot the next new window takes when none is free
};

const int kMaxWindows = 16;

struct Backend {
    Connection connection;
    Trap trap;
    Reports reports;
    NativeWindow windows[kMaxWindows] = {};  // x11_window.cpp; id 0: a free slot
    Grabs grabs;
    Cursors cursors;
    PointerTrack pointer;
    PointerQuery pointerQuery;
    SharedMemory shm;
    PresentScratch present;
    ForeignSizes foreign;
    HostState host;
    Text text;
};

// Defined in x11_display.cpp.
extern Backend g_backend;

}  // namespace x11
