/*
 * Allocates a wl_shm buffer over a memfd that client and compositor both map, fills it with one
 * colour, and later frees the client's side of it.
 */
#include "shm_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

void Released(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }

const wl_buffer_listener kBufferListener = {Released};

}  // namespace

// Overwrites *out without freeing it, so a live buffer must go through DestroyShmBuffer first. The
// listener keeps `out` itself, which must therefore not move while the buffer lives.
bool CreateShmBuffer(wl_shm* shm, int width, int height, uint32_t colour, ShmBuffer* out) {
    *out = ShmBuffer{nullptr, nullptr, width, height, false};
    // Four bytes a pixel: 1920 x 1080 gives a stride of 7680 and a size of 8294400.
    size_t stride = static_cast<size_t>(width) * 4;
    size_t size = stride * static_cast<size_t>(height);
    int fd = memfd_create("redclock-test-buffer", MFD_CLOEXEC);
    if (fd < 0) return false;
    // A new memfd is empty; touching mapped pages past its end would raise SIGBUS.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return false;
    }
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    out->pixels = static_cast<uint32_t*>(memory);
    for (size_t i = 0; i < size / 4; ++i) out->pixels[i] = colour;
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
    out->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<int32_t>(stride),
                                            WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory; the pool and the fd are not needed.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(out->buffer, &kBufferListener, out);
    return true;
}

// Harmless on an emptied or failed buffer, whose pointers are null.
void DestroyShmBuffer(ShmBuffer* buffer) {
    if (buffer->buffer) wl_buffer_destroy(buffer->buffer);
    if (buffer->pixels)
        munmap(buffer->pixels, static_cast<size_t>(buffer->width) * buffer->height * 4);
    *buffer = ShmBuffer{nullptr, nullptr, 0, 0, false};
}
