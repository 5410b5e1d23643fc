// X events as the layer's messages: keys and buttons in the platform's
// messages and parameter layouts, exposes as update rectangles, and the
// server's destruction of a window whose foreign parent went away.
#include "x11/x11_internal.h"

#include "input_codes.h"
#include "layer_internal.h"

#include <X11/keysym.h>

namespace {

// The key flags, virtual keys and point packing of input_codes.h.
using namespace input;

WPARAM MouseKeys(unsigned int state) {
    WPARAM keys = 0;
    if (state & Button1Mask) keys |= kMkLButton;
    if (state & Button3Mask) keys |= kMkRButton;
    if (state & Button2Mask) keys |= kMkMButton;
    if (state & ShiftMask) keys |= kMkShift;
    if (state & ControlMask) keys |= kMkControl;
    return keys;
}

// The platform sends a key as a system key while Alt is held, for the Alt
// key itself, and for F10: those go to the default handling and end no run.
// X reports the modifier state from before the event, so the Alt key's own
// press is recognised by its keysym.
void KeyEvent(const XKeyEvent& event) {
    XKeyEvent copy = event;
    KeySym keysym = XLookupKeysym(&copy, 0);
    UINT vk = VirtualKey(keysym);
    bool alt = (event.state & Mod1Mask) != 0 || vk == kVkMenu;
    bool system = alt || vk == kVkF10;
    bool press = event.type == KeyPress;
    // Key-message lParam: repeat count 1, the scan code (the X keycode less
    // 8 on evdev keymaps) in bits 16-23, the context bit 29 with Alt, and the
    // previous-state and transition bits 30 and 31 on release.
    uint32_t bits = 1u | ((static_cast<uint32_t>(event.keycode - 8) & 0xFFu) << 16);
    if (alt) bits |= 1u << 29;
    if (!press) bits |= (1u << 30) | (1u << 31);
    UINT message =
        press ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    layer::QueueInput(static_cast<uint32_t>(event.window), message, vk, static_cast<LPARAM>(bits));
}

void WheelEvent(const XButtonEvent& event, int delta) {
    int originX = 0, originY = 0;
    x11::PrimaryOrigin(&originX, &originY);
    // The wheel message carries the delta in the high word of wParam and,
    // unlike the other mouse messages, screen coordinates in lParam.
    WPARAM wParam = (MouseKeys(event.state) & 0xFFFF) |
                    (static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16);
    layer::QueueInput(static_cast<uint32_t>(event.window), WM_MOUSEWHEEL, wParam,
                      PackPoint(event.x_root - originX, event.y_root - originY));
}

void ButtonEvent(const XButtonEvent& event) {
    bool press = event.type == ButtonPress;
    if (event.button == Button4 || event.button == Button5) {
        // A wheel notch is a press and a release of one button: one message.
        if (press) WheelEvent(event, event.button == Button4 ? kWheelDelta : -kWheelDelta);
        return;
    }
    input::Button which;
    switch (event.button) {
        case Button1: which = input::Button::kLeft; break;
        case Button2: which = input::Button::kMiddle; break;
        case Button3: which = input::Button::kRight; break;
        default: return;  // horizontal wheel and extra buttons: no message of the subset
    }
    const auto [message, pressed] = input::MessageOfButton(which, press);
    // X's state is from before the event; the platform's flags are after it.
    WPARAM keys = press ? (MouseKeys(event.state) | pressed) : (MouseKeys(event.state) & ~pressed);
    layer::QueueInput(static_cast<uint32_t>(event.window), message, keys,
                      PackPoint(event.x, event.y));
}

}  // namespace

namespace x11 {

void DispatchEvent(const XEvent& event) {
    if (event.type == MappingNotify) {
        XMappingEvent mapping = event.xmapping;
        XRefreshKeyboardMapping(&mapping);
        return;
    }
    NotePointer(event);
    if (Hosted() && event.xany.window == HostWindow()) {
        HostEvent(event);
        return;
    }
    if (ForeignEvent(event)) return;
    if (!FindWindow(event.xany.window)) return;
    const uint32_t window = static_cast<uint32_t>(event.xany.window);
    switch (event.type) {
        case KeyPress:
        case KeyRelease: KeyEvent(event.xkey); break;
        case ButtonPress:
        case ButtonRelease: ButtonEvent(event.xbutton); break;
        case MotionNotify:
            layer::QueueInput(window, WM_MOUSEMOVE, MouseKeys(event.xmotion.state),
                              PackPoint(event.xmotion.x, event.xmotion.y));
            break;
        case Expose: {
            const XExposeEvent& expose = event.xexpose;
            RECT rect = {expose.x, expose.y, expose.x + expose.width, expose.y + expose.height};
            NoteExposed(event.xany.window, rect, event.xany.serial);
            layer::AddUpdateRect(window, rect);
            break;
        }
        case DestroyNotify:
            // With StructureNotifyMask on our own window, this is the window
            // itself going, which we did not ask for: its parent was destroyed.
            // Only the server's own notice says so; any client can send one
            // (send_event set) for a window that is still there.
            if (event.xdestroywindow.send_event) break;
            if (event.xdestroywindow.window == event.xdestroywindow.event) {
                ForgetWindow(event.xdestroywindow.window);
                layer::NativeWindowDestroyed(window);
            }
            break;
        default: break;
    }
}

}  // namespace x11
