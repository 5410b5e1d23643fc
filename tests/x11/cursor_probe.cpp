// Prints what the layer on the X11 backend reports as the screen and the
// cursor, "screen W H cursor X Y", on stdout: the end-to-end tests place the
// primary output and the pointer and read the layer's coordinates back.
// Exit code 0 when both calls answered.
#include "win32.h"

#include <stdio.h>

int main() {
    POINT cursor = {0, 0};
    if (!GetCursorPos(&cursor)) return 3;
    printf("screen %d %d cursor %ld %ld\n", GetSystemMetrics(SM_CXSCREEN),
           GetSystemMetrics(SM_CYSCREEN), static_cast<long>(cursor.x), static_cast<long>(cursor.y));
    return 0;
}
