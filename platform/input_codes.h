// What the X11 and Wayland backends share when they turn input into the
// platform's messages: the virtual keys of keysyms (xkbcommon's keysyms are
// X's, value for value), the mouse messages' key flags and wheel step, and
// the buttons' messages, and the packing of a point into lParam.
#pragma once

#include "win32.h"

#include <stdint.h>

namespace input {

// Mouse-message key flags of the platform.
constexpr WPARAM kMkLButton = 0x0001;
constexpr WPARAM kMkRButton = 0x0002;
constexpr WPARAM kMkShift = 0x0004;
constexpr WPARAM kMkControl = 0x0008;
constexpr WPARAM kMkMButton = 0x0010;
// One notch of the wheel.
constexpr int kWheelDelta = 120;

// The keys the platform sends as system keys (with Alt, they end no run).
constexpr UINT kVkF10 = 0x79;
constexpr UINT kVkMenu = 0x12;

// The virtual key of a keysym (an unshifted one, so that it names the key);
// 0 for keys the table leaves out.
UINT VirtualKey(uint32_t keysym);

// The three buttons that the platform's mouse messages name.
enum class Button { kLeft, kMiddle, kRight };

// A button's message for its press or its release, and its key flag.
struct ButtonMessage {
    UINT message;
    WPARAM flag;
};

inline ButtonMessage MessageOfButton(Button button, bool press) {
    struct Row {
        UINT down, up;
        WPARAM flag;
    };
    // In the order of Button.
    static constexpr Row kRows[] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, kMkLButton},
                                    {WM_MBUTTONDOWN, WM_MBUTTONUP, kMkMButton},
                                    {WM_RBUTTONDOWN, WM_RBUTTONUP, kMkRButton}};
    const Row& row = kRows[static_cast<int>(button)];
    return {press ? row.down : row.up, row.flag};
}

// The platform's pair of 16-bit signed coordinates in one parameter.
inline LPARAM PackPoint(int x, int y) {
    uint32_t packed =
        static_cast<uint16_t>(x) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
    return static_cast<LPARAM>(packed);
}

}  // namespace input
