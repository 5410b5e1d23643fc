// face-render W H YYYY-MM-DD HH:MM:SS TICKS OUT.bmp|OUT.png
//
// Draws one frame as the frame cycle draws it (black clear, the red one-pixel
// pen, the hollow brush, the clock face) into a memory DC whose bitmap is
// compatible with the screen, reads the pixels back and writes them as a
// 24-bit BMP, or as an 8-bit RGB PNG through libpng when the name ends in
// .png (builds without libpng refuse such a name). Built for Windows it draws
// through the platform's GDI, elsewhere through our layer, so that the two
// pictures can be held against each other.
#ifdef REDCLOCK_HAVE_PNG
#include <png.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "face.h"
#include "fpu_precision.h"
#include "frame.h"
#include "frame_fraction.h"
#include "tool_args.h"
#include "win32.h"

static int Usage() {
    fprintf(stderr,
            "usage: face-render W H YYYY-MM-DD HH:MM:SS TICKS OUT.bmp|OUT.png (W, H at least 1)\n");
    return 2;
}

// The frame's drawing with the frame cycle's own objects and order, without
// its counter and its copy to a window.
static void DrawFrame(HDC dc, int width, int height, const LocalTime& time, int ticks) {
    FrameObjects objects = BeginFrameObjects(dc, width, height);
    DrawClockFace(DeviceSurface(dc), time, TenthsToFraction(static_cast<double>(ticks)), width,
                  height);
    EndFrameObjects(dc, objects);
}

// 32-bit top-down rows of blue, green, red and an unused byte. The bitmap must
// be selected into no DC while GetDIBits reads it.
static bool ReadPixels(HDC dc, HBITMAP bitmap, int width, int height, unsigned char* pixels) {
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // negative: the first row is the top one
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels, &info, DIB_RGB_COLORS) ==
           height;
}

static void PutLittleEndian(unsigned char* out, unsigned long value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A 24-bit BMP: rows bottom-up, each padded to a multiple of four bytes.
static bool WriteBmp(const char* path, const unsigned char* pixels, int width, int height) {
    unsigned long rowBytes = (static_cast<unsigned long>(width) * 3 + 3) & ~3ul;
    unsigned long imageBytes = rowBytes * static_cast<unsigned long>(height);
    unsigned char header[54];
    memset(header, 0, sizeof header);
    header[0] = 'B';
    header[1] = 'M';
    PutLittleEndian(header + 2, 54 + imageBytes, 4);  // file size
    PutLittleEndian(header + 10, 54, 4);              // offset of the pixels
    PutLittleEndian(header + 14, 40, 4);              // BITMAPINFOHEADER
    PutLittleEndian(header + 18, static_cast<unsigned long>(width), 4);
    PutLittleEndian(header + 22, static_cast<unsigned long>(height), 4);
    PutLittleEndian(header + 26, 1, 2);   // planes
    PutLittleEndian(header + 28, 24, 2);  // bits per pixel
    PutLittleEndian(header + 34, imageBytes, 4);

    FILE* file = fopen(path, "wb");
    if (!file) return false;
    bool ok = fwrite(header, 1, sizeof header, file) == sizeof header;
    unsigned char* row = static_cast<unsigned char*>(calloc(rowBytes, 1));
    ok = ok && row != nullptr;
    for (int y = height - 1; ok && y >= 0; --y) {
        const unsigned char* source = pixels + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) memcpy(row + x * 3, source + x * 4, 3);
        ok = fwrite(row, 1, rowBytes, file) == rowBytes;
    }
    free(row);
    return fclose(file) == 0 && ok;
}

static bool EndsWithPng(const char* path) {
    size_t length = strlen(path);
    return length >= 4 && strcmp(path + length - 4, ".png") == 0;
}

#ifdef REDCLOCK_HAVE_PNG
// Rows top-down, red, green and blue bytes. libpng reports its errors by
// longjmp to the setjmp below, so nothing here owns a resource that a jump
// would leak except the row and the file, released on both paths.
static bool WritePng(const char* path, const unsigned char* pixels, int width, int height) {
    FILE* file = fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    unsigned char* volatile row =
        static_cast<unsigned char*>(malloc(static_cast<size_t>(width) * 3));
    bool ok = info != nullptr && row != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            const unsigned char* source = pixels + static_cast<size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                row[x * 3] = source[x * 4 + 2];
                row[x * 3 + 1] = source[x * 4 + 1];
                row[x * 3 + 2] = source[x * 4];
            }
            png_write_row(png, row);
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    free(row);
    return fclose(file) == 0 && ok;
}
#else
static bool WritePng(const char*, const unsigned char*, int, int) {
    fprintf(stderr, "face-render: this build writes BMP only\n");
    return false;
}
#endif

int main(int argc, char** argv) {
    UseExtendedPrecision();
    int width, height, ticks;
    LocalTime time;
    if (argc != 7 || !ParseFaceArguments(argv + 1, &width, &height, &time, &ticks)) return Usage();
    // A bitmap of no pixels has nothing to compare.
    if (width < 1 || height < 1) return Usage();

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Compatible with the screen, as the back buffer is: a bitmap compatible
    // with the new memory DC would be its 1 x 1 monochrome default.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    unsigned char* pixels =
        static_cast<unsigned char*>(malloc(static_cast<size_t>(width) * height * 4));
    if (!dc || !bitmap || !pixels) {
        fprintf(stderr, "face-render: no memory DC or bitmap of %d x %d\n", width, height);
        return 1;
    }

    HGDIOBJ defaultBitmap = SelectObject(dc, bitmap);
    DrawFrame(dc, width, height, time, ticks);
    SelectObject(dc, defaultBitmap);
    bool ok = ReadPixels(dc, bitmap, width, height, pixels);
    DeleteDC(dc);
    DeleteObject(bitmap);
    if (!ok) {
        fprintf(stderr, "face-render: GetDIBits failed\n");
        free(pixels);
        return 1;
    }
    ok = EndsWithPng(argv[6]) ? WritePng(argv[6], pixels, width, height)
                              : WriteBmp(argv[6], pixels, width, height);
    free(pixels);
    if (!ok) {
        fprintf(stderr, "face-render: cannot write %s\n", argv[6]);
        return 1;
    }
    return 0;
}
