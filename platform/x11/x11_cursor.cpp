// The blank cursor (x11_cursor.h): a pixmap of depth 1 cleared by a fill,
// and a cursor with that pixmap as source and mask.
#include "x11/x11_cursor.h"

#include <X11/Xlibint.h>

namespace x11 {
namespace {

// GetReq names the connection `dpy`.
Pixmap CreateBitmap(Display* dpy, Window root) {
    xCreatePixmapReq* request;
    LockDisplay(dpy);
    GetReq(CreatePixmap, request);
    request->drawable = root;
    request->width = 1;
    request->height = 1;
    request->depth = 1;
    Pixmap id = request->pid = XAllocID(dpy);
    UnlockDisplay(dpy);
    SyncHandle();
    return id;
}

// The pixmap's pixel is undefined until drawn: a fill with 0 clears it.
void ClearBitmap(Display* display, Pixmap bitmap) {
    XGCValues values;
    values.foreground = 0;
    GC gc = XCreateGC(display, bitmap, GCForeground, &values);
    XFillRectangle(display, bitmap, gc, 0, 0, 1, 1);
    XFreeGC(display, gc);
}

Cursor CreateCursor(Display* dpy, Pixmap source, Pixmap mask) {
    xCreateCursorReq* request;
    LockDisplay(dpy);
    GetReq(CreateCursor, request);
    Cursor id = request->cid = XAllocID(dpy);
    request->source = source;
    request->mask = mask;
    // Black on black, which the clear mask never shows anyway.
    request->foreRed = request->foreGreen = request->foreBlue = 0;
    request->backRed = request->backGreen = request->backBlue = 0;
    request->x = 0;
    request->y = 0;
    UnlockDisplay(dpy);
    SyncHandle();
    return id;
}

}  // namespace

Cursor CreateBlankCursor(Display* display, Window root) {
    Pixmap bitmap = CreateBitmap(display, root);
    ClearBitmap(display, bitmap);
    Cursor cursor = CreateCursor(display, bitmap, bitmap);
    // The cursor keeps what it needs of the pixmap.
    XFreePixmap(display, bitmap);
    return cursor;
}

}  // namespace x11
