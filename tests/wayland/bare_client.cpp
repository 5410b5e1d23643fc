// wl-bench-bare-client: the floor of the Wayland benchmark. A fullscreen xdg
// toplevel or, with --layer, an overlay layer surface over the whole output
// as the saver makes it (sway scans a fullscreen toplevel's buffer out as it
// is, but composites a layer surface into its own: the two cost the
// compositor differently for the same damage). Black, its only change is a
// second hand (a one-pixel red line from the centre, as long as the dial's
// radius) that moves ten times a second by a tenth of a second's angle;
// each frame erases the hand the buffer last held, draws the new one and
// damages only the box of the hand the compositor showed and the new one.
// Two buffers take turns (a frame waits for one the compositor has
// released). It runs until killed.
#include "shm_buffer.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-shell-client.h"

#include <math.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

const uint32_t kHandColour = 0xFF0000;

struct Hand {
    int x0, y0, x1, y1;
    bool drawn;
};

struct Client {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    int width = 0, height = 0;  // the configured size
    ShmBuffer buffers[2] = {};
    Hand held[2] = {};  // the hand each buffer holds
    Hand shown = {0, 0, 0, 0, false};
    int next = 0;
    int tenths = 0;  // tenths of a second since the start
    bool configured = false;
    bool closed = false;
};

// Bresenham's line, clipped to the buffer.
void Line(ShmBuffer* buffer, const Hand& hand, uint32_t colour) {
    int dx = abs(hand.x1 - hand.x0), dy = -abs(hand.y1 - hand.y0);
    int sx = hand.x0 < hand.x1 ? 1 : -1, sy = hand.y0 < hand.y1 ? 1 : -1;
    int error = dx + dy, x = hand.x0, y = hand.y0;
    for (;;) {
        if (x >= 0 && y >= 0 && x < buffer->width && y < buffer->height)
            buffer->pixels[static_cast<size_t>(y) * buffer->width + x] = colour;
        if (x == hand.x1 && y == hand.y1) break;
        int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

Hand HandAt(const Client& client, int tenths) {
    int cx = client.width / 2, cy = client.height / 2;
    int radius = (client.width < client.height ? client.width : client.height) / 2 - 10;
    double angle = (tenths % 600) * 2 * M_PI / 600 - M_PI / 2;
    return {cx, cy, cx + static_cast<int>(radius * cos(angle)),
            cy + static_cast<int>(radius * sin(angle)), true};
}

void Damage(wl_surface* surface, const Hand& hand) {
    int left = hand.x0 < hand.x1 ? hand.x0 : hand.x1, top = hand.y0 < hand.y1 ? hand.y0 : hand.y1;
    wl_surface_damage_buffer(surface, left, top, abs(hand.x1 - hand.x0) + 1,
                             abs(hand.y1 - hand.y0) + 1);
}

void Frame(Client* client) {
    if (!client->configured) return;
    ShmBuffer* buffer = &client->buffers[client->next];
    if (buffer->busy) return;  // the compositor still reads it: this tick is skipped
    Hand* held = &client->held[client->next];
    if (held->drawn) Line(buffer, *held, 0);
    Hand hand = HandAt(*client, client->tenths++);
    Line(buffer, hand, kHandColour);
    *held = hand;
    wl_surface_attach(client->surface, buffer->buffer, 0, 0);
    if (client->shown.drawn) Damage(client->surface, client->shown);
    Damage(client->surface, hand);
    buffer->busy = true;
    wl_surface_commit(client->surface);
    client->shown = hand;
    client->next ^= 1;
}

void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }

const xdg_wm_base_listener kWmBaseListener = {Ping};

// The first configure with a size makes the buffers and sends the first
// frame whole.
void Start(Client* client) {
    if (client->configured || client->width <= 0 || client->height <= 0) return;
    for (ShmBuffer& buffer : client->buffers)
        if (!CreateShmBuffer(client->shm, client->width, client->height, 0, &buffer)) {
            fputs("wl-bench-bare-client: no buffer\n", stderr);
            exit(1);
        }
    client->configured = true;
    ShmBuffer* buffer = &client->buffers[0];
    Hand hand = HandAt(*client, client->tenths++);
    Line(buffer, hand, kHandColour);
    client->held[0] = hand;
    client->shown = hand;
    wl_surface_attach(client->surface, buffer->buffer, 0, 0);
    wl_surface_damage_buffer(client->surface, 0, 0, client->width, client->height);
    buffer->busy = true;
    wl_surface_commit(client->surface);
    client->next = 1;
}

void SurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    Start(static_cast<Client*>(data));
}

const xdg_surface_listener kSurfaceListener = {SurfaceConfigure};

void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    Client* client = static_cast<Client*>(data);
    if (!client->configured) {
        client->width = width;
        client->height = height;
    }
}

void ToplevelClose(void* data, xdg_toplevel*) { static_cast<Client*>(data)->closed = true; }

// configure_bounds and wm_capabilities: past the version bound.
const xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose, nullptr,
                                                 nullptr};

void LayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                    uint32_t height) {
    Client* client = static_cast<Client*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    if (!client->configured) {
        client->width = static_cast<int>(width);
        client->height = static_cast<int>(height);
    }
    Start(client);
}

void LayerClosed(void* data, zwlr_layer_surface_v1*) { static_cast<Client*>(data)->closed = true; }

const zwlr_layer_surface_v1_listener kLayerListener = {LayerConfigure, LayerClosed};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t version) {
    Client* client = static_cast<Client*>(data);
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        client->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        client->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        client->wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
        client->layerShell = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(
            registry, name, &zwlr_layer_shell_v1_interface, version < 4 ? version : 4));
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

}  // namespace

int main(int argc, char** argv) {
    bool asLayer = argc > 1 && strcmp(argv[1], "--layer") == 0;
    if (argc > 1 && !asLayer) {
        fputs("usage: wl-bench-bare-client [--layer]\n", stderr);
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        fputs("wl-bench-bare-client: no Wayland display\n", stderr);
        return 1;
    }
    Client client;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &client);
    wl_display_roundtrip(display);
    if (!client.compositor || !client.shm || !client.wmBase || (asLayer && !client.layerShell)) {
        fputs("wl-bench-bare-client: missing globals\n", stderr);
        return 1;
    }
    xdg_wm_base_add_listener(client.wmBase, &kWmBaseListener, &client);
    client.surface = wl_compositor_create_surface(client.compositor);
    if (asLayer) {
        // As the saver's: every edge, over every panel, the keyboard taken.
        client.layer = zwlr_layer_shell_v1_get_layer_surface(
            client.layerShell, client.surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
            "wl-bench-bare-client");
        zwlr_layer_surface_v1_add_listener(client.layer, &kLayerListener, &client);
        zwlr_layer_surface_v1_set_anchor(client.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                           ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                           ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                           ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_exclusive_zone(client.layer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            client.layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    } else {
        client.xdgSurface = xdg_wm_base_get_xdg_surface(client.wmBase, client.surface);
        xdg_surface_add_listener(client.xdgSurface, &kSurfaceListener, &client);
        client.toplevel = xdg_surface_get_toplevel(client.xdgSurface);
        xdg_toplevel_add_listener(client.toplevel, &kToplevelListener, &client);
        xdg_toplevel_set_fullscreen(client.toplevel, nullptr);
    }
    wl_surface_commit(client.surface);

    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    struct itimerspec tick = {{0, 100000000}, {0, 100000000}};
    timerfd_settime(timer, 0, &tick, nullptr);
    struct pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {timer, POLLIN, 0}};
    while (!client.closed) {
        // Reads go through prepare_read, so no event waits in the queue
        // while the poll sleeps.
        while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
        wl_display_flush(display);
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(display);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            if (wl_display_read_events(display) < 0) return 1;
        } else {
            wl_display_cancel_read(display);
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) return 1;
        if (wl_display_dispatch_pending(display) < 0) return 1;
        if (fds[1].revents & POLLIN) {
            uint64_t expirations = 0;
            if (read(timer, &expirations, sizeof expirations) == sizeof expirations) Frame(&client);
        }
    }
    return 0;
}
