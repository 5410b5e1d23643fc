// The null backend's display: windows, the screen, the cursor and the pixels
// that reached each window, all in memory. The null backend (null_backend.cpp)
// answers the layer's backend calls from it with the real clocks; the test
// backend answers them from the same store with its virtual clock, script and
// injected failures, and lets tests look inside.
//
// Native window ids are handed out from 0x1001 upward, foreign and own
// windows alike, in the order they are made; Reset() starts the count again.
// Id 0 is the screen, whose pixel store is made on first use.
#pragma once

#include "backend.h"
#include "pixel_memory.h"
#include "present/present.h"
#include "win32.h"

#include <stdint.h>

#include <vector>

namespace nullwin {

// What one present named and sent: the hint's spans inside its rectangle
// (each as many pixels as it covers there, overlaps counted again), and the
// sends by kind, with the pixels each kind carried.
struct PresentReport {
    bool hinted;       // a hint came with it
    bool overUniform;  // ...saying the rectangle is one colour outside its spans
    bool valued;       // ...with the values of lines not yet in the pixels
    int namedSpans;
    int64_t namedPixels;
    int puts;  // rectangles of pixels, from the copy or the source
    int64_t putPixels;
    int fills;  // rectangles of one colour
    int64_t fillPixels;
    int pointSends;  // single pixels of one colour, one send a colour
    int64_t points;
};

struct Window {
    bool alive;
    bool foreign;
    bool visible;              // own windows: shown by ShowNativeWindow; foreign ones: always
    backend::WindowKind kind;  // own windows: as created; foreign ones: kChild
    uint32_t parent;           // 0: top level
    int x, y;                  // as created: screen, or the parent's client coordinates
    int width, height;
    RECT windowRect;  // foreign windows: screen, border included
    RECT clientRect;  // foreign windows: relative to the window's corner
    int pixelWidth;
    int pixelHeight;
    std::vector<uint32_t> pixels;  // what the window shows: 0x00RRGGBB, top row first
    int presents;
    RECT lastPresent;
    // What the window was last sent, kept as the X11 backend keeps it (in
    // tiles), so that a present sends only what differs (present.h); made
    // on the first present.
    present::Shown shown;
    bool shownReady;
    int sends;                 // rectangles sent (copies and fills)
    PresentReport lastReport;  // of the last present that reached the store
};

// No window, 1024 x 768, cursor at (0, 0) and shown, ids from 0x1001 again.
void Reset();

void SetScreenSize(int width, int height);
void ScreenSize(int* width, int* height);

// The window with this id (0: the screen), or null.
Window* Find(uint32_t id);

// A window the layer did not create; see testbackend::AddForeignWindow.
uint32_t AddForeign(const RECT& window, const RECT& client);
// Destroys a foreign window and tells the layer of each of its own windows
// inside it.
void DestroyForeign(uint32_t id);
bool ForeignGeometry(uint32_t id, RECT* windowRect, RECT* clientRect);
// Its client area's size, from the same geometry.
bool ForeignClientSize(uint32_t id, int* width, int* height);

// The backend calls of the same names, on the store.
uint32_t Create(backend::WindowKind kind, uint32_t parent, int x, int y, int width, int height);
void Show(uint32_t id, bool visible);
void Destroy(uint32_t id);
void Present(uint32_t id, int dstX, int dstY, int width, int height,
             const pixels::TileStore& source, int sourceX, int sourceY, const present::Hint* hint);
// The window lost `rect` (an expose): the next present covering it sends it
// in full. Where `SetExposeLosesPixels(true)` (false after Reset) the part's
// pixels are also replaced by `lostPixel` at once, as a display without
// backing store leaves garbage there.
void Lose(uint32_t id, const RECT& rect, uint32_t lostPixel);
void SetExposeLosesPixels(bool loses);

// Whether each present fills its window's lastReport (the test backend's,
// which its tests read); off where nothing reads them. Reset leaves it.
void SetReportPresents(bool report);

// Screen position of a window's client origin.
POINT ClientOrigin(uint32_t id);
// Ids of the windows the layer created, in creation order, destroyed ones
// included; the most recent one still alive (0 if none).
const std::vector<uint32_t>& LayerWindows();
uint32_t LastLayerWindow();

POINT Cursor();
void SetCursor(POINT point);
bool CursorShown();
void SetCursorShown(bool shown);

}  // namespace nullwin
