// Shows the saver's timer-failure box through the layer, as the saver's
// creation handler would, so the end-to-end tests can see and close it (the
// real layer's SetTimer does not fail, so the saver itself never shows it).
// Exit code 0 when the box answered IDOK.
#include "win32.h"

int main() {
    static const char kText[] = "\x83\x5E\x83\x43\x83\x7D\x81\x5B\x8E\xB8\x94\x73\x81\x49";
    static const char kCaption[] = "\x8E\xB8\x94\x73";
    int result = MessageBoxA(nullptr, kText, kCaption, MB_OK | MB_ICONWARNING);
    return result == IDOK ? 0 : 3;
}
