// The X11 backend's images: the layer's copy of what a window shows
// (0x00RRGGBB for every visual), the stage a put's pixels wait in for the
// server (the MIT-SHM segment as a ring, or a private block), and the
// conversion into the visual's own pixels: channel masks for TrueColor,
// colormap cells for PseudoColor and the grey visuals.
#include "x11/x11_internal.h"

#include "layer_internal.h"

#include <stdlib.h>
#include <string.h>

#ifdef REDCLOCK_HAVE_XSHM
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

namespace {

// The stage holds this much of a frame's sends at most (a moving hand's
// rectangles take some kilobytes, a kite's at 7680 x 4320 some hundreds):
// every page a lap of the ring has written stays in the memory of the saver
// and of the server, so it is not the window's size. A send larger than
// the ring costs a round trip a lap, which only exposes come to.
const size_t kStageBytes = 1u << 20;

bool HostIsLsbFirst() {
    const uint32_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    return first == 1;
}

// The layer's 0x00RRGGBB words go to the server unchanged where the visual's
// ZPixmap is 32 bits per pixel with red, green and blue in those bits, in the
// byte order this host stores them.
bool IsDirectFormat(const Visual* visual, const XImage* image) {
    bool hostOrder = (image->byte_order == LSBFirst) == HostIsLsbFirst();
    return visual->c_class == TrueColor && visual->red_mask == 0xFF0000 &&
           visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF &&
           image->bits_per_pixel == 32 && hostOrder;
}

void MaskPlace(unsigned long mask, int* shift, int* bits) {
    *shift = *bits = 0;
    if (mask == 0) return;
    while (!((mask >> *shift) & 1)) ++*shift;
    while ((mask >> (*shift + *bits)) & 1) ++*bits;
}

void InitFormat(x11::PixelFormat* format, const x11::NativeWindow& window, const XImage* image,
                Colormap colormap) {
    memset(format, 0, sizeof *format);
    const Visual* visual = window.visual;
    format->direct = IsDirectFormat(visual, image);
    format->mapped = visual->c_class != TrueColor && visual->c_class != DirectColor;
    MaskPlace(visual->red_mask, &format->shift[0], &format->bits[0]);
    MaskPlace(visual->green_mask, &format->shift[1], &format->bits[1]);
    MaskPlace(visual->blue_mask, &format->shift[2], &format->bits[2]);
    // A depth-32 visual carries alpha above the colour bits: set it, or a
    // compositor would show the frame as transparent.
    format->fillBits =
        window.depth == 32
            ? static_cast<uint32_t>(~(visual->red_mask | visual->green_mask | visual->blue_mask))
            : 0;
    format->colormap = colormap;
}

// One 8-bit channel into `bits` bits at `shift`: its top bits, or widened by
// repeating them (0xFF is all ones at any width).
unsigned long PlaceChannel(unsigned value, int shift, int bits) {
    if (bits == 0) return 0;
    unsigned long wide = value;
    int have = 8;
    while (have < bits) {
        wide = (wide << 8) | value;
        have += 8;
    }
    return (wide >> (have - bits)) << shift;
}

unsigned long MaskedPixel(const x11::PixelFormat& format, uint32_t rgb) {
    return PlaceChannel((rgb >> 16) & 0xFF, format.shift[0], format.bits[0]) |
           PlaceChannel((rgb >> 8) & 0xFF, format.shift[1], format.bits[1]) |
           PlaceChannel(rgb & 0xFF, format.shift[2], format.bits[2]) | format.fillBits;
}

// The cell nearest to `rgb` by squared distance over the three channels, of
// the cells as read once (a full colormap does not change its read-only
// cells' colours).
unsigned long NearestCell(Display* display, x11::PixelFormat* format, const Visual* visual,
                          uint32_t rgb) {
    if (format->cellCount == 0) {
        int count = visual->map_entries < x11::kMaxColormapCells ? visual->map_entries
                                                                 : x11::kMaxColormapCells;
        for (int i = 0; i < count; ++i) format->cells[i].pixel = static_cast<unsigned long>(i);
        x11::BeginTrap();
        XQueryColors(display, format->colormap, format->cells, count);
        // A colormap that can't be read leaves cell 0, asked no more.
        if (x11::EndTrapAnswered() != 0) count = 1;
        format->cellCount = count;
    }
    const long r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    unsigned long best = 0;
    long bestDistance = -1;
    for (int i = 0; i < format->cellCount; ++i) {
        const XColor& cell = format->cells[i];
        long dr = (cell.red >> 8) - r, dg = (cell.green >> 8) - g, db = (cell.blue >> 8) - b;
        long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = cell.pixel;
        }
    }
    return best;
}

// A colormapped visual: the cell XAllocColor gives (the closest one of a
// static or grey colormap), or the nearest existing cell where the colormap
// has none left; each colour asked once. Past the table's colours (the face
// has three) the nearest cell serves, with no round trip.
unsigned long MappedPixel(Display* display, x11::NativeWindow* window, uint32_t rgb) {
    x11::PixelFormat* format = &window->format;
    for (int i = 0; i < format->entryCount; ++i)
        if (format->entries[i].rgb == rgb) return format->entries[i].pixel;
    if (format->entryCount == x11::kMaxPaletteEntries)
        return NearestCell(display, format, window->visual, rgb);
    XColor colour;
    memset(&colour, 0, sizeof colour);
    colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
    colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
    colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
    colour.flags = DoRed | DoGreen | DoBlue;
    x11::BeginTrap();
    Status allocated = XAllocColor(display, format->colormap, &colour);
    int error = x11::EndTrapAnswered();
    unsigned long pixel =
        allocated && error == 0 ? colour.pixel : NearestCell(display, format, window->visual, rgb);
    format->entries[format->entryCount++] = x11::PaletteEntry{rgb, pixel};
    return pixel;
}

// A row's bytes as the server reads them: whole scanline units of 32 bits.
size_t RowBytes(const XImage* image, int width) {
    return (static_cast<size_t>(width) * static_cast<size_t>(image->bits_per_pixel) + 31) / 32 * 4;
}

// Points the image's header at `rows` rows of `width` pixels at `data`, the
// layout a put of that piece reads.
void ShapeImage(XImage* image, char* data, int width, int rows) {
    image->data = data;
    image->width = width;
    image->height = rows;
    image->bytes_per_line = static_cast<int>(RowBytes(image, width));
}

// The piece's pixels into the stage in the visual's format.
void WritePiece(Display* display, x11::NativeWindow* window, const uint32_t* pixels, int stride,
                int width, int rows) {
    XImage* image = window->image;
    for (int row = 0; row < rows; ++row) {
        const uint32_t* source = pixels + static_cast<ptrdiff_t>(row) * stride;
        if (window->format.direct) {
            memcpy(image->data + static_cast<size_t>(row) * image->bytes_per_line, source,
                   static_cast<size_t>(width) * sizeof(uint32_t));
            continue;
        }
        // Runs of one value are common (black, a line's red): converted once.
        uint32_t last = source[0];
        unsigned long pixel = x11::VisualPixel(display, window, last);
        for (int column = 0; column < width; ++column) {
            if (source[column] != last) {
                last = source[column];
                pixel = x11::VisualPixel(display, window, last);
            }
            XPutPixel(image, column, row, pixel);
        }
    }
}

#ifdef REDCLOCK_HAVE_XSHM
// `bytes` of the ring for the next put. The server reads a put's pixels when
// it handles the request, which may be after later requests were written:
// a lap never overwrites bytes of a put the server may not have handled yet,
// and where the ring starts over before the server is known to have handled
// the last put (no event or reply since told so), one round trip makes sure.
// That happens once per ring's worth of sends, not per frame.
char* TakeRing(Display* display, x11::Stage* stage, size_t bytes) {
    if (stage->head + bytes > stage->capacity) {
        if (LastKnownRequestProcessed(display) < stage->lastPutSerial) XSync(display, False);
        stage->head = 0;
    }
    char* at = stage->base + stage->head;
    // Rows start on a 32-bit boundary: the server's scanline unit.
    stage->head += (bytes + 3) & ~static_cast<size_t>(3);
    return at;
}

// Shared memory only where the server attaches the segment for this client
// (a remote or sandboxed client is refused). The segment is marked for
// removal as soon as the server holds it, so none outlives a crash.
XImage* CreateSharedImage(Display* display, x11::NativeWindow* window, size_t bytes) {
    if (!XShmQueryExtension(display)) return nullptr;
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (x11::g_backend.shm.opcode < 0 &&
        XQueryExtension(display, "MIT-SHM", &opcode, &firstEvent, &firstError))
        x11::g_backend.shm.opcode = opcode;
    XShmSegmentInfo* info = &window->shm;
    memset(info, 0, sizeof *info);
    XImage* image = XShmCreateImage(display, window->visual, window->depth, ZPixmap, nullptr, info,
                                    window->width, 1);
    if (!image) return nullptr;
    info->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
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

// A private image `width` x `height`, its pixels calloc'd.
XImage* CreatePlainImage(Display* display, x11::NativeWindow* window, int width, int height) {
    XImage* image =
        XCreateImage(display, window->visual, static_cast<unsigned>(window->depth), ZPixmap, 0,
                     nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (!image) return nullptr;
    image->data = static_cast<char*>(
        calloc(static_cast<size_t>(image->bytes_per_line), static_cast<size_t>(image->height)));
    if (!image->data) {
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

// The stage's size: a frame's sends, at least one row of the window, at most
// the whole window.
size_t StageBytes(const XImage* probe, const x11::NativeWindow& window) {
    size_t row = RowBytes(probe, window.width);
    size_t whole = row * static_cast<size_t>(window.height);
    size_t bytes = kStageBytes < row ? row : kStageBytes;
    return bytes < whole ? bytes : whole;
}

}  // namespace

namespace x11 {

bool EnsureImage(Display* display, NativeWindow* window) {
    if (window->image) return true;
    // A one-row header tells the visual's pixel layout before anything is
    // allocated.
    XImage* probe =
        XCreateImage(display, window->visual, static_cast<unsigned>(window->depth), ZPixmap, 0,
                     nullptr, static_cast<unsigned>(window->width), 1, 32, 0);
    if (!probe) return false;
    InitFormat(&window->format, *window, probe, window->colormap);
    size_t stageBytes = StageBytes(probe, *window);
    XDestroyImage(probe);
#ifdef REDCLOCK_HAVE_XSHM
    window->image = CreateSharedImage(display, window, stageBytes);
    window->shared = window->image != nullptr;
    if (window->shared) window->stage = Stage{window->image->data, stageBytes, 0, 0};
#endif
    if (!window->image && window->format.direct) {
        // The copy itself, which core puts read in place.
        window->image = CreatePlainImage(display, window, window->width, window->height);
        if (window->image) window->stage = Stage{nullptr, 0, 0, 0};
    }
    if (!window->image) {
        // A private block of the stage's size in the visual's format.
        XImage* header =
            XCreateImage(display, window->visual, static_cast<unsigned>(window->depth), ZPixmap, 0,
                         nullptr, static_cast<unsigned>(window->width), 1, 32, 0);
        char* block = header ? static_cast<char*>(calloc(1, stageBytes)) : nullptr;
        if (header && !block) XDestroyImage(header);
        if (!block) return false;
        header->data = block;
        window->image = header;
        window->stage = Stage{block, stageBytes, 0, 0};
    }
    window->presented = false;
    // Every kind of copy starts zeroed: a calloc'd image, tiles that hold
    // no memory yet. Only the direct format carries the fill bits in the
    // copy; a converted pixel gets them as it is converted.
    window->shown = new (std::nothrow) present::Shown();
    const uint32_t fillBits = window->format.direct ? window->format.fillBits : 0;
    if (!window->shown ||
        (window->stage.base &&
         !present::InitShownTiled(window->shown, window->width, window->height, fillBits))) {
        FreeImage(display, window);
        return false;
    }
    if (!window->stage.base)
        present::InitShown(window->shown, reinterpret_cast<uint32_t*>(window->image->data),
                           window->width, window->height, window->image->bytes_per_line / 4,
                           fillBits);
    return true;
}

void FreeImage(Display* display, NativeWindow* window) {
    if (!window->image) return;
    delete window->shown;
    window->shown = nullptr;
#ifdef REDCLOCK_HAVE_XSHM
    if (window->shared) {
        if (display) XShmDetach(display, &window->shm);
        shmdt(window->shm.shmaddr);
        window->image->data = nullptr;
    }
#endif
    (void)display;
    if (!window->shared && window->stage.base) window->image->data = window->stage.base;
    XDestroyImage(window->image);  // frees the private image's or block's pixels too
    window->image = nullptr;
    window->shared = false;
    window->stage = Stage{nullptr, 0, 0, 0};
}

unsigned long VisualPixel(Display* display, NativeWindow* window, uint32_t value) {
    const PixelFormat& format = window->format;
    if (format.direct) return value;
    if (format.mapped) return MappedPixel(display, window, value & 0xFFFFFF);
    return MaskedPixel(format, value);
}

void PutStaged(Display* display, NativeWindow* window, const RECT& rect, const uint32_t* pixels,
               int stride) {
    XImage* image = window->image;
    Stage* stage = &window->stage;
    const int width = rect.right - rect.left;
    const size_t rowBytes = RowBytes(image, width);
    const int piece = static_cast<int>(stage->capacity / rowBytes);
    for (int top = rect.top; top < rect.bottom; top += piece) {
        int rows = rect.bottom - top < piece ? rect.bottom - top : piece;
        const uint32_t* from = pixels + static_cast<ptrdiff_t>(top - rect.top) * stride;
#ifdef REDCLOCK_HAVE_XSHM
        if (window->shared) {
            ShapeImage(image, TakeRing(display, stage, rowBytes * rows), width, rows);
            WritePiece(display, window, from, stride, width, rows);
            stage->lastPutSerial = NextRequest(display);
            // No completion event and no wait: the ring keeps these bytes
            // until the server is known to have read them (TakeRing).
            XShmPutImage(display, window->id, window->gc, image, 0, 0, rect.left, top,
                         static_cast<unsigned>(width), static_cast<unsigned>(rows), False);
            continue;
        }
#endif
        // A core put copies the pixels into its request: the block is free
        // again at once.
        ShapeImage(image, stage->base, width, rows);
        WritePiece(display, window, from, stride, width, rows);
        XPutImage(display, window->id, window->gc, image, 0, 0, rect.left, top,
                  static_cast<unsigned>(width), static_cast<unsigned>(rows));
    }
}

}  // namespace x11
