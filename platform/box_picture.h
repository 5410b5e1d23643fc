// The picture of the modal box of MessageBoxA, the same on every display:
// the text in the layer's system font (DrawText932) on the dialog face, a
// warning sign for MB_ICONWARNING and one OK button below, laid out from the
// text's size. The backends put it in a window of its size and close it on
// OK (x11/x11_msgbox.cpp, wayland/wl_msgbox.cpp).
#pragma once

#include "win32.h"

#include <stdint.h>

namespace boxpic {

struct Box {
    int width, height;
    uint32_t* pixels;  // width x height, 0x00RRGGBB
    RECT button;       // the OK button, box coordinates
};

// Lays out and paints the box of `text` (code page 932, lines split at line
// feeds); false where there was no memory for it.
bool DrawBox(const char* text, bool warningSign, Box* box);
void FreeBox(Box* box);

// Whether (x, y) of the box is on its OK button.
bool InButton(const Box& box, int x, int y);

}  // namespace boxpic
