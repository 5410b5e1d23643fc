// Prints what the layer on the X11 backend reports as the screen and the
// cursor, "screen W H cursor X Y", on stdout: the end-to-end tests place the
// primary output and the pointer and read the layer's coordinates back.
// Exit code 0 when both calls answered.
//
// With "ticks N": after that line, runs a thread timer of 100 ms for N ticks
// and prints "tick X Y" with GetCursorPos's answer at each, so that a test can
// move the pointer while messages flow and watch the answers follow.
#include "win32.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    POINT cursor = {0, 0};
    if (!GetCursorPos(&cursor)) return 3;
    printf("screen %d %d cursor %ld %ld\n", GetSystemMetrics(SM_CXSCREEN),
           GetSystemMetrics(SM_CYSCREEN), static_cast<long>(cursor.x), static_cast<long>(cursor.y));
    fflush(stdout);
    if (argc < 3 || strcmp(argv[1], "ticks") != 0) return 0;
    int ticks = atoi(argv[2]);
    if (SetTimer(nullptr, 0, 100, nullptr) == 0) return 4;
    MSG msg;
    while (ticks > 0 && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message != WM_TIMER) continue;
        --ticks;
        if (!GetCursorPos(&cursor)) return 3;
        printf("tick %ld %ld\n", static_cast<long>(cursor.x), static_cast<long>(cursor.y));
        fflush(stdout);
    }
    return 0;
}
