// The X11 backend's images: the XImage a window's pixels go through (in
// shared memory where the server attaches the segment), the layer's copy of
// what the window shows beside it, and the conversion into a visual's own
// pixel format.
#include "x11/x11_internal.h"

#include "layer_internal.h"

#include <stdlib.h>
#include <string.h>

#ifdef REDCLOCK_HAVE_XSHM
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

namespace {

bool HostIsLsbFirst() {
    const uint32_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    return first == 1;
}

// The layer's 0x00RRGGBB words go to the server unchanged where the visual's
// ZPixmap is 32 bits per pixel with red, green and blue in those bits, in the
// byte order this host stores them.
bool IsDirectFormat(const x11::NativeWindow& window, const XImage* image) {
    const Visual* visual = window.visual;
    bool hostOrder = (image->byte_order == LSBFirst) == HostIsLsbFirst();
    return visual->c_class == TrueColor && visual->red_mask == 0xFF0000 &&
           visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF &&
           image->bits_per_pixel == 32 && hostOrder;
}

// Scales one 8-bit channel into the bits of `mask`.
unsigned long ChannelToMask(unsigned value, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    int bits = 0;
    while ((mask >> (shift + bits)) & 1) ++bits;
    unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8)
                                     : static_cast<unsigned long>(value) >> (8 - bits);
    return (scaled << shift) & mask;
}

unsigned long ConvertPixel(const Visual* visual, uint32_t rgb) {
    return ChannelToMask((rgb >> 16) & 0xFF, visual->red_mask) |
           ChannelToMask((rgb >> 8) & 0xFF, visual->green_mask) |
           ChannelToMask(rgb & 0xFF, visual->blue_mask);
}

#ifdef REDCLOCK_HAVE_XSHM
// Shared memory only where the server attaches the segment for this client
// (a remote or sandboxed client is refused). The segment is marked for
// removal as soon as the server holds it, so none outlives a crash.
XImage* CreateSharedImage(Display* display, x11::NativeWindow* window) {
    if (!XShmQueryExtension(display)) return nullptr;
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (x11::g_backend.shm.opcode < 0 &&
        XQueryExtension(display, "MIT-SHM", &opcode, &firstEvent, &firstError))
        x11::g_backend.shm.opcode = opcode;
    XShmSegmentInfo* info = &window->shm;
    memset(info, 0, sizeof *info);
    XImage* image = XShmCreateImage(display, window->visual, window->depth, ZPixmap, nullptr,
                                    info, window->width, window->height);
    if (!image) return nullptr;
    info->shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height,
                         IPC_CREAT | 0600);
    if (info->shmid < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    void* address = shmat(info->shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(info->shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return nullptr;
    }
    info->shmaddr = image->data = static_cast<char*>(address);
    info->readOnly = False;
    x11::BeginTrap();
    Bool attached = XShmAttach(display, info);
    int error = x11::EndTrap();
    shmctl(info->shmid, IPC_RMID, nullptr);
    if (!attached || error != 0) {
        shmdt(address);
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}
#endif

XImage* CreatePlainImage(Display* display, x11::NativeWindow* window) {
    XImage* image = XCreateImage(display, window->visual, static_cast<unsigned>(window->depth),
                                 ZPixmap, 0, nullptr, static_cast<unsigned>(window->width),
                                 static_cast<unsigned>(window->height), 32, 0);
    if (!image) return nullptr;
    image->data = static_cast<char*>(calloc(static_cast<size_t>(image->bytes_per_line),
                                            static_cast<size_t>(image->height)));
    if (!image->data) {
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

}  // namespace

namespace x11 {

bool EnsureImage(Display* display, NativeWindow* window) {
    if (window->image) return true;
#ifdef REDCLOCK_HAVE_XSHM
    window->image = CreateSharedImage(display, window);
    window->shared = window->image != nullptr;
#endif
    if (!window->image) window->image = CreatePlainImage(display, window);
    if (!window->image) return false;
    window->presented = false;
    window->directFormat = IsDirectFormat(*window, window->image);
    if (window->directFormat) {
        // Every kind of copy starts zeroed: a fresh segment, a calloc'd
        // block, tiles that hold no memory yet.
        window->shown = new present::Shown();
        window->copyApart = window->shared;
        if (window->copyApart)
            present::InitShownTiled(window->shown, window->width, window->height,
                                    window->fillBits);
        else
            present::InitShown(window->shown, reinterpret_cast<uint32_t*>(window->image->data),
                               window->width, window->height, window->image->bytes_per_line / 4,
                               window->fillBits);
    }
    if (!window->directFormat && window->visual->c_class != TrueColor &&
        window->visual->c_class != DirectColor)
        ReportOnce("visual", "the window's visual is not TrueColor; colours may be wrong");
    return true;
}

void FreeImage(Display* display, NativeWindow* window) {
    if (!window->image) return;
    delete window->shown;
    window->shown = nullptr;
    window->copyApart = false;
#ifdef REDCLOCK_HAVE_XSHM
    if (window->shared) {
        if (display) XShmDetach(display, &window->shm);
        shmdt(window->shm.shmaddr);
        window->image->data = nullptr;
    }
#endif
    (void)display;
    XDestroyImage(window->image);  // frees the plain image's pixels too
    window->image = nullptr;
    window->shared = false;
}

// The visual's own pixel format, one pixel at a time; every pixel of the
// rectangle is sent.
void ConvertRect(NativeWindow* window, int x, int y, int width, int height,
                 const pixels::TileStore& source, int sourceX, int sourceY) {
    XImage* image = window->image;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            XPutPixel(image, x + column, y + row,
                      ConvertPixel(window->visual, source.Get(sourceX + column, sourceY + row)) |
                          window->fillBits);
}

}  // namespace x11
