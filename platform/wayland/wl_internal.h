// State and helpers shared by the Wayland backend's files: the connection,
// its globals and the wait (wl_display.cpp), the surfaces and their roles
// (wl_window.cpp), the shared-memory buffers of a frame (wl_present.cpp), the
// seat (wl_input.cpp) and the modal box (wl_msgbox.cpp).
//
// All of the backend's state is one record, g_backend, with a sub-record per
// concern, each written by the file named beside it; the other files reach
// it only through that file's calls declared below. The backend's answers to
// backend.h are in backend::wlb (backend_select.h); backend_select.cpp calls
// them once the run chose Wayland.
#pragma once

#include "backend_select.h"
#include "end_signals.h"
#include "present/present.h"

#include <signal.h>
#include <stdint.h>
#include <time.h>

#include <vector>

struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace wl {

// ---- Connection (wl_display.cpp) -------------------------------------------

// Null until Open() succeeded, and again once the connection is lost: every
// caller tests Conn() before it sends a request.
wl_display* Conn();
// Sends what is buffered without blocking; what the socket does not take now
// goes when the wait finds it writable.
void Flush();
// Prints "Wayland: <text>" on stderr the first time `key` is reported.
void ReportOnce(const char* key, const char* text);
// Reads and dispatches events until `done(context)` is true, the connection
// is lost, a signal comes or `timeoutMs` has passed; for the set-up (the
// first configure), never for a frame. True when done.
bool DispatchUntil(bool (*done)(void* context), void* context, int timeoutMs);

// The output of this wl_output's current mode, in pixels; false while no
// mode is known for it. `output` null: the first output that has one.
bool OutputSize(wl_output* output, int* width, int* height);
// The scale every output has (2 on most high-density screens); 1 where they
// differ, and the compositor scales what it shows on the others.
int CommonScale();

// ---- Windows (wl_window.cpp) -----------------------------------------------

// One wl_shm buffer of a window's size. `missed` lists what changed in the
// window's copy since the buffer was last committed (the damage of the
// frames that went out in other buffers): taking the buffer again copies
// those rectangles and nothing else.
struct Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
    bool busy = false;  // committed and not released by the compositor yet
    bool fresh = true;  // never written: the whole copy goes in
    std::vector<RECT> missed;
};

const int kMaxBuffers = 3;

// A window: its surface and role (wl_window.cpp) and its frames
// (wl_present.cpp).
struct NativeWindow {
    uint32_t id = 0;  // 0: a free slot
    backend::WindowKind kind = backend::kFullScreen;
    int x = 0, y = 0, width = 0, height = 0;  // as created, in pixels
    // Pixels per surface unit: the full screen is drawn at the output's own
    // density, so configured sizes and pointer positions are multiplied by it.
    int scale = 1;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;  // the full screen where the layer shell is
    xdg_surface* xdgSurface = nullptr;       // otherwise, and for the box
    xdg_toplevel* toplevel = nullptr;
    bool committedOnce = false;                     // the initial commit without a buffer went
    bool configured = false;                        // a configure came and was acknowledged
    int configuredWidth = 0, configuredHeight = 0;  // surface units
    bool shown = false;
    bool closed = false;          // the compositor took the surface away
    wl_output* output = nullptr;  // the last output the surface entered
    // From here on wl_present.cpp's: what the layer last presented (the
    // window's copy), and the buffers.
    present::Shown* copy = nullptr;
    uint32_t* copyPixels = nullptr;
    size_t copyBytes = 0;
    Buffer buffers[kMaxBuffers];
    int bufferCount = 0;
    // Changed rectangles not committed yet: a frame found every buffer
    // busy, or came before the first configure. The next commit damages
    // them.
    std::vector<RECT> unsent;
    bool commitDue = false;
    // A frame's scratch, kept so that a frame allocates nothing once grown.
    std::vector<present::Send> sends;
    std::vector<uint32_t> squares;
    std::vector<RECT> changed;
    std::vector<RECT> damage;
};

NativeWindow* FindWindow(uint32_t id);
NativeWindow* FindSurface(wl_surface* surface);
// The compositor ended a window (its role's close, its output gone): the
// layer destroys it.
void CloseWindow(NativeWindow* window);
// An output went away: the windows on it are closed.
void OutputGone(wl_output* output);
// Destroys every window's objects before the connection closes.
void ReleaseAllWindows();
// The full-screen windows hide the cursor while this is false.
bool CursorVisible();

// ---- Presentation (wl_present.cpp) -------------------------------------------

// Brings a free buffer up to date with the window's copy, attaches it and
// commits the rectangles of `unsent`, damaged as the grid's cells they
// touch; false (the commit left due) while the
// surface is not configured or every buffer is busy.
bool CommitFrame(NativeWindow* window);
// Gives back a window's buffers and its copy.
void ReleaseBuffers(NativeWindow* window);

// ---- Seat (wl_input.cpp) --------------------------------------------------------

// The seat global was announced or went away.
void BindSeat(wl_registry* registry, uint32_t name, uint32_t version);
void SeatGone(uint32_t name);
// The pointer's last position over one of our surfaces, in its surface's
// coordinates, and that surface; false before the pointer entered one.
bool PointerPosition(wl_surface** surface, int* x, int* y);
// The cursor is hidden again over the surface under the pointer.
void ApplyCursor();
// The modal box's own input: set while it runs, its surface's keys and
// buttons go to it and the other windows' input is dropped.
struct BoxInput {
    wl_surface* surface = nullptr;
    bool closeRequested = false;
    RECT button = {0, 0, 0, 0};
};
void SetBoxInput(BoxInput* box);
void ReleaseSeat();

// ---- Text (wl_msgbox.cpp) --------------------------------------------------------

// Converts code page 932 bytes to UTF-8; writes at most outSize - 1 bytes and
// a terminating zero.
void Cp932ToUtf8(const char* bytes, char* out, int outSize);

// ---- The backend's state ------------------------------------------------------

struct OutputInfo {
    uint32_t name = 0;  // the registry's; 0: a free slot
    wl_output* output = nullptr;
    int width = 0, height = 0;  // current mode; 0: not known yet
    int scale = 1;              // the output's pixels per surface unit
};
const int kMaxOutputs = 8;

// wl_display.cpp: the connection and the globals it announced.
struct Connection {
    wl_display* display = nullptr;
    bool openTried = false;
    bool lost = false;
    bool lostHandled = false;   // RequestEnd already called for the loss
    bool flushBlocked = false;  // the socket took only part of the last flush
    uint64_t lookedAtUs = 0;    // monotonic microseconds of the last poll of the socket
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    OutputInfo outputs[kMaxOutputs];
};

// wl_display.cpp: the keys ReportOnce has printed.
const int kReportKeys = 32;
struct Reports {
    char keys[kReportKeys][40] = {};
    int count = 0;
};

// wl_window.cpp: the windows, and the full-screen surface made when the
// screen's size was first asked (its first configure tells the size), which
// the full-screen window then takes.
const int kMaxWindows = 8;
struct Windows {
    NativeWindow windows[kMaxWindows];
    uint32_t nextId = 0x00200001;
    int prepared = -1;  // slot of the surface made for ScreenSize, not yet taken
    bool cursorVisible = true;
};

// wl_input.cpp: the seat and its devices.
struct Seat {
    wl_seat* seat = nullptr;
    uint32_t name = 0;
    uint32_t version = 0;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    wl_surface* keyboardFocus = nullptr;
    wl_surface* pointerFocus = nullptr;
    uint32_t enterSerial = 0;
    int x = 0, y = 0;  // pointer, in pixels of positionSurface's buffer
    bool positionKnown = false;
    wl_surface* positionSurface = nullptr;  // the surface x and y are of
    WPARAM buttons = 0;                     // held, as the mouse messages' key flags
    BoxInput* box = nullptr;
};

// wl_msgbox.cpp: the code page 932 converter, opened on first use.
struct Text {
    bool converterTried = false;
    void* converter = nullptr;  // iconv_t
};

struct Backend {
    Connection connection;
    Reports reports;
    Windows windows;
    Seat seat;
    Text text;
};

// Defined in wl_display.cpp.
extern Backend g_backend;

}  // namespace wl
