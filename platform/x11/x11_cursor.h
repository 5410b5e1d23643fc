// The blank cursor of the X11 backend, made with the protocol's own requests.
// Apart from the rest of the backend: the requests are written with Xlib's
// request macros, whose protocol headers clash with the layer's types.
#pragma once

#include <X11/Xlib.h>

namespace x11 {

// A 1 x 1 cursor whose mask is clear, so it shows nothing. Xlib's bitmap and
// pixmap-cursor calls would hand the bitmap to the cursor-theme library,
// which loads and looks for a themed cursor of the same shape; these
// requests go to the server as they are, with no round trip.
Cursor CreateBlankCursor(Display* display, Window root);

}  // namespace x11
