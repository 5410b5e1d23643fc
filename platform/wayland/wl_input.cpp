// The Wayland backend's seat: keys through xkbcommon to the platform's
// virtual keys and key messages, the pointer's buttons, wheel and movement
// as mouse messages, the cursor hidden over the full screen, and the
// pointer's last position for GetCursorPos. A pointer that enters a surface
// sends no movement (the run's start is where it entered); a movement of
// one whole pixel after that does, as on X11. Keys held when the keyboard
// enters our surface are presses: on a fresh surface the first key can
// arrive only so.
#include "wayland/wl_internal.h"

#include "input_codes.h"

#include <xkbcommon/xkbcommon.h>
#include <wayland-client.h>

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <linux/input-event-codes.h>

namespace {

wl::Seat& g_seat = wl::g_backend.seat;

// wl_seat 5: release, and the pointer's frame events.
const uint32_t kSeatVersion = 5;

// The key flags, virtual keys and point packing of input_codes.h.
using namespace input;

bool ModifierActive(const char* name) {
    return g_seat.state &&
           xkb_state_mod_name_is_active(g_seat.state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
}

WPARAM MouseKeys() {
    WPARAM keys = g_seat.buttons;
    if (ModifierActive(XKB_MOD_NAME_SHIFT)) keys |= kMkShift;
    if (ModifierActive(XKB_MOD_NAME_CTRL)) keys |= kMkControl;
    return keys;
}

// The unshifted keysym of an evdev key (level 0 of the first layout), as the
// X11 backend looks keys up: the virtual key names the key, not the character.
xkb_keysym_t BaseKeysym(uint32_t key) {
    if (!g_seat.keymap) return XKB_KEY_NoSymbol;
    const xkb_keysym_t* syms = nullptr;
    int count = xkb_keymap_key_get_syms_by_level(g_seat.keymap, key + 8, 0, 0, &syms);
    return count > 0 ? syms[0] : XKB_KEY_NoSymbol;
}

// The box closes on Enter, Escape and Space; its owner takes no input while
// it is up, as the platform disables the owner.
bool BoxTakes(wl_surface* surface, xkb_keysym_t keysym, bool press) {
    wl::BoxInput* box = g_seat.box;
    if (!box) return false;
    if (surface == box->surface && press &&
        (keysym == XKB_KEY_Return || keysym == XKB_KEY_KP_Enter || keysym == XKB_KEY_Escape ||
         keysym == XKB_KEY_space))
        box->closeRequested = true;
    return true;
}

// The platform sends a key as a system key while Alt is held, for the Alt
// key itself, and for F10: those go to the default handling and end no run.
void KeyMessage(uint32_t key, bool press) {
    xkb_keysym_t keysym = BaseKeysym(key);
    if (BoxTakes(g_seat.keyboardFocus, keysym, press)) return;
    wl::NativeWindow* window = wl::FindSurface(g_seat.keyboardFocus);
    if (!window) return;
    UINT vk = VirtualKey(keysym);
    bool alt = ModifierActive(XKB_MOD_NAME_ALT) || vk == kVkMenu;
    bool system = alt || vk == kVkF10;
    // Key-message lParam: repeat count 1, the scan code (the evdev code) in
    // bits 16-23, the context bit 29 with Alt, and the previous-state and
    // transition bits 30 and 31 on release.
    uint32_t bits = 1u | ((key & 0xFFu) << 16);
    if (alt) bits |= 1u << 29;
    if (!press) bits |= (1u << 30) | (1u << 31);
    UINT message =
        press ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    layer::QueueInput(window->id, message, vk, static_cast<LPARAM>(bits));
}

// ---- Keyboard -------------------------------------------------------------

void OnKeymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) return;
    if (!g_seat.xkb) g_seat.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = g_seat.xkb ? xkb_keymap_new_from_string(
                                          g_seat.xkb, static_cast<const char*>(text),
                                          XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                                    : nullptr;
    munmap(text, size);
    if (!keymap) {
        wl::ReportOnce("keymap", "the compositor's keymap does not compile");
        return;
    }
    if (g_seat.state) xkb_state_unref(g_seat.state);
    if (g_seat.keymap) xkb_keymap_unref(g_seat.keymap);
    g_seat.keymap = keymap;
    g_seat.state = xkb_state_new(keymap);
}

void OnKeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface* surface, wl_array* keys) {
    g_seat.keyboardFocus = surface;
    const uint32_t* key = static_cast<const uint32_t*>(keys->data);
    size_t count = keys->size / sizeof(uint32_t);
    for (size_t i = 0; i < count; ++i) KeyMessage(key[i], true);
}

void OnKeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface* surface) {
    if (g_seat.keyboardFocus == surface) g_seat.keyboardFocus = nullptr;
}

void OnKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    KeyMessage(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
}

void OnModifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                 uint32_t locked, uint32_t group) {
    if (g_seat.state) xkb_state_update_mask(g_seat.state, depressed, latched, locked, 0, 0, group);
}

void OnRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                                OnKey,    OnModifiers,     OnRepeatInfo};

// ---- Pointer --------------------------------------------------------------

// Surface coordinates in whole pixels of the surface's buffer: the pixel
// the hot spot is in.
int Pixel(wl_fixed_t value, int scale) {
    int64_t scaled = static_cast<int64_t>(value) * scale;
    return static_cast<int>(scaled >= 0 ? scaled / 256 : -((-scaled + 255) / 256));
}

int ScaleOf(wl_surface* surface) {
    wl::NativeWindow* window = wl::FindSurface(surface);
    return window ? window->scale : 1;
}

void OnPointerEnter(void*, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x,
                    wl_fixed_t y) {
    g_seat.pointerFocus = surface;
    g_seat.enterSerial = serial;
    g_seat.x = Pixel(x, ScaleOf(surface));
    g_seat.y = Pixel(y, ScaleOf(surface));
    g_seat.positionKnown = true;
    g_seat.positionSurface = surface;
    wl::ApplyCursor();
}

void OnPointerLeave(void*, wl_pointer*, uint32_t, wl_surface* surface) {
    if (g_seat.pointerFocus == surface) g_seat.pointerFocus = nullptr;
}

void OnMotion(void*, wl_pointer*, uint32_t, wl_fixed_t fx, wl_fixed_t fy) {
    int scale = ScaleOf(g_seat.pointerFocus);
    int x = Pixel(fx, scale), y = Pixel(fy, scale);
    // A movement within the same pixel is none.
    if (g_seat.positionKnown && x == g_seat.x && y == g_seat.y) return;
    g_seat.x = x;
    g_seat.y = y;
    g_seat.positionKnown = true;
    g_seat.positionSurface = g_seat.pointerFocus;
    if (g_seat.box) return;
    wl::NativeWindow* window = wl::FindSurface(g_seat.pointerFocus);
    if (window) layer::QueueInput(window->id, WM_MOUSEMOVE, MouseKeys(), PackPoint(x, y));
}

void OnButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
    input::Button which;
    switch (button) {
        case BTN_LEFT: which = input::Button::kLeft; break;
        case BTN_MIDDLE: which = input::Button::kMiddle; break;
        case BTN_RIGHT: which = input::Button::kRight; break;
        default: return;  // extra buttons: no message of the subset
    }
    const auto [message, flag] = input::MessageOfButton(which, press);
    // The platform's flags are those after the event.
    if (press)
        g_seat.buttons |= flag;
    else
        g_seat.buttons &= ~flag;
    if (wl::BoxInput* box = g_seat.box) {
        // The box's OK is a click released over the button.
        if (g_seat.pointerFocus == box->surface && button == BTN_LEFT && !press &&
            g_seat.x >= box->button.left && g_seat.x < box->button.right &&
            g_seat.y >= box->button.top && g_seat.y < box->button.bottom)
            box->closeRequested = true;
        return;
    }
    wl::NativeWindow* window = wl::FindSurface(g_seat.pointerFocus);
    if (window) layer::QueueInput(window->id, message, MouseKeys(), PackPoint(g_seat.x, g_seat.y));
}

// A wheel notch (10 units of the axis on most compositors) is one message
// of the platform's delta; the wheel carries screen coordinates.
void OnAxis(void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
    if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL || value == 0 || g_seat.box) return;
    wl::NativeWindow* window = wl::FindSurface(g_seat.pointerFocus);
    if (!window) return;
    int delta = value > 0 ? -kWheelDelta : kWheelDelta;
    WPARAM wParam =
        (MouseKeys() & 0xFFFF) | (static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16);
    int originX = window->kind == backend::kFullScreen ? 0 : window->x;
    int originY = window->kind == backend::kFullScreen ? 0 : window->y;
    layer::QueueInput(window->id, WM_MOUSEWHEEL, wParam,
                      PackPoint(g_seat.x + originX, g_seat.y + originY));
}

wl_pointer_listener PointerListener() {
    wl_pointer_listener listener;
    memset(&listener, 0, sizeof listener);
    listener.enter = OnPointerEnter;
    listener.leave = OnPointerLeave;
    listener.motion = OnMotion;
    listener.button = OnButton;
    listener.axis = OnAxis;
    listener.frame = [](void*, wl_pointer*) {};
    listener.axis_source = [](void*, wl_pointer*, uint32_t) {};
    listener.axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {};
    listener.axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {};
    return listener;
}

const wl_pointer_listener kPointerListener = PointerListener();

// ---- Seat -----------------------------------------------------------------

void ReleaseDevices() {
    bool release = g_seat.version >= WL_KEYBOARD_RELEASE_SINCE_VERSION;
    if (g_seat.keyboard) {
        if (release)
            wl_keyboard_release(g_seat.keyboard);
        else
            wl_keyboard_destroy(g_seat.keyboard);
        g_seat.keyboard = nullptr;
    }
    if (g_seat.pointer) {
        if (release)
            wl_pointer_release(g_seat.pointer);
        else
            wl_pointer_destroy(g_seat.pointer);
        g_seat.pointer = nullptr;
    }
    g_seat.keyboardFocus = nullptr;
    g_seat.pointerFocus = nullptr;
    g_seat.buttons = 0;
}

// Every change of the seat's devices takes them again from scratch: a
// keyboard plugged in anew comes with its own keymap and enter.
void OnCapabilities(void*, wl_seat* seat, uint32_t capabilities) {
    ReleaseDevices();
    if (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) {
        g_seat.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(g_seat.keyboard, &kKeyboardListener, nullptr);
    }
    if (capabilities & WL_SEAT_CAPABILITY_POINTER) {
        g_seat.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(g_seat.pointer, &kPointerListener, nullptr);
    }
}

void OnSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {OnCapabilities, OnSeatName};

}  // namespace

namespace wl {

// The first seat only: the saver ends on the input of the one person there.
void BindSeat(wl_registry* registry, uint32_t name, uint32_t version) {
    if (g_seat.seat) return;
    g_seat.version = version < kSeatVersion ? version : kSeatVersion;
    g_seat.seat =
        static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, g_seat.version));
    g_seat.name = name;
    wl_seat_add_listener(g_seat.seat, &kSeatListener, nullptr);
}

void SeatGone(uint32_t name) {
    if (!g_seat.seat || g_seat.name != name) return;
    ReleaseSeat();
}

void ReleaseSeat() {
    ReleaseDevices();
    if (g_seat.seat) {
        if (g_seat.version >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(g_seat.seat);
        else
            wl_seat_destroy(g_seat.seat);
    }
    g_seat.seat = nullptr;
    g_seat.name = 0;
}

bool PointerPosition(wl_surface** surface, int* x, int* y) {
    if (!g_seat.positionKnown) return false;
    *surface = g_seat.positionSurface;
    *x = g_seat.x;
    *y = g_seat.y;
    return true;
}

// A null cursor surface hides it; the compositor asks again at every enter.
void ApplyCursor() {
    if (!g_seat.pointer || !g_seat.pointerFocus || CursorVisible()) return;
    NativeWindow* window = FindSurface(g_seat.pointerFocus);
    if (!window || window->kind != backend::kFullScreen) return;
    wl_pointer_set_cursor(g_seat.pointer, g_seat.enterSerial, nullptr, 0, 0);
    Flush();
}

void SetBoxInput(BoxInput* box) { g_seat.box = box; }

}  // namespace wl

namespace backend::wlb {

// The last position over one of our surfaces, in screen coordinates (a
// full-screen surface's origin is the screen's); false before the pointer
// was ever over one.
bool CursorPos(POINT* point) {
    wl_surface* surface = nullptr;
    int x = 0, y = 0;
    if (!wl::PointerPosition(&surface, &x, &y)) return false;
    wl::NativeWindow* window = wl::FindSurface(surface);
    if (window && window->kind != backend::kFullScreen) {
        x += window->x;
        y += window->y;
    }
    point->x = x;
    point->y = y;
    return true;
}

}  // namespace backend::wlb
