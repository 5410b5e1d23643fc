// The saver window: its procedure and the state that outlives a message.
#pragma once

#include "win32.h"

// Cursor position at window creation, screen coordinates; (0, 0) before it.
extern POINT g_startCursor;
// The stored saver mode: 0 full screen, anything else preview (1 is stored).
extern int g_isPreview;
// The destroy notification's cleanup has run.
extern bool g_cleanupDone;

LRESULT CALLBACK SaverWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
