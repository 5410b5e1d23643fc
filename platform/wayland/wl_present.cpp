// The Wayland backend's frames: wl_shm buffers in XRGB8888 (the layer's own
// pixel layout, so a copy is a memcpy), up to three per window, each reused
// once the compositor releases it. The window keeps a copy of what the layer
// last presented (present.h), which decides what changed; each buffer keeps
// the rectangles that changed since it was last committed, so that taking it
// again copies only those from the copy. The damage is the cells of a grid
// that the changed rectangles touch. Nothing here waits for the
// compositor: a frame that finds every buffer busy is kept as damage and
// committed from the release.
#include "wayland/wl_internal.h"

#include "pixel_memory.h"

#include <wayland-client.h>

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Past this many rectangles a list is kept as its bounding box: a buffer that
// missed many frames copies one box. A frame whose minute hand moves beside
// the second hand has more than 64 (as a box, it was the one around both
// hands); the compositor's damage is the grid's (DamageCells), whatever
// the count.
const size_t kMaxRects = 512;

RECT Bounds(const std::vector<RECT>& rects) {
    RECT box = rects[0];
    for (const RECT& r : rects) {
        if (r.left < box.left) box.left = r.left;
        if (r.top < box.top) box.top = r.top;
        if (r.right > box.right) box.right = r.right;
        if (r.bottom > box.bottom) box.bottom = r.bottom;
    }
    return box;
}

void AddRects(std::vector<RECT>* to, const std::vector<RECT>& rects) {
    to->insert(to->end(), rects.begin(), rects.end());
    if (to->size() > kMaxRects) {
        RECT box = Bounds(*to);
        to->assign(1, box);
    }
}

void OnRelease(void* data, wl_buffer* buffer);
const wl_buffer_listener kBufferListener = {OnRelease};

// The buffer's window is the one whose buffers array holds it.
void OnRelease(void* data, wl_buffer*) {
    wl::Buffer* released = static_cast<wl::Buffer*>(data);
    released->busy = false;
    for (wl::NativeWindow& window : wl::g_backend.windows.windows) {
        if (window.bufferCount == 0) continue;
        if (released < window.buffers || released >= window.buffers + window.bufferCount) continue;
        if (window.commitDue) wl::CommitFrame(&window);
        return;
    }
}

// A buffer of the window's size in a memory file of its own.
bool MakeBuffer(wl::NativeWindow* window, wl::Buffer* buffer) {
    wl_shm* shm = wl::g_backend.connection.shm;
    int stride = window->width * 4;
    size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(window->height);
    int fd = memfd_create("redclock-frame", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        close(fd);
        return false;
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(bytes));
    buffer->buffer = wl_shm_pool_create_buffer(pool, 0, window->width, window->height, stride,
                                               WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    buffer->pixels = static_cast<uint32_t*>(memory);
    buffer->bytes = bytes;
    buffer->busy = false;
    buffer->fresh = true;
    buffer->missed.clear();
    wl_buffer_add_listener(buffer->buffer, &kBufferListener, buffer);
    return true;
}

wl::Buffer* FreeBuffer(wl::NativeWindow* window) {
    for (int i = 0; i < window->bufferCount; ++i)
        if (!window->buffers[i].busy) return &window->buffers[i];
    if (window->bufferCount == wl::kMaxBuffers) return nullptr;
    wl::Buffer* buffer = &window->buffers[window->bufferCount];
    if (!MakeBuffer(window, buffer)) return nullptr;
    ++window->bufferCount;
    return buffer;
}

void CopyRect(const wl::NativeWindow& window, wl::Buffer* buffer, const RECT& r) {
    const uint32_t* from = window.copyPixels;
    int left = r.left < 0 ? 0 : r.left;
    int right = r.right > window.width ? window.width : r.right;
    int top = r.top < 0 ? 0 : r.top;
    int bottom = r.bottom > window.height ? window.height : r.bottom;
    if (left >= right) return;
    size_t bytes = static_cast<size_t>(right - left) * 4;
    for (int y = top; y < bottom; ++y) {
        size_t at = static_cast<size_t>(y) * static_cast<size_t>(window.width) + left;
        memcpy(buffer->pixels + at, from + at, bytes);
    }
}

bool EnsureCopy(wl::NativeWindow* window) {
    if (window->copy) return true;
    size_t bytes = static_cast<size_t>(window->width) * static_cast<size_t>(window->height) * 4;
    window->copyPixels = static_cast<uint32_t*>(layer::AllocatePixelMemory(bytes));
    if (!window->copyPixels) return false;
    window->copyBytes = bytes;
    window->copy = new present::Shown();
    present::InitShown(window->copy, window->copyPixels, window->width, window->height,
                       window->width, 0);
    return true;
}

// Single pixels are damaged and copied by the square of this side they lie
// in: a moving hand changes some five hundred pixels a frame, scattered
// along its lines, and a request and a copy per pixel would cost more than
// the few squares they fall in.
const int kDotSquareShift = 5;
const int kDotSquare = 1 << kDotSquareShift;

// What a frame changed, as rectangles of the window: each send of the
// copy's update as it is, and the pixels of the sends of dots as the
// squares that hold them, those side by side on a row of squares joined.
void FrameRects(const present::Shown& copy, const std::vector<present::Send>& sends, int width,
                std::vector<uint32_t>* squares, std::vector<RECT>* rects) {
    rects->clear();
    squares->clear();
    const uint32_t across = static_cast<uint32_t>((width + kDotSquare - 1) >> kDotSquareShift);
    for (const present::Send& send : sends) {
        if (!send.dots) {
            rects->push_back(send.rect);
            continue;
        }
        // A hand's dots come row by row along its line, most in the square
        // of the dot before: only a change of square is kept for the sort.
        for (size_t i = send.dotBegin; i < send.dotEnd; ++i) {
            const present::Dot& d = copy.dots[i];
            uint32_t square = static_cast<uint32_t>(d.y >> kDotSquareShift) * across +
                              static_cast<uint32_t>(d.x >> kDotSquareShift);
            if (squares->empty() || squares->back() != square) squares->push_back(square);
        }
    }
    std::sort(squares->begin(), squares->end());
    squares->erase(std::unique(squares->begin(), squares->end()), squares->end());
    for (size_t i = 0; i < squares->size();) {
        uint32_t first = (*squares)[i];
        size_t j = i + 1;
        while (j < squares->size() && (*squares)[j] == (*squares)[j - 1] + 1 &&
               (*squares)[j] / across == first / across)
            ++j;
        int row = static_cast<int>(first / across), column = static_cast<int>(first % across);
        int columns = static_cast<int>(j - i);
        // Clipped to the window by the copy (CopyRect) and by the compositor.
        rects->push_back(RECT{column * kDotSquare, row * kDotSquare,
                              (column + columns) * kDotSquare, (row + 1) * kDotSquare});
        i = j;
    }
}

// The one use of the layer's hint: the copy's update decides what differs
// (and calls the hint's materialize where it reads the source outside the
// hinted spans), and leaves the copy equal to the source over `box`.
void UpdateCopy(wl::NativeWindow* window, const RECT& box, const pixels::TileStore& source,
                int sourceX, int sourceY, const present::Hint* hint, std::vector<RECT>* changed) {
    present::Update(window->copy, box, source, sourceX, sourceY, hint, &window->sends);
    present::FinishUpdate(window->copy, source, sourceX, sourceY);
    FrameRects(*window->copy, window->sends, window->width, &window->squares, changed);
}

// A commit's damage is the cells of a grid that its rectangles touch,
// joined along rows and rows alike joined: wlroots repaints the whole box
// around an output's damage (this frame's with the frame's before it that
// the output's buffer missed) past 20 rectangles, which the chain of small
// boxes along a hand at 3840 x 2160 mostly had. The cells are kCellWidth
// wide, and the lowest (a power of two from the dots' square up) whose rows
// make at most as many rectangles: a hand is then a rectangle per row, as
// wide as the hand crosses it, and a coarser grid to keep two frames in a
// row under the limit copied more.
const size_t kDamageRectsAtMost = 20;

// Past this many cells a grid is not tried (a frame that lost the whole
// screen): the next, higher one is.
const size_t kCellsAtMost = 4096;

// Narrower than the dots' square: a hand near upright crosses a row of
// cells in a few pixels, and half its cells' area would be beside it.
const int kCellWidth = 16;

// The part of `r` inside the window, false where none is.
bool ClipRect(const RECT& r, int width, int height, RECT* clipped) {
    *clipped = RECT{r.left < 0 ? 0 : r.left, r.top < 0 ? 0 : r.top,
                    r.right > width ? width : r.right, r.bottom > height ? height : r.bottom};
    return clipped->left < clipped->right && clipped->top < clipped->bottom;
}

size_t CellCount(const std::vector<RECT>& rects, int width, int height, int high) {
    size_t count = 0;
    RECT c;
    for (const RECT& r : rects)
        if (ClipRect(r, width, height, &c))
            count += static_cast<size_t>((c.right - 1) / kCellWidth - c.left / kCellWidth + 1) *
                     static_cast<size_t>((c.bottom - 1) / high - c.top / high + 1);
    return count;
}

// Rows of rectangles one cell high, ordered by top and then left: a row
// whose pieces are those of the row right above it is joined with it, as a
// pixman region joins its bands, so that the count is the one wlroots sees
// (a hand near upright is one rectangle, not one a square).
void JoinRows(std::vector<RECT>* rects) {
    std::vector<RECT>& r = *rects;
    size_t out = 0, rowBegin = 0, rowEnd = 0;  // the last row kept, in [0, out)
    for (size_t i = 0; i < r.size();) {
        size_t j = i;
        while (j < r.size() && r[j].top == r[i].top) ++j;
        bool same =
            rowEnd > rowBegin && r[rowBegin].bottom == r[i].top && rowEnd - rowBegin == j - i;
        for (size_t k = 0; same && k < j - i; ++k)
            same = r[rowBegin + k].left == r[i + k].left && r[rowBegin + k].right == r[i + k].right;
        if (same) {
            for (size_t k = rowBegin; k < rowEnd; ++k) r[k].bottom = r[i].bottom;
        } else {
            rowBegin = out;
            for (size_t k = i; k < j; ++k) r[out++] = r[k];
            rowEnd = out;
        }
        i = j;
    }
    r.resize(out);
}

// The cells (kCellWidth wide, `high` high) that the rectangles touch,
// joined along rows and then rows alike.
void OnGrid(const std::vector<RECT>& rects, int width, int height, int high,
            std::vector<uint32_t>* cells, std::vector<RECT>* damage) {
    cells->clear();
    damage->clear();
    const int across = (width + kCellWidth - 1) / kCellWidth;
    RECT c;
    for (const RECT& r : rects) {
        if (!ClipRect(r, width, height, &c)) continue;
        for (int row = c.top / high; row <= (c.bottom - 1) / high; ++row)
            for (int column = c.left / kCellWidth; column <= (c.right - 1) / kCellWidth; ++column)
                cells->push_back(static_cast<uint32_t>(row * across + column));
    }
    std::sort(cells->begin(), cells->end());
    cells->erase(std::unique(cells->begin(), cells->end()), cells->end());
    for (size_t i = 0; i < cells->size();) {
        uint32_t first = (*cells)[i];
        size_t j = i + 1;
        while (j < cells->size() && (*cells)[j] == (*cells)[j - 1] + 1 &&
               (*cells)[j] / across == first / across)
            ++j;
        int row = static_cast<int>(first) / across, column = static_cast<int>(first) % across;
        int right = (column + static_cast<int>(j - i)) * kCellWidth;
        int bottom = (row + 1) * high;
        damage->push_back(RECT{column * kCellWidth, row * high, right > width ? width : right,
                               bottom > height ? height : bottom});
        i = j;
    }
    JoinRows(damage);
}

// Where no grid makes few enough (pieces scattered across one row of the
// whole height), the box around them all.
void DamageCells(const std::vector<RECT>& rects, int width, int height,
                 std::vector<uint32_t>* cells, std::vector<RECT>* damage) {
    for (int high = kDotSquare; high < height * 2; high *= 2) {
        if (CellCount(rects, width, height, high) > kCellsAtMost) continue;
        OnGrid(rects, width, height, high, cells, damage);
        if (damage->size() <= kDamageRectsAtMost) return;
    }
    damage->clear();
    RECT c;
    for (const RECT& r : rects) {
        if (!ClipRect(r, width, height, &c)) continue;
        if (damage->empty()) {
            damage->push_back(c);
            continue;
        }
        RECT& box = damage->front();
        box = RECT{std::min(box.left, c.left), std::min(box.top, c.top),
                   std::max(box.right, c.right), std::max(box.bottom, c.bottom)};
    }
}

}  // namespace

namespace wl {

bool CommitFrame(NativeWindow* window) {
    window->commitDue = true;
    if (!Conn() || !window->configured || !window->shown || window->closed || !window->copy)
        return false;
    Buffer* buffer = FreeBuffer(window);
    if (!buffer) return false;
    if (buffer->fresh) {
        memcpy(buffer->pixels, window->copyPixels, buffer->bytes);
        buffer->fresh = false;
    } else {
        // What went out in the other buffers, then this commit's own.
        for (const RECT& r : buffer->missed) CopyRect(*window, buffer, r);
        for (const RECT& r : window->unsent) CopyRect(*window, buffer, r);
    }
    buffer->missed.clear();
    for (int i = 0; i < window->bufferCount; ++i)
        if (&window->buffers[i] != buffer) AddRects(&window->buffers[i].missed, window->unsent);
    wl_surface_attach(window->surface, buffer->buffer, 0, 0);
    DamageCells(window->unsent, window->width, window->height, &window->squares, &window->damage);
    for (const RECT& r : window->damage)
        wl_surface_damage_buffer(window->surface, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top);
    wl_surface_commit(window->surface);
    buffer->busy = true;
    window->unsent.clear();
    window->commitDue = false;
    Flush();
    return true;
}

void ReleaseBuffers(NativeWindow* window) {
    for (int i = 0; i < window->bufferCount; ++i) {
        Buffer& buffer = window->buffers[i];
        if (buffer.buffer) wl_buffer_destroy(buffer.buffer);
        if (buffer.pixels) munmap(buffer.pixels, buffer.bytes);
        buffer = Buffer{};
    }
    window->bufferCount = 0;
    if (window->copy) {
        delete window->copy;
        window->copy = nullptr;
    }
    if (window->copyPixels) layer::FreePixelMemory(window->copyPixels, window->copyBytes);
    window->copyPixels = nullptr;
    window->copyBytes = 0;
}

}  // namespace wl

namespace backend::wlb {

void PresentPixels(uint32_t id, int dstX, int dstY, int width, int height,
                   const pixels::TileStore& source, int sourceX, int sourceY,
                   const present::Hint* hint) {
    wl::NativeWindow* window = wl::FindWindow(id);
    if (!wl::Conn() || !window) return;
    RECT box;
    if (!present::ClipToWindow(window->width, window->height, dstX, dstY, width, height, &sourceX,
                               &sourceY, &box) ||
        !EnsureCopy(window))
        return;
    UpdateCopy(window, box, source, sourceX, sourceY, hint, &window->changed);
    if (window->changed.empty() && !window->commitDue) return;
    AddRects(&window->unsent, window->changed);
    wl::CommitFrame(window);
}

}  // namespace backend::wlb
