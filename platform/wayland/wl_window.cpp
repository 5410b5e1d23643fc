// The Wayland backend's windows: a wl_surface each, with the role its kind
// needs. The full screen is a layer surface on the overlay layer, anchored
// to every edge with exclusive zone -1 and the keyboard exclusively, on the
// output the compositor picks; where there is no layer shell (weston,
// GNOME) an xdg toplevel set full screen. The box is a plain xdg toplevel.
// Wayland has no foreign windows: a preview parent names an X window, and
// the preview runs on X11.
#include "wayland/wl_internal.h"

#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

namespace {

wl::Windows& g_windows = wl::g_backend.windows;

// The first configure tells the full screen's size; the compositor sends it
// at once after the initial commit, but one that does not answer must not
// hang the start.
const int kConfigureWaitMs = 3000;

// Where neither the first configure nor an output tells a size.
const int kFallbackWidth = 640;
const int kFallbackHeight = 480;

// The opaque region's side, larger than any output.
const int32_t kOpaqueExtent = 1 << 16;

const char kNamespace[] = "redclock";
const char kAppId[] = "redclock";

wl::NativeWindow* FromData(void* data) { return static_cast<wl::NativeWindow*>(data); }

// A configure is answered at once; the frame that follows is drawn at the
// size the window was made with (the screen's as the first configure told
// it). A frame that waited for the configure goes now.
void Configured(wl::NativeWindow* window, int width, int height) {
    window->configured = true;
    if (width > 0) window->configuredWidth = width;
    if (height > 0) window->configuredHeight = height;
    if (window->commitDue && window->shown) wl::CommitFrame(window);
}

void OnLayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                      uint32_t height) {
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    Configured(FromData(data), static_cast<int>(width), static_cast<int>(height));
}

void OnLayerClosed(void* data, zwlr_layer_surface_v1*) { wl::CloseWindow(FromData(data)); }

const zwlr_layer_surface_v1_listener kLayerListener = {OnLayerConfigure, OnLayerClosed};

// The toplevel's configure carries the size; the xdg surface's configure
// that follows closes the batch and is the one acknowledged.
void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    wl::NativeWindow* window = FromData(data);
    if (width > 0) window->configuredWidth = width;
    if (height > 0) window->configuredHeight = height;
}

void OnToplevelClose(void* data, xdg_toplevel*) { wl::CloseWindow(FromData(data)); }

// Bounds (version 4) and capabilities (version 5) are never sent to the
// version 1 this backend binds.
const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose, nullptr,
                                                 nullptr};

void OnXdgConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    Configured(FromData(data), 0, 0);
}

const xdg_surface_listener kXdgSurfaceListener = {OnXdgConfigure};

void OnSurfaceEnter(void* data, wl_surface*, wl_output* output) { FromData(data)->output = output; }

void OnSurfaceLeave(void* data, wl_surface*, wl_output* output) {
    wl::NativeWindow* window = FromData(data);
    if (window->output == output) window->output = nullptr;
}

const wl_surface_listener kSurfaceListener = {OnSurfaceEnter, OnSurfaceLeave};

wl::NativeWindow* FreeSlot() {
    for (wl::NativeWindow& window : g_windows.windows)
        if (window.id == 0 && !window.surface) return &window;
    return nullptr;
}

// The surface and its role, committed once with no buffer, which asks the
// compositor for the first configure.
bool MakeSurface(wl::NativeWindow* window, backend::WindowKind kind, const char* title) {
    wl::Connection& c = wl::g_backend.connection;
    window->kind = kind;
    window->surface = wl_compositor_create_surface(c.compositor);
    if (!window->surface) return false;
    wl_surface_add_listener(window->surface, &kSurfaceListener, window);
    if (kind == backend::kFullScreen) {
        window->scale = wl::CommonScale();
        if (window->scale > 1) wl_surface_set_buffer_scale(window->surface, window->scale);
        // Every pixel is opaque (XRGB): said, so that a compositor that does
        // not take it from the format need not draw what lies below. Past
        // any output's size; the compositor clips it to the surface.
        wl_region* opaque = wl_compositor_create_region(c.compositor);
        wl_region_add(opaque, 0, 0, kOpaqueExtent, kOpaqueExtent);
        wl_surface_set_opaque_region(window->surface, opaque);
        wl_region_destroy(opaque);
    }
    if (kind == backend::kFullScreen && c.layerShell) {
        window->layer = zwlr_layer_shell_v1_get_layer_surface(
            c.layerShell, window->surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, kNamespace);
        zwlr_layer_surface_v1_add_listener(window->layer, &kLayerListener, window);
        zwlr_layer_surface_v1_set_anchor(window->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                            ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                            ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                            ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // -1: over every panel's zone, the whole output.
        zwlr_layer_surface_v1_set_exclusive_zone(window->layer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            window->layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    } else if (c.wmBase) {
        window->xdgSurface = xdg_wm_base_get_xdg_surface(c.wmBase, window->surface);
        xdg_surface_add_listener(window->xdgSurface, &kXdgSurfaceListener, window);
        window->toplevel = xdg_surface_get_toplevel(window->xdgSurface);
        xdg_toplevel_add_listener(window->toplevel, &kToplevelListener, window);
        xdg_toplevel_set_app_id(window->toplevel, kAppId);
        if (title) xdg_toplevel_set_title(window->toplevel, title);
        if (kind == backend::kFullScreen) xdg_toplevel_set_fullscreen(window->toplevel, nullptr);
    } else {
        return false;
    }
    wl_surface_commit(window->surface);
    window->committedOnce = true;
    wl::Flush();
    return true;
}

void DestroyObjects(wl::NativeWindow* window) {
    wl::ReleaseBuffers(window);
    if (window->layer) zwlr_layer_surface_v1_destroy(window->layer);
    if (window->toplevel) xdg_toplevel_destroy(window->toplevel);
    if (window->xdgSurface) xdg_surface_destroy(window->xdgSurface);
    if (window->surface) wl_surface_destroy(window->surface);
    *window = wl::NativeWindow{};
}

bool IsConfigured(void* context) { return static_cast<wl::NativeWindow*>(context)->configured; }

// The full-screen surface made for the screen's size, kept for the window
// that the program makes next at that size.
wl::NativeWindow* PrepareFullScreen() {
    if (g_windows.prepared >= 0) return &g_windows.windows[g_windows.prepared];
    if (!wl::Conn()) return nullptr;
    wl::NativeWindow* window = FreeSlot();
    if (!window) return nullptr;
    if (!MakeSurface(window, backend::kFullScreen, nullptr)) {
        DestroyObjects(window);
        return nullptr;
    }
    g_windows.prepared = static_cast<int>(window - g_windows.windows);
    if (!wl::DispatchUntil(IsConfigured, window, kConfigureWaitMs))
        wl::ReportOnce("configure", "no configure for the full-screen surface");
    return window;
}

}  // namespace

namespace wl {

NativeWindow* FindWindow(uint32_t id) {
    if (id == 0) return nullptr;
    for (NativeWindow& window : g_windows.windows)
        if (window.id == id) return &window;
    return nullptr;
}

NativeWindow* FindSurface(wl_surface* surface) {
    if (!surface) return nullptr;
    for (NativeWindow& window : g_windows.windows)
        if (window.id != 0 && window.surface == surface) return &window;
    return nullptr;
}

void CloseWindow(NativeWindow* window) {
    if (window->closed) return;
    window->closed = true;
    if (window->id != 0 && window->kind != backend::kDialog)
        layer::NativeWindowDestroyed(window->id);
}

void OutputGone(wl_output* output) {
    for (NativeWindow& window : g_windows.windows)
        if (window.id != 0 && window.output == output) CloseWindow(&window);
}

void ReleaseAllWindows() {
    for (NativeWindow& window : g_windows.windows)
        if (window.surface) DestroyObjects(&window);
    g_windows.prepared = -1;
}

bool CursorVisible() { return g_windows.cursorVisible; }

}  // namespace wl

namespace backend::wlb {

// The size the compositor gave the full-screen surface, in pixels at the
// outputs' scale; the output's mode where it gave none.
void ScreenSize(int* width, int* height) {
    *width = kFallbackWidth;
    *height = kFallbackHeight;
    if (!Open()) return;
    wl::NativeWindow* window = nullptr;
    for (wl::NativeWindow& w : g_windows.windows)
        if (w.id != 0 && w.kind == backend::kFullScreen && w.configuredWidth > 0) window = &w;
    if (!window) window = PrepareFullScreen();
    if (window && window->configuredWidth > 0 && window->configuredHeight > 0) {
        *width = window->configuredWidth * window->scale;
        *height = window->configuredHeight * window->scale;
        return;
    }
    wl::OutputSize(window ? window->output : nullptr, width, height);
}

bool ForeignWindowGeometry(uint32_t, RECT*, RECT*) { return false; }

bool ForeignClientSize(uint32_t, int*, int*) { return false; }

uint32_t CreateNativeWindow(backend::WindowKind kind, uint32_t parent, int x, int y, int width,
                            int height) {
    if (!Open() || !wl::Conn() || kind == backend::kChild || parent != 0) return 0;
    if (width <= 0 || height <= 0) return 0;
    wl::NativeWindow* window = nullptr;
    if (kind == backend::kFullScreen) {
        window = PrepareFullScreen();
        g_windows.prepared = -1;
        // Closed before it was taken (its output went during the start):
        // no window, and the run ends as for any window that can't be made.
        if (window && window->closed) {
            DestroyObjects(window);
            return 0;
        }
    } else {
        window = FreeSlot();
        if (window && !MakeSurface(window, kind, nullptr)) {
            DestroyObjects(window);
            window = nullptr;
        }
    }
    if (!window) return 0;
    window->id = g_windows.nextId++;
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    return window->id;
}

// Showing commits the frame drawn meanwhile, or the next one; hiding takes
// the buffer away, which unmaps the surface, and the next showing starts
// again from a commit without one.
void ShowNativeWindow(uint32_t id, bool visible) {
    wl::NativeWindow* window = wl::FindWindow(id);
    if (!window || !wl::Conn() || window->shown == visible) return;
    window->shown = visible;
    if (visible) {
        if (!window->committedOnce) {
            wl_surface_commit(window->surface);
            window->committedOnce = true;
        }
        if (window->commitDue) wl::CommitFrame(window);
    } else {
        wl_surface_attach(window->surface, nullptr, 0, 0);
        wl_surface_commit(window->surface);
        window->committedOnce = false;
        window->configured = false;
        // What the compositor showed is gone with the buffer.
        if (window->copy)
            present::MarkLost(window->copy, RECT{0, 0, window->width, window->height});
    }
    wl::Flush();
}

// On a lost connection too: the library then frees the objects and sends
// nothing.
void DestroyNativeWindow(uint32_t id) {
    wl::NativeWindow* window = wl::FindWindow(id);
    if (!window) return;
    DestroyObjects(window);
    wl::Flush();
}

void SetCursorVisible(bool visible) {
    g_windows.cursorVisible = visible;
    wl::ApplyCursor();
}

}  // namespace backend::wlb
