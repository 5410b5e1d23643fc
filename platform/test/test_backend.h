// The test backend: the layer with no display. Tests link it in place of the
// X11 backend (redclock_link_backend(target test)) and drive it from here:
// the screen size, foreign windows (preview parents), the cursor, a virtual
// clock with scripted events on it, injected failures, and what the program
// did (every layer call with its arguments, the pixels that reached each
// window, the message boxes shown).
//
// Native window ids are handed out from 0x1001 upward, foreign and own
// windows alike, in the order they are made; Reset() starts the count again.
#pragma once

#include "backend.h"
#include "win32.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace testbackend {

// ---- The whole layer -----------------------------------------------------------

// Everything back to process start: USER (classes, windows, queue, timers,
// cursor count 0, composition on, no injected failure), KERNEL (the process's
// own command line, no start-up show command) and this backend (1024 x 768,
// no foreign window, cursor at (0, 0) and shown, clock at 0, no script, empty
// call record, no pixels, no box). GDI objects are left alone, so a test that
// counts them compares counts rather than expecting zero; so is the test clock
// (test_clock.h), whose local time runs on from the virtual clock: set it
// after Reset.
void Reset();

// ---- Screen and foreign windows -------------------------------------------------

void SetScreenSize(int width, int height);

// A window the layer did not create, such as the preview area a launcher
// names. `window` is in screen coordinates, border included; `client` is
// relative to the window's own top-left corner (left and top are the border
// width). Returns its id, which a test writes on the command line.
uint32_t AddForeignWindow(const RECT& window, const RECT& client);
// Destroys it now. The layer's windows inside it go with it: each gets its
// WM_DESTROY through the layer, as when a launcher closes its preview.
void DestroyForeignWindow(uint32_t id);

struct NativeWindow {
    bool alive;
    bool foreign;
    bool visible;     // own windows: shown by ShowWindow; foreign ones: always
    uint32_t parent;  // 0: top level
    int x, y;         // as created: screen, or the parent's client coordinates
    int width, height;
    backend::WindowKind kind;  // own windows: the kind USER asked for; foreign ones: kChild
};
// False for an id that never named a window. A destroyed window stays known
// (alive false), so a test can look at it after the run.
bool GetNativeWindow(uint32_t id, NativeWindow* out);
// Ids of the windows the layer created, in creation order, destroyed ones
// included.
std::vector<uint32_t> LayerWindows();
// The most recently created layer window that is still alive; 0 if none.
uint32_t LastLayerWindow();

// ---- Cursor -------------------------------------------------------------------

// Moves the cursor now, without any message.
void SetCursorPos(int x, int y);
POINT CursorPos();
// Whether the cursor is shown, as the layer last told the backend (through
// ShowCursor crossing between -1 and 0).
bool CursorShown();

// ---- Clock and script --------------------------------------------------------

// Virtual monotonic milliseconds, 0 at Reset. Only WaitEvents (inside
// GetMessageA) and AdvanceClock move it.
uint64_t NowMs();
// Moves the clock forward by `ms` now, delivering every scripted event that
// falls due on the way (in time order), as if the process had been busy.
void AdvanceClock(uint64_t ms);

enum EventKind {
    kMoveCursor,      // cursor to (x, y); with `message` WM_MOUSEMOVE also queued
    kInput,           // `message`, `wParam`, `lParam` queued as input
    kDestroyForeign,  // DestroyForeignWindow(window)
    kExpose,          // `rect` of `window`'s client area needs repainting
    kRequestEnd,      // the display asks the run to end (layer::RequestEnd)
};

// Where a mouse message's lParam comes from when the event is delivered.
enum Coords {
    kGivenLParam,   // as scripted
    kCursorClient,  // the cursor in the target's client coordinates (moves, buttons)
    kCursorScreen,  // the cursor in screen coordinates (the wheel)
};

struct Event {
    EventKind kind;
    uint32_t window;  // kInput/kMoveCursor/kExpose: 0 means LastLayerWindow()
    int x, y;         // kMoveCursor: screen position
    UINT message;     // kMoveCursor: WM_MOUSEMOVE or 0 (no message); kInput: any
    WPARAM wParam;
    LPARAM lParam;
    RECT rect;  // kExpose
    Coords coords;
};

// Events for ScriptAt. Mouse messages carry the cursor's position in the
// target window's client coordinates, computed when the event is delivered.
Event MoveCursor(int x, int y, bool queueMouseMove = true);
Event Key(UINT message, WPARAM virtualKey);  // WM_KEYDOWN/UP, WM_SYSKEYDOWN/UP
Event Button(UINT message);                  // WM_LBUTTONDOWN, WM_MBUTTONUP, ...
Event Wheel(int delta);                      // WM_MOUSEWHEEL
Event Input(UINT message, WPARAM wParam, LPARAM lParam);
Event DestroyForeign(uint32_t id);
Event Expose(uint32_t window, const RECT& rect);
Event RequestEnd();

// Delivers `event` when the virtual clock reaches `atMs`. Events at the same
// time go in the order they were scripted. An event at or before the current
// time is delivered by the next wait.
void ScriptAt(uint64_t atMs, const Event& event);
// Scripted events not yet delivered.
int PendingEvents();

// ---- Injected failures -------------------------------------------------------

void FailSetTimer(bool fail);            // SetTimer returns 0
void FailCursorPos(bool fail);           // GetCursorPos returns FALSE
void FailCreateNativeWindow(bool fail);  // CreateWindowExA returns NULL
void FailOpen(bool fail);                // no display at all

// ---- Process start-up ----------------------------------------------------------

// The text GetCommandLineA returns, program name first.
void SetCommandLine(const char* commandLine);
// What GetStartupInfoA reports (dwFlags, wShowWindow).
void SetStartupInfo(DWORD flags, WORD showWindow);

// ---- What the program did ---------------------------------------------------

// One layer call: its name, its integer arguments (handles and pointers as
// their values) and, for calls that take text, the bytes. Calls with two
// texts keep both with a zero byte between: CreateWindowExA (class name,
// title), MessageBoxA (text, caption). wsprintfA keeps its output. Calls the
// layer makes inside itself are not recorded.
struct CallRecord {
    std::string name;
    std::vector<int64_t> args;
    std::string bytes;
};

const std::vector<CallRecord>& Calls();
std::vector<CallRecord> CallsNamed(const char* name);
int CountCalls(const char* name);
// Names only, in order: handy for comparing call orders.
std::vector<std::string> CallNames();
void ClearCalls();

// The last pixels presented to a window's client area (0x00RRGGBB, top row
// first, width x height of the client area, black where nothing came yet).
// Id 0 is the screen (GetDC(NULL)). False for an id with no pixel store.
bool WindowPixels(uint32_t id, int* width, int* height, std::vector<uint32_t>* pixels);
uint32_t PixelAt(uint32_t id, int x, int y);
// What the window does with an expose. The backend always sends an exposed
// part in full with the next present that covers it; with `loses` set (false
// after Reset) the part's pixels are also replaced by kLostPixel at once, as
// a display without backing store would leave garbage there, so that a test
// sees a part that was not sent again.
constexpr uint32_t kLostPixel = 0x00AB5A5A;
void SetExposeLosesPixels(bool loses);
// The expose itself, without the paint request (scripted exposes call it).
void LoseWindowPixels(uint32_t id, const RECT& rect);
// How many rectangles (copies and fills) the backend sent to the window.
int SendCount(uint32_t id);

// How many PresentPixels calls reached the window, and the last one's
// rectangle in client coordinates.
int PresentCount(uint32_t id);
RECT LastPresentRect(uint32_t id);

// What the last present to the window named and sent: the spans its hint
// named inside its rectangle (each counted for the pixels it covers there),
// and the sends the store carried out, by kind, with their pixels. All zero
// for a window with no present yet, or one that fell outside the store.
struct PresentReport {
    bool hinted;       // the layer gave a hint
    bool overUniform;  // ...saying the rectangle is one colour outside its spans
    bool valued;       // ...with the values of lines not yet in the source
    int namedSpans;
    int64_t namedPixels;
    int puts;  // rectangles of pixels
    int64_t putPixels;
    int fills;  // rectangles of one colour
    int64_t fillPixels;
    int pointSends;  // single pixels of one colour, one send a colour
    int64_t points;
    // Every pixel the sends carried.
    int64_t SentPixels() const { return putPixels + fillPixels + points; }
};
PresentReport LastPresent(uint32_t id);

struct MessageBoxRecord {
    uint32_t owner;
    std::string text;
    std::string caption;
    unsigned type;
};
// Every box shown; each returned IDOK at once.
const std::vector<MessageBoxRecord>& MessageBoxes();

// ---- Layer state, for assertions -----------------------------------------------

int CursorDisplayCount();
bool ImeEnabled();
int LiveGdiObjectCount();

}  // namespace testbackend
