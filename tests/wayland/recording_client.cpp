// wl-test-recorder FILE [RRGGBB]: a plain xdg toplevel filled with one colour
// (green unless given) that writes every keyboard and pointer event it gets,
// one line each, to FILE, flushed at once, so that a test reads what reached
// it and when:
//   configure W H | shown | close | seat [keyboard] [pointer]
//   keyboard_enter N K1 .. KN (the keys already down) | keyboard_leave
//   key CODE pressed|released | modifiers DEPRESSED LATCHED LOCKED GROUP
//   pointer_enter X Y | pointer_leave | motion X Y
//   button CODE pressed|released | axis AXIS VALUE | axis_discrete AXIS STEPS
// (codes are Linux input codes, positions whole surface pixels). The cursor
// is hidden over it. It ends with
// 0 when the compositor closes it, 1 when the connection goes.
#include "shm_buffer.h"
#include "xdg-shell-client.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

struct Client {
    FILE* log = nullptr;
    uint32_t colour = 0x00FF00;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    ShmBuffer buffer = {nullptr, nullptr, 0, 0, false};
    int width = 0, height = 0;  // the last configure's size
    bool shown = false;
    bool closed = false;
};

void Log(Client* client, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Log(Client* client, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(client->log, format, args);
    va_end(args);
    fputc('\n', client->log);
    fflush(client->log);
}

const char* State(uint32_t state) { return state ? "pressed" : "released"; }

// ---- keyboard

void KeyboardKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }

void KeyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface*, wl_array* keys) {
    Client* client = static_cast<Client*>(data);
    char line[512];
    int length = snprintf(line, sizeof line, "keyboard_enter %zu", keys->size / sizeof(uint32_t));
    const uint32_t* key = static_cast<const uint32_t*>(keys->data);
    for (size_t i = 0; i < keys->size / sizeof *key; ++i)
        if (length < static_cast<int>(sizeof line) - 16)
            length +=
                snprintf(line + length, sizeof line - static_cast<size_t>(length), " %u", key[i]);
    Log(client, "%s", line);
}

void KeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) {
    Log(static_cast<Client*>(data), "keyboard_leave");
}

void KeyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    Log(static_cast<Client*>(data), "key %u %s", key, State(state));
}

void KeyboardModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                       uint32_t locked, uint32_t group) {
    Log(static_cast<Client*>(data), "modifiers %u %u %u %u", depressed, latched, locked, group);
}

void KeyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener kKeyboardListener = {KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                                KeyboardKey,    KeyboardModifiers, KeyboardRepeat};

// ---- pointer

// No cursor over it: a compositor without cursor planes draws the cursor
// into the output, and so into a screenshot.
void PointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t x,
                  wl_fixed_t y) {
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    Log(static_cast<Client*>(data), "pointer_enter %d %d", wl_fixed_to_int(x), wl_fixed_to_int(y));
}

void PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*) {
    Log(static_cast<Client*>(data), "pointer_leave");
}

void PointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    Log(static_cast<Client*>(data), "motion %d %d", wl_fixed_to_int(x), wl_fixed_to_int(y));
}

void PointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    Log(static_cast<Client*>(data), "button %u %s", button, State(state));
}

void PointerAxis(void* data, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
    Log(static_cast<Client*>(data), "axis %u %d", axis, wl_fixed_to_int(value));
}

void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}

void PointerAxisDiscrete(void* data, wl_pointer*, uint32_t axis, int32_t steps) {
    Log(static_cast<Client*>(data), "axis_discrete %u %d", axis, steps);
}

const wl_pointer_listener kPointerListener = {
    PointerEnter,        PointerLeave, PointerMotion,     PointerButton,
    PointerAxis,         PointerFrame, PointerAxisSource, PointerAxisStop,
    PointerAxisDiscrete, nullptr};  // axis_value120: past the version bound

// ---- seat

// A compositor's seat has a keyboard or a pointer only while some device of
// that kind is there (a virtual keyboard of wtype's comes and goes with each
// run): the objects are given back when the kind goes and asked for again
// when it comes, since the old ones get no more events.
void SeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
    Client* client = static_cast<Client*>(data);
    bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (keyboard && !client->keyboard) {
        client->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(client->keyboard, &kKeyboardListener, client);
    } else if (!keyboard && client->keyboard) {
        wl_keyboard_release(client->keyboard);
        client->keyboard = nullptr;
    }
    if (pointer && !client->pointer) {
        client->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(client->pointer, &kPointerListener, client);
    } else if (!pointer && client->pointer) {
        wl_pointer_release(client->pointer);
        client->pointer = nullptr;
    }
    Log(client, "seat%s%s", keyboard ? " keyboard" : "", pointer ? " pointer" : "");
}

void SeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {SeatCapabilities, SeatName};

// ---- the toplevel

void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }

const xdg_wm_base_listener kWmBaseListener = {Ping};

void FrameDone(void* data, wl_callback* callback, uint32_t) {
    wl_callback_destroy(callback);
    Client* client = static_cast<Client*>(data);
    if (!client->shown) Log(client, "shown");
    client->shown = true;
}

const wl_callback_listener kFrameListener = {FrameDone};

// A configure acknowledged: a buffer of its size (a size of 0 leaves the
// choice to the client), drawn once.
void SurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    Client* client = static_cast<Client*>(data);
    xdg_surface_ack_configure(surface, serial);
    int width = client->width > 0 ? client->width : 640;
    int height = client->height > 0 ? client->height : 480;
    if (client->buffer.buffer && client->buffer.width == width && client->buffer.height == height)
        return;
    DestroyShmBuffer(&client->buffer);
    if (!CreateShmBuffer(client->shm, width, height, client->colour, &client->buffer)) {
        Log(client, "no buffer");
        return;
    }
    wl_surface_attach(client->surface, client->buffer.buffer, 0, 0);
    wl_surface_damage_buffer(client->surface, 0, 0, width, height);
    wl_callback_add_listener(wl_surface_frame(client->surface), &kFrameListener, client);
    wl_surface_commit(client->surface);
}

const xdg_surface_listener kSurfaceListener = {SurfaceConfigure};

void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    Client* client = static_cast<Client*>(data);
    client->width = width;
    client->height = height;
    Log(client, "configure %d %d", width, height);
}

void ToplevelClose(void* data, xdg_toplevel*) {
    Client* client = static_cast<Client*>(data);
    Log(client, "close");
    client->closed = true;
}

// configure_bounds and wm_capabilities: past the version bound.
const xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose, nullptr,
                                                 nullptr};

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
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !client->seat && version >= 3)
        client->seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5));
    // (Version 3 at least: the release requests.)
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fputs("usage: wl-test-recorder FILE [RRGGBB]\n", stderr);
        return 2;
    }
    Client client;
    if (argc == 3) client.colour = static_cast<uint32_t>(strtoul(argv[2], nullptr, 16));
    client.log = fopen(argv[1], "w");
    if (!client.log) {
        perror(argv[1]);
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        Log(&client, "no display");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &client);
    wl_display_roundtrip(display);
    if (!client.compositor || !client.shm || !client.wmBase) {
        Log(&client, "missing globals");
        return 1;
    }
    xdg_wm_base_add_listener(client.wmBase, &kWmBaseListener, &client);
    if (client.seat) wl_seat_add_listener(client.seat, &kSeatListener, &client);
    client.surface = wl_compositor_create_surface(client.compositor);
    client.xdgSurface = xdg_wm_base_get_xdg_surface(client.wmBase, client.surface);
    xdg_surface_add_listener(client.xdgSurface, &kSurfaceListener, &client);
    client.toplevel = xdg_surface_get_toplevel(client.xdgSurface);
    xdg_toplevel_add_listener(client.toplevel, &kToplevelListener, &client);
    xdg_toplevel_set_title(client.toplevel, "redclock test recorder");
    xdg_toplevel_set_app_id(client.toplevel, "redclock-test-recorder");
    // The first commit has no buffer: it asks for the first configure.
    wl_surface_commit(client.surface);
    while (!client.closed)
        if (wl_display_dispatch(display) < 0) {
            Log(&client, "connection lost");
            return 1;
        }
    return 0;
}
