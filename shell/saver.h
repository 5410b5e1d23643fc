// The saver window: its procedure and the state that outlives a message.
#pragma once

#include <stdint.h>

#include "win32.h"

// Cursor position at window creation, screen coordinates; (0, 0) before it.
extern POINT g_startCursor;
// The stored saver mode: 0 full screen, anything else preview (1 is stored).
extern int g_isPreview;
// The destroy notification's cleanup has run.
extern bool g_cleanupDone;

LRESULT CALLBACK SaverWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// winmain.cpp: the window class "scr" with SaverWndProc and no background
// brush; false where it cannot be registered.
bool RegisterSaverClass(HINSTANCE instance);
// Sets the stored mode to full screen, hides the cursor, switches composition
// off and creates the popup that covers the primary screen.
HWND CreateFullScreenWindow(HINSTANCE instance);
// Sets the stored mode to preview and creates the child that takes the whole
// window rectangle of the parent named by `parentValue`; null where that
// names no window.
HWND CreatePreviewWindow(HINSTANCE instance, uint32_t parentValue);
