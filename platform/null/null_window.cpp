// The null backend's display store (null_window.h): every window a map entry
// with its own pixel store, the screen's made on first use.
#include "null/null_window.h"

#include "backend.h"
#include "gdi_services.h"

#include <algorithm>
#include <map>

namespace {

constexpr uint32_t kFirstId = 0x1001;
constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;

std::map<uint32_t, nullwin::Window> g_windows;  // id 0 is the screen
std::vector<uint32_t> g_layerWindows;
uint32_t g_nextId = kFirstId;
int g_screenWidth = kDefaultWidth;
int g_screenHeight = kDefaultHeight;
POINT g_cursor = {0, 0};
bool g_cursorShown = true;
bool g_exposeLosesPixels = false;
// Only the tests read the reports; the tools and the benchmarks skip them.
bool g_reportPresents = false;
std::vector<present::Send> g_sends;

nullwin::Window MakeWindow(uint32_t parent, bool foreign, int x, int y, int width, int height) {
    nullwin::Window w = {};
    w.alive = true;
    w.foreign = foreign;
    w.visible = foreign;
    w.kind = backend::kChild;
    w.parent = parent;
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    w.pixelWidth = std::max(width, 0);
    w.pixelHeight = std::max(height, 0);
    w.pixels.assign(static_cast<size_t>(w.pixelWidth) * static_cast<size_t>(w.pixelHeight), 0);
    return w;
}

// A send of single pixels: each takes the send's colour. The store's
// layout is read once, as the pixels written may alias it for the compiler.
void DrawDots(nullwin::Window* w, const present::Send& send) {
    uint32_t* const pixels = w->pixels.data();
    const size_t width = static_cast<size_t>(w->pixelWidth);
    const present::Dot* const dots = w->shown.dots.data();
    const uint32_t pixel = send.pixel;
    for (size_t i = send.dotBegin; i < send.dotEnd; ++i)
        pixels[static_cast<size_t>(dots[i].y) * width + static_cast<size_t>(dots[i].x)] = pixel;
}

// What a present named: its hint's spans clipped to the rectangle.
void NoteNamed(const RECT& box, const present::Hint* hint, nullwin::PresentReport* report) {
    if (!hint) return;
    report->hinted = true;
    report->overUniform = hint->overUniform;
    report->valued = hint->values != nullptr;
    for (int i = 0; i < hint->count; ++i) {
        const present::Span& span = hint->spans[i];
        int x0 = std::max<int>(span.x0, box.left), x1 = std::min<int>(span.x1, box.right);
        if (span.y < box.top || span.y >= box.bottom || x0 >= x1) continue;
        ++report->namedSpans;
        report->namedPixels += x1 - x0;
    }
}

// What one send carried.
void NoteSent(const present::Send& send, nullwin::PresentReport* report) {
    if (send.dots) {
        ++report->pointSends;
        report->points += static_cast<int64_t>(send.dotEnd - send.dotBegin);
        return;
    }
    int64_t pixels =
        static_cast<int64_t>(send.rect.right - send.rect.left) * (send.rect.bottom - send.rect.top);
    if (send.fill) {
        ++report->fills;
        report->fillPixels += pixels;
    } else {
        ++report->puts;
        report->putPixels += pixels;
    }
}

void KillSubtree(uint32_t id) {
    nullwin::Window* w = nullwin::Find(id);
    if (!w || !w->alive || id == 0) return;
    w->alive = false;
    w->visible = false;
    for (auto& entry : g_windows)
        if (entry.first != 0 && entry.second.parent == id) KillSubtree(entry.first);
}

}  // namespace

namespace nullwin {

void Reset() {
    g_windows.clear();
    g_layerWindows.clear();
    g_nextId = kFirstId;
    g_screenWidth = kDefaultWidth;
    g_screenHeight = kDefaultHeight;
    g_cursor = POINT{0, 0};
    g_cursorShown = true;
    g_exposeLosesPixels = false;
    // Every store starts afresh: no window shows what the layer last sent.
    layer::ForgetPresented();
}

void SetScreenSize(int width, int height) {
    g_screenWidth = width;
    g_screenHeight = height;
    g_windows.erase(0);  // the screen's pixel store follows the new size
    layer::ForgetPresented();
}

void ScreenSize(int* width, int* height) {
    *width = g_screenWidth;
    *height = g_screenHeight;
}

Window* Find(uint32_t id) {
    auto it = g_windows.find(id);
    if (it != g_windows.end()) return &it->second;
    if (id != 0) return nullptr;
    g_windows[0] = MakeWindow(0, false, 0, 0, g_screenWidth, g_screenHeight);
    return &g_windows[0];
}

uint32_t AddForeign(const RECT& window, const RECT& client) {
    uint32_t id = g_nextId++;
    Window w = MakeWindow(0, true, window.left, window.top, client.right - client.left,
                          client.bottom - client.top);
    w.width = window.right - window.left;
    w.height = window.bottom - window.top;
    w.windowRect = window;
    w.clientRect = client;
    g_windows[id] = std::move(w);
    return id;
}

// The layer hears of each of its windows inside the foreign one; it destroys
// them (and their children) without asking the backend again.
void DestroyForeign(uint32_t id) {
    Window* w = id == 0 ? nullptr : Find(id);
    if (!w || !w->foreign || !w->alive) return;
    w->alive = false;
    w->visible = false;
    std::vector<uint32_t> children;
    for (const auto& entry : g_windows)
        if (entry.first != 0 && entry.second.parent == id && entry.second.alive)
            children.push_back(entry.first);
    for (uint32_t child : children) {
        KillSubtree(child);
        layer::NativeWindowDestroyed(child);
    }
}

bool ForeignGeometry(uint32_t id, RECT* windowRect, RECT* clientRect) {
    const Window* w = id == 0 ? nullptr : Find(id);
    if (!w || !w->foreign || !w->alive) return false;
    *windowRect = w->windowRect;
    *clientRect = w->clientRect;
    return true;
}

bool ForeignClientSize(uint32_t id, int* width, int* height) {
    RECT window, client;
    if (!ForeignGeometry(id, &window, &client)) return false;
    *width = client.right - client.left;
    *height = client.bottom - client.top;
    return true;
}

uint32_t Create(backend::WindowKind kind, uint32_t parent, int x, int y, int width, int height) {
    // A child has a parent and the top-level kinds have none, as on a display.
    if ((kind == backend::kChild) != (parent != 0)) return 0;
    if (parent != 0) {
        const Window* p = Find(parent);
        if (!p || !p->alive) return 0;
    }
    uint32_t id = g_nextId++;
    g_windows[id] = MakeWindow(parent, false, x, y, width, height);
    g_windows[id].kind = kind;
    g_layerWindows.push_back(id);
    return id;
}

void Show(uint32_t id, bool visible) {
    Window* w = id == 0 ? nullptr : Find(id);
    if (w && w->alive) w->visible = visible;
}

void Destroy(uint32_t id) { KillSubtree(id); }

void Present(uint32_t id, int dstX, int dstY, int width, int height,
             const pixels::TileStore& source, int sourceX, int sourceY, const present::Hint* hint) {
    Window* w = Find(id);
    if (!w || !w->alive) return;
    ++w->presents;
    w->lastPresent = RECT{dstX, dstY, dstX + width, dstY + height};
    w->lastReport = PresentReport{};
    // The layer clips already; the store clips again so a fault there shows
    // as missing pixels in a test rather than as a stray write.
    RECT box = {std::max(dstX, 0), std::max(dstY, 0), std::min(dstX + width, w->pixelWidth),
                std::min(dstY + height, w->pixelHeight)};
    if (box.left >= box.right || box.top >= box.bottom) return;
    if (!w->shownReady) {
        // No copy, no present: the layer forgets what windows were sent.
        if (!present::InitShownTiled(&w->shown, w->pixelWidth, w->pixelHeight, 0)) {
            layer::ForgetPresented();
            return;
        }
        w->shownReady = true;
    }
    // The source's pixel under the clipped box's corner.
    const int sx = sourceX + (box.left - dstX), sy = sourceY + (box.top - dstY);
    if (g_reportPresents) NoteNamed(box, hint, &w->lastReport);
    present::Update(&w->shown, box, source, sx, sy, hint, &g_sends);
    // What a display does with the requests: the window shows them.
    for (const present::Send& send : g_sends) {
        ++w->sends;
        if (g_reportPresents) NoteSent(send, &w->lastReport);
        if (send.dots) {
            DrawDots(w, send);
            continue;
        }
        const RECT& r = send.rect;
        uint32_t* corner = w->pixels.data() + static_cast<size_t>(r.top) * w->pixelWidth + r.left;
        if (send.fill) {
            for (int y = r.top; y < r.bottom; ++y)
                std::fill_n(corner + static_cast<size_t>(y - r.top) * w->pixelWidth,
                            r.right - r.left, send.pixel);
        } else if (send.fromSource) {
            source.ReadRect(RECT{sx + (r.left - box.left), sy + (r.top - box.top),
                                 sx + (r.right - box.left), sy + (r.bottom - box.top)},
                            corner, w->pixelWidth);
        } else {
            present::ReadCopy(w->shown, r, corner, w->pixelWidth);
        }
    }
    present::FinishUpdate(&w->shown, source, sx, sy);
}

void Lose(uint32_t id, const RECT& rect, uint32_t lostPixel) {
    Window* w = Find(id);
    if (!w) return;
    if (w->shownReady) present::MarkLost(&w->shown, rect);
    if (!g_exposeLosesPixels) return;
    for (int y = std::max<int>(rect.top, 0); y < std::min<int>(rect.bottom, w->pixelHeight); ++y)
        for (int x = std::max<int>(rect.left, 0); x < std::min<int>(rect.right, w->pixelWidth); ++x)
            w->pixels[static_cast<size_t>(y) * w->pixelWidth + x] = lostPixel;
}

void SetExposeLosesPixels(bool loses) { g_exposeLosesPixels = loses; }

void SetReportPresents(bool report) { g_reportPresents = report; }

// Own windows have no border; a foreign window's client area starts inside
// its border.
POINT ClientOrigin(uint32_t id) {
    const Window* w = id == 0 ? nullptr : Find(id);
    if (!w) return POINT{0, 0};
    if (w->foreign)
        return POINT{w->windowRect.left + w->clientRect.left,
                     w->windowRect.top + w->clientRect.top};
    if (w->parent == 0) return POINT{w->x, w->y};
    POINT p = ClientOrigin(w->parent);
    return POINT{p.x + w->x, p.y + w->y};
}

const std::vector<uint32_t>& LayerWindows() { return g_layerWindows; }

uint32_t LastLayerWindow() {
    for (auto it = g_layerWindows.rbegin(); it != g_layerWindows.rend(); ++it) {
        const Window* w = Find(*it);
        if (w && w->alive) return *it;
    }
    return 0;
}

POINT Cursor() { return g_cursor; }
void SetCursor(POINT point) { g_cursor = point; }
bool CursorShown() { return g_cursorShown; }
void SetCursorShown(bool shown) { g_cursorShown = shown; }

}  // namespace nullwin
