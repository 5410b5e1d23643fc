// Preloaded into the hack by its descriptor tests: a library that opens a
// descriptor of its own, without close-on-exec, each time the program opens
// its display, as a library may keep a file open. /dev/zero, which nothing
// else of the hack opens, tells that descriptor apart.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>

extern "C" Display* XOpenDisplay(const char* name) {
    using Open = Display* (*)(const char*);
    static Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    open("/dev/zero", O_RDONLY);
    return real ? real(name) : nullptr;
}
