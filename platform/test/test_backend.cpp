// The display backend for tests: every backend call answered from memory, a
// virtual clock that only waits move, and a script of events placed on that
// clock. See test_backend.h for what a test can do with it.
#include "test/test_backend.h"

#include "backend.h"
#include "kernel/kernel_internal.h"
#include "layer_internal.h"
#include "user/user_internal.h"

#include <string.h>

#include <algorithm>
#include <map>

namespace {

struct Native {
    testbackend::NativeWindow info;
    RECT windowRect;  // foreign windows: screen, border included
    RECT clientRect;  // foreign windows: relative to the window's corner
    int pixelWidth;
    int pixelHeight;
    std::vector<uint32_t> pixels;
    int presents;
    RECT lastPresent;
};

struct Scripted {
    uint64_t at;
    uint64_t order;
    testbackend::Event event;
};

constexpr uint32_t kFirstId = 0x1001;
constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;

std::map<uint32_t, Native> g_natives;  // id 0 is the screen, made on first use
std::vector<uint32_t> g_layerWindows;
uint32_t g_nextId = kFirstId;
int g_screenWidth = kDefaultWidth;
int g_screenHeight = kDefaultHeight;
POINT g_cursor = {0, 0};
bool g_cursorShown = true;
bool g_failCursor = false;
bool g_failNative = false;
bool g_failOpen = false;
uint64_t g_now = 0;
std::vector<Scripted> g_script;
uint64_t g_scriptOrder = 0;
std::vector<testbackend::CallRecord> g_calls;
std::vector<testbackend::MessageBoxRecord> g_boxes;

Native* FindNative(uint32_t id) {
    auto it = g_natives.find(id);
    return it == g_natives.end() ? nullptr : &it->second;
}

Native MakeNative(uint32_t parent, bool foreign, int x, int y, int width, int height) {
    Native n = {};
    n.info = testbackend::NativeWindow{true, foreign, foreign, parent, x, y, width, height};
    n.pixelWidth = std::max(width, 0);
    n.pixelHeight = std::max(height, 0);
    n.pixels.assign(static_cast<size_t>(n.pixelWidth) * static_cast<size_t>(n.pixelHeight), 0);
    return n;
}

Native* Screen() {
    Native* screen = FindNative(0);
    if (!screen) {
        g_natives[0] = MakeNative(0, false, 0, 0, g_screenWidth, g_screenHeight);
        screen = FindNative(0);
    }
    return screen;
}

// Screen position of a window's client origin: own windows have no border;
// a foreign window's client area starts inside its border.
POINT ClientOrigin(uint32_t id) {
    const Native* n = FindNative(id);
    if (!n) return POINT{0, 0};
    if (n->info.foreign)
        return POINT{n->windowRect.left + n->clientRect.left, n->windowRect.top + n->clientRect.top};
    if (n->info.parent == 0) return POINT{n->info.x, n->info.y};
    POINT p = ClientOrigin(n->info.parent);
    return POINT{p.x + n->info.x, p.y + n->info.y};
}

void KillSubtree(uint32_t id) {
    Native* n = FindNative(id);
    if (!n || !n->info.alive) return;
    n->info.alive = false;
    n->info.visible = false;
    for (auto& entry : g_natives)
        if (entry.first != 0 && entry.second.info.parent == id) KillSubtree(entry.first);
}

LPARAM PackPoint(int x, int y) {
    return static_cast<LPARAM>(static_cast<DWORD>((x & 0xFFFF) | ((y & 0xFFFF) << 16)));
}

uint32_t Target(uint32_t window) { return window ? window : testbackend::LastLayerWindow(); }

void Deliver(const testbackend::Event& e) {
    uint32_t target = Target(e.window);
    LPARAM lParam = e.lParam;
    if (e.coords == testbackend::kCursorClient) {
        POINT o = ClientOrigin(target);
        lParam = PackPoint(g_cursor.x - o.x, g_cursor.y - o.y);
    } else if (e.coords == testbackend::kCursorScreen) {
        lParam = PackPoint(g_cursor.x, g_cursor.y);
    }
    switch (e.kind) {
        case testbackend::kMoveCursor:
            g_cursor = POINT{e.x, e.y};
            if (e.message != 0 && target != 0) {
                POINT o = ClientOrigin(target);
                layer::QueueInput(target, e.message, e.wParam, PackPoint(e.x - o.x, e.y - o.y));
            }
            break;
        case testbackend::kInput:
            if (target != 0) layer::QueueInput(target, e.message, e.wParam, lParam);
            break;
        case testbackend::kDestroyForeign:
            testbackend::DestroyForeignWindow(e.window);
            break;
        case testbackend::kExpose:
            if (target != 0) layer::AddUpdateRect(target, e.rect);
            break;
        case testbackend::kRequestEnd:
            layer::RequestEnd();
            break;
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

void ScreenSize(int* width, int* height) {
    *width = g_screenWidth;
    *height = g_screenHeight;
}

bool ForeignWindowGeometry(uint32_t id, RECT* windowRect, RECT* clientRect) {
    const Native* n = FindNative(id);
    if (id == 0 || !n || !n->info.foreign || !n->info.alive) return false;
    *windowRect = n->windowRect;
    *clientRect = n->clientRect;
    return true;
}

uint32_t CreateNativeWindow(uint32_t parent, int x, int y, int width, int height) {
    if (g_failNative) return 0;
    if (parent != 0) {
        const Native* p = FindNative(parent);
        if (!p || !p->info.alive) return 0;
    }
    uint32_t id = g_nextId++;
    g_natives[id] = MakeNative(parent, false, x, y, width, height);
    g_layerWindows.push_back(id);
    return id;
}

void ShowNativeWindow(uint32_t id, bool visible) {
    Native* n = FindNative(id);
    if (n && n->info.alive) n->info.visible = visible;
}

void DestroyNativeWindow(uint32_t id) { KillSubtree(id); }

void PresentPixels(uint32_t id, int dstX, int dstY, int width, int height,
                   const uint32_t* pixels, int stride) {
    Native* n = id == 0 ? Screen() : FindNative(id);
    if (!n || !n->info.alive || !pixels) return;
    ++n->presents;
    n->lastPresent = RECT{dstX, dstY, dstX + width, dstY + height};
    // The layer clips already; the store clips again so a fault there shows
    // as missing pixels in a test rather than as a stray write.
    for (int row = 0; row < height; ++row) {
        int y = dstY + row;
        if (y < 0 || y >= n->pixelHeight) continue;
        for (int col = 0; col < width; ++col) {
            int x = dstX + col;
            if (x < 0 || x >= n->pixelWidth) continue;
            n->pixels[static_cast<size_t>(y) * n->pixelWidth + x] =
                pixels[static_cast<size_t>(row) * stride + col];
        }
    }
}

bool CursorPos(POINT* point) {
    if (g_failCursor) return false;
    *point = g_cursor;
    return true;
}

void SetCursorVisible(bool visible) { g_cursorShown = visible; }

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
    kernel::ResetAll();
    g_natives.clear();
    g_layerWindows.clear();
    g_nextId = kFirstId;
    g_screenWidth = kDefaultWidth;
    g_screenHeight = kDefaultHeight;
    g_cursor = POINT{0, 0};
    g_cursorShown = true;
    g_failCursor = false;
    g_failNative = false;
    g_failOpen = false;
    g_now = 0;
    g_script.clear();
    g_scriptOrder = 0;
    g_calls.clear();
    g_boxes.clear();
}

void SetScreenSize(int width, int height) {
    g_screenWidth = width;
    g_screenHeight = height;
    g_natives.erase(0);  // the screen's pixel store follows the new size
}

uint32_t AddForeignWindow(const RECT& window, const RECT& client) {
    uint32_t id = g_nextId++;
    Native n = MakeNative(0, true, window.left, window.top, client.right - client.left,
                          client.bottom - client.top);
    n.info.width = window.right - window.left;
    n.info.height = window.bottom - window.top;
    n.windowRect = window;
    n.clientRect = client;
    g_natives[id] = n;
    return id;
}

// The layer hears of each of its windows inside the foreign one; it destroys
// them (and their children) without asking the backend again.
void DestroyForeignWindow(uint32_t id) {
    Native* n = FindNative(id);
    if (!n || !n->info.foreign || !n->info.alive) return;
    n->info.alive = false;
    n->info.visible = false;
    std::vector<uint32_t> children;
    for (const auto& entry : g_natives)
        if (entry.first != 0 && entry.second.info.parent == id && entry.second.info.alive)
            children.push_back(entry.first);
    for (uint32_t child : children) {
        KillSubtree(child);
        layer::NativeWindowDestroyed(child);
    }
}

bool GetNativeWindow(uint32_t id, NativeWindow* out) {
    const Native* n = FindNative(id);
    if (id == 0 || !n) return false;
    *out = n->info;
    return true;
}

std::vector<uint32_t> LayerWindows() { return g_layerWindows; }

uint32_t LastLayerWindow() {
    for (auto it = g_layerWindows.rbegin(); it != g_layerWindows.rend(); ++it) {
        const Native* n = FindNative(*it);
        if (n && n->info.alive) return *it;
    }
    return 0;
}

void SetCursorPos(int x, int y) { g_cursor = POINT{x, y}; }
POINT CursorPos() { return g_cursor; }
bool CursorShown() { return g_cursorShown; }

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

void FailSetTimer(bool fail) { user::FailSetTimer(fail); }
void FailCursorPos(bool fail) { g_failCursor = fail; }
void FailCreateNativeWindow(bool fail) { g_failNative = fail; }
void FailOpen(bool fail) { g_failOpen = fail; }

void SetCommandLine(const char* commandLine) { kernel::SetCommandLineOverride(commandLine); }
void SetStartupInfo(DWORD flags, WORD showWindow) { kernel::SetStartupInfo(flags, showWindow); }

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
    const Native* n = id == 0 ? Screen() : FindNative(id);
    if (!n) return false;
    *width = n->pixelWidth;
    *height = n->pixelHeight;
    *pixels = n->pixels;
    return true;
}

uint32_t PixelAt(uint32_t id, int x, int y) {
    const Native* n = id == 0 ? Screen() : FindNative(id);
    if (!n || x < 0 || y < 0 || x >= n->pixelWidth || y >= n->pixelHeight) return 0;
    return n->pixels[static_cast<size_t>(y) * n->pixelWidth + x];
}

int PresentCount(uint32_t id) {
    const Native* n = FindNative(id);
    return n ? n->presents : 0;
}

RECT LastPresentRect(uint32_t id) {
    const Native* n = FindNative(id);
    return n ? n->lastPresent : RECT{0, 0, 0, 0};
}

const std::vector<MessageBoxRecord>& MessageBoxes() { return g_boxes; }

int CursorDisplayCount() { return layer::CursorDisplayCount(); }
bool ImeEnabled() { return layer::ImeEnabled(); }
int LiveGdiObjectCount() { return layer::LiveGdiObjectCount(); }

}  // namespace testbackend
