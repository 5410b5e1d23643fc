// The display backend for tests, built on the null backend's store of
// windows and pixels (null/null_window.h): a virtual clock that only waits
// move, a script of events placed on that clock, injected failures, and the
// record of every call the program made (the layer's call observer). See
// test_backend.h for what a test can do with it.
#include "test/test_backend.h"

#include "backend.h"
#include "gdi_services.h"
#include "null/null_window.h"
#include "observer.h"
#include "test/test_internal.h"
#include "user/user_internal.h"
#include "user_state.h"

#include <string.h>

#include <algorithm>

namespace {

struct Scripted {
    uint64_t at;
    uint64_t order;
    testbackend::Event event;
};

bool g_failCursor = false;
bool g_failNative = false;
bool g_failOpen = false;
uint64_t g_now = 0;
std::vector<Scripted> g_script;
uint64_t g_scriptOrder = 0;
std::vector<testbackend::CallRecord> g_calls;
std::vector<testbackend::MessageBoxRecord> g_boxes;

LPARAM PackPoint(int x, int y) {
    return static_cast<LPARAM>(static_cast<DWORD>((x & 0xFFFF) | ((y & 0xFFFF) << 16)));
}

uint32_t Target(uint32_t window) { return window ? window : nullwin::LastLayerWindow(); }

void Deliver(const testbackend::Event& e) {
    uint32_t target = Target(e.window);
    POINT cursor = nullwin::Cursor();
    LPARAM lParam = e.lParam;
    if (e.coords == testbackend::kCursorClient) {
        POINT o = nullwin::ClientOrigin(target);
        lParam = PackPoint(cursor.x - o.x, cursor.y - o.y);
    } else if (e.coords == testbackend::kCursorScreen) {
        lParam = PackPoint(cursor.x, cursor.y);
    }
    switch (e.kind) {
        case testbackend::kMoveCursor:
            nullwin::SetCursor(POINT{e.x, e.y});
            if (e.message != 0 && target != 0) {
                POINT o = nullwin::ClientOrigin(target);
                layer::QueueInput(target, e.message, e.wParam, PackPoint(e.x - o.x, e.y - o.y));
            }
            break;
        case testbackend::kInput:
            if (target != 0) layer::QueueInput(target, e.message, e.wParam, lParam);
            break;
        case testbackend::kDestroyForeign: nullwin::DestroyForeign(e.window); break;
        case testbackend::kExpose:
            if (target != 0) {
                testbackend::LoseWindowPixels(target, e.rect);
                layer::AddUpdateRect(target, e.rect);
            }
            break;
        case testbackend::kRequestEnd: layer::RequestEnd(); break;
    }
}

// The next scripted event (earliest time, then script order); null if none.
const Scripted* NextScripted() {
    const Scripted* best = nullptr;
    for (const Scripted& s : g_script)
        if (!best || s.at < best->at || (s.at == best->at && s.order < best->order)) best = &s;
    return best;
}

// Delivers, in order, every event due at or before the clock's time.
void DeliverDue() {
    for (;;) {
        const Scripted* next = NextScripted();
        if (!next || next->at > g_now) return;
        testbackend::Event e = next->event;
        g_script.erase(g_script.begin() + (next - g_script.data()));
        Deliver(e);
    }
}

testbackend::Event MakeEvent(testbackend::EventKind kind) {
    testbackend::Event e = {};
    e.kind = kind;
    e.coords = testbackend::kGivenLParam;
    return e;
}

// The layer's call observer: every call the program makes goes on the record.
void Observe(const char* name, const int64_t* args, int argCount, const char* bytes,
             int byteCount) {
    testbackend::CallRecord record;
    record.name = name;
    record.args.assign(args, args + argCount);
    if (bytes && byteCount > 0) record.bytes.assign(bytes, static_cast<size_t>(byteCount));
    g_calls.push_back(record);
}

// Installed while static objects are made, so that a test's first call is
// already on the record.
const bool g_observing = (layer::g_callObserver = Observe, true);

}  // namespace

// ---- The backend ------------------------------------------------------------------

namespace backend {

bool Open() { return !g_failOpen; }

void ScreenSize(int* width, int* height) { nullwin::ScreenSize(width, height); }

bool ForeignWindowGeometry(uint32_t id, RECT* windowRect, RECT* clientRect) {
    return nullwin::ForeignGeometry(id, windowRect, clientRect);
}

bool ForeignClientSize(uint32_t id, int* width, int* height) {
    return nullwin::ForeignClientSize(id, width, height);
}

uint32_t CreateNativeWindow(WindowKind kind, uint32_t parent, int x, int y, int width, int height) {
    return g_failNative ? 0 : nullwin::Create(kind, parent, x, y, width, height);
}

void ShowNativeWindow(uint32_t id, bool visible) { nullwin::Show(id, visible); }

void DestroyNativeWindow(uint32_t id) { nullwin::Destroy(id); }

void PresentPixels(uint32_t id, int dstX, int dstY, int width, int height,
                   const pixels::TileStore& source, int sourceX, int sourceY,
                   const present::Hint* hint) {
    nullwin::Present(id, dstX, dstY, width, height, source, sourceX, sourceY, hint);
}

bool CursorPos(POINT* point) {
    if (g_failCursor) return false;
    *point = nullwin::Cursor();
    return true;
}

void SetCursorVisible(bool visible) { nullwin::SetCursorShown(visible); }

uint64_t NowMs() { return g_now; }

// The clock jumps to the earlier of the deadline and the next scripted
// event. With no deadline and nothing scripted, no wait could ever end.
bool WaitEvents(int64_t timeoutMs) {
    const Scripted* next = NextScripted();
    bool bounded = timeoutMs >= 0;
    uint64_t deadline = bounded ? g_now + static_cast<uint64_t>(timeoutMs) : 0;
    if (next && (!bounded || next->at <= deadline)) {
        g_now = std::max(g_now, next->at);
        DeliverDue();
        return true;
    }
    if (!bounded) return false;
    g_now = deadline;
    return true;
}

int MessageBox(uint32_t owner, const char* text, const char* caption, unsigned type) {
    g_boxes.push_back(testbackend::MessageBoxRecord{owner, text, caption, type});
    return IDOK;
}

}  // namespace backend

// ---- The test-facing API ----------------------------------------------------------

namespace testbackend {

void Reset() {
    user::ResetAll();
    testbackend::ResetHost();
    nullwin::Reset();
    nullwin::SetReportPresents(true);
    g_failCursor = false;
    g_failNative = false;
    g_failOpen = false;
    g_now = 0;
    g_script.clear();
    g_scriptOrder = 0;
    g_calls.clear();
    g_boxes.clear();
}

void SetScreenSize(int width, int height) { nullwin::SetScreenSize(width, height); }

uint32_t AddForeignWindow(const RECT& window, const RECT& client) {
    return nullwin::AddForeign(window, client);
}

void DestroyForeignWindow(uint32_t id) { nullwin::DestroyForeign(id); }

bool GetNativeWindow(uint32_t id, NativeWindow* out) {
    const nullwin::Window* w = id == 0 ? nullptr : nullwin::Find(id);
    if (!w) return false;
    *out = NativeWindow{w->alive, w->foreign, w->visible, w->parent, w->x,
                        w->y,     w->width,   w->height,  w->kind};
    return true;
}

std::vector<uint32_t> LayerWindows() { return nullwin::LayerWindows(); }

uint32_t LastLayerWindow() { return nullwin::LastLayerWindow(); }

void SetCursorPos(int x, int y) { nullwin::SetCursor(POINT{x, y}); }
POINT CursorPos() { return nullwin::Cursor(); }
bool CursorShown() { return nullwin::CursorShown(); }

uint64_t NowMs() { return g_now; }

void AdvanceClock(uint64_t ms) {
    uint64_t target = g_now + ms;
    for (;;) {
        const Scripted* next = NextScripted();
        if (!next || next->at > target) break;
        g_now = std::max(g_now, next->at);
        DeliverDue();
    }
    g_now = target;
}

Event MoveCursor(int x, int y, bool queueMouseMove) {
    Event e = MakeEvent(kMoveCursor);
    e.x = x;
    e.y = y;
    e.message = queueMouseMove ? WM_MOUSEMOVE : 0;
    return e;
}

// lParam as a keyboard delivers it: repeat count 1; bit 29 for a key with
// Alt held (the system keys); bits 30 and 31 for a release.
Event Key(UINT message, WPARAM virtualKey) {
    Event e = MakeEvent(kInput);
    e.message = message;
    e.wParam = virtualKey;
    DWORD bits = 1;
    if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) bits |= 0x20000000u;
    if (message == WM_KEYUP || message == WM_SYSKEYUP) bits |= 0xC0000000u;
    e.lParam = static_cast<LPARAM>(bits);
    return e;
}

// wParam holds the buttons down after the event (MK_LBUTTON 0x1, MK_RBUTTON
// 0x2, MK_MBUTTON 0x10); lParam the cursor in client coordinates.
Event Button(UINT message) {
    Event e = MakeEvent(kInput);
    e.message = message;
    e.coords = kCursorClient;
    switch (message) {
        case WM_LBUTTONDOWN: e.wParam = 0x0001; break;
        case WM_RBUTTONDOWN: e.wParam = 0x0002; break;
        case WM_MBUTTONDOWN: e.wParam = 0x0010; break;
        default: e.wParam = 0; break;
    }
    return e;
}

// The wheel's delta is the high word of wParam and its lParam is in screen
// coordinates.
Event Wheel(int delta) {
    Event e = MakeEvent(kInput);
    e.message = WM_MOUSEWHEEL;
    e.wParam = static_cast<WPARAM>(static_cast<DWORD>(static_cast<uint16_t>(delta)) << 16);
    e.coords = kCursorScreen;
    return e;
}

Event Input(UINT message, WPARAM wParam, LPARAM lParam) {
    Event e = MakeEvent(kInput);
    e.message = message;
    e.wParam = wParam;
    e.lParam = lParam;
    return e;
}

Event DestroyForeign(uint32_t id) {
    Event e = MakeEvent(kDestroyForeign);
    e.window = id;
    return e;
}

Event Expose(uint32_t window, const RECT& rect) {
    Event e = MakeEvent(kExpose);
    e.window = window;
    e.rect = rect;
    return e;
}

Event RequestEnd() { return MakeEvent(kRequestEnd); }

void ScriptAt(uint64_t atMs, const Event& event) {
    g_script.push_back(Scripted{atMs, g_scriptOrder++, event});
}

int PendingEvents() { return static_cast<int>(g_script.size()); }

void FailCursorPos(bool fail) { g_failCursor = fail; }
void FailCreateNativeWindow(bool fail) { g_failNative = fail; }
void FailOpen(bool fail) { g_failOpen = fail; }

const std::vector<CallRecord>& Calls() { return g_calls; }

std::vector<CallRecord> CallsNamed(const char* name) {
    std::vector<CallRecord> out;
    for (const CallRecord& c : g_calls)
        if (c.name == name) out.push_back(c);
    return out;
}

int CountCalls(const char* name) {
    int count = 0;
    for (const CallRecord& c : g_calls)
        if (c.name == name) ++count;
    return count;
}

std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const CallRecord& c : g_calls) names.push_back(c.name);
    return names;
}

void ClearCalls() { g_calls.clear(); }

bool WindowPixels(uint32_t id, int* width, int* height, std::vector<uint32_t>* pixels) {
    const nullwin::Window* n = nullwin::Find(id);
    if (!n) return false;
    *width = n->pixelWidth;
    *height = n->pixelHeight;
    *pixels = n->pixels;
    return true;
}

uint32_t PixelAt(uint32_t id, int x, int y) {
    const nullwin::Window* n = nullwin::Find(id);
    if (!n || x < 0 || y < 0 || x >= n->pixelWidth || y >= n->pixelHeight) return 0;
    return n->pixels[static_cast<size_t>(y) * n->pixelWidth + x];
}

void SetExposeLosesPixels(bool loses) { nullwin::SetExposeLosesPixels(loses); }

void LoseWindowPixels(uint32_t id, const RECT& rect) { nullwin::Lose(id, rect, kLostPixel); }

int SendCount(uint32_t id) {
    const nullwin::Window* n = nullwin::Find(id);
    return n ? n->sends : 0;
}

int PresentCount(uint32_t id) {
    const nullwin::Window* n = nullwin::Find(id);
    return n ? n->presents : 0;
}

RECT LastPresentRect(uint32_t id) {
    const nullwin::Window* n = nullwin::Find(id);
    return n ? n->lastPresent : RECT{0, 0, 0, 0};
}

PresentReport LastPresent(uint32_t id) {
    const nullwin::Window* n = nullwin::Find(id);
    if (!n) return PresentReport{};
    const nullwin::PresentReport& r = n->lastReport;
    return PresentReport{r.hinted,      r.overUniform, r.valued,    r.namedSpans,
                         r.namedPixels, r.puts,        r.putPixels, r.fills,
                         r.fillPixels,  r.pointSends,  r.points};
}

const std::vector<MessageBoxRecord>& MessageBoxes() { return g_boxes; }

int CursorDisplayCount() { return layer::CursorDisplayCount(); }
bool ImeEnabled() { return layer::ImeEnabled(); }
int LiveGdiObjectCount() { return layer::LiveGdiObjectCount(); }

}  // namespace testbackend
