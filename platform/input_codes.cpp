// The virtual keys of keysyms, shared by the backends (input_codes.h).
#include "input_codes.h"

#include <X11/keysym.h>

namespace input {
namespace {

struct KeyMapping {
    uint32_t first, last;  // a range of keysyms...
    UINT vk;               // ...mapped in order from this virtual key
};

// Virtual keys of the keys a person presses to end a screen saver; the
// program reads none of them, but the layer hands them on as the platform would.
const KeyMapping kKeyMap[] = {
    {XK_a, XK_z, 0x41},                  // letters: VK 'A'..'Z'
    {XK_A, XK_Z, 0x41},                  // shifted letters, same keys
    {XK_0, XK_9, 0x30},                  // digits: VK '0'..'9'
    {XK_F1, XK_F24, 0x70},               // function keys: VK_F1..VK_F24
    {XK_KP_0, XK_KP_9, 0x60},            // keypad digits: VK_NUMPAD0..9
    {XK_BackSpace, XK_BackSpace, 0x08},  // VK_BACK
    {XK_Tab, XK_Tab, 0x09},              // VK_TAB
    {XK_Return, XK_Return, 0x0D},        // VK_RETURN
    {XK_KP_Enter, XK_KP_Enter, 0x0D},    // keypad Enter is VK_RETURN too
    {XK_Shift_L, XK_Shift_R, 0x10},      // VK_SHIFT
    {XK_Control_L, XK_Control_R, 0x11},  // VK_CONTROL
    {XK_Alt_L, XK_Alt_R, kVkMenu},       // VK_MENU
    {XK_Meta_L, XK_Meta_R, kVkMenu},     // Meta is Alt on many keymaps
    {XK_Pause, XK_Pause, 0x13},          // VK_PAUSE
    {XK_Caps_Lock, XK_Caps_Lock, 0x14},  // VK_CAPITAL
    {XK_Escape, XK_Escape, 0x1B},        // VK_ESCAPE
    {XK_space, XK_space, 0x20},          // VK_SPACE
    {XK_Prior, XK_Prior, 0x21},          // VK_PRIOR
    {XK_Next, XK_Next, 0x22},            // VK_NEXT
    {XK_End, XK_End, 0x23},              // VK_END
    {XK_Home, XK_Home, 0x24},            // VK_HOME
    {XK_Left, XK_Left, 0x25},            // VK_LEFT
    {XK_Up, XK_Up, 0x26},                // VK_UP
    {XK_Right, XK_Right, 0x27},          // VK_RIGHT
    {XK_Down, XK_Down, 0x28},            // VK_DOWN
    {XK_Insert, XK_Insert, 0x2D},        // VK_INSERT
    {XK_Delete, XK_Delete, 0x2E},        // VK_DELETE
    {XK_Super_L, XK_Super_L, 0x5B},      // VK_LWIN
    {XK_Super_R, XK_Super_R, 0x5C},      // VK_RWIN
};

}  // namespace

UINT VirtualKey(uint32_t keysym) {
    for (const KeyMapping& row : kKeyMap)
        if (keysym >= row.first && keysym <= row.last)
            return row.vk + static_cast<UINT>(keysym - row.first);
    return 0;
}

}  // namespace input
