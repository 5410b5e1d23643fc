// The Win32 subset the saver is written against.
//
// On Windows this only brings in the platform's own headers. Everywhere else it
// declares exactly the calls, types and constants that the program and its tools
// use, with the platform's values, so that any other Win32 call fails to compile
// there. The implementation lives beside this file: user/, gdi/, kernel/ for the
// three groups, and one display backend (x11/ for the real program, null/ for
// the tools, test/ for the tests) behind backend.h.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// WINNLSEnableIME is declared apart from windows.h.
#include <winnls32.h>

#else  // !_WIN32

#include <stddef.h>
#include <stdint.h>

// ---- Basic types -----------------------------------------------------------

#define WINAPI
#define CALLBACK
#define WINAPIV

// Plain int rather than bool, so a true result need not equal TRUE; test it against zero instead
// of comparing it with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;  // 32 bits, as on the platform (not unsigned long)
typedef unsigned int UINT;
typedef int INT;
// Fixed at 32 bits because long is 64 bits on 64-bit Linux, which would double every POINT and
// RECT and change the layout of the bitmap header.
typedef int32_t LONG;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
// The message parameters are as wide as a pointer, so an address fits in either. This one is
// unsigned and LPARAM signed: a negative int passed here turns into a huge value, while LPARAM
// keeps its sign.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
typedef DWORD COLORREF;
typedef char CHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef BYTE* LPBYTE;
typedef void* LPVOID;
typedef void* HANDLE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// Handles are distinct pointer types, as with STRICT, so that an HDC can't be
// passed where an HWND is wanted.
#define REDCLOCK_DECLARE_HANDLE(name) \
    struct name##__ {                 \
        int unused;                   \
    };                                \
    typedef struct name##__* name
// Expands to a struct HWND__ and a typedef of HWND as a pointer to it; the semicolon at the use
// ends the typedef.
REDCLOCK_DECLARE_HANDLE(HWND);
REDCLOCK_DECLARE_HANDLE(HDC);
REDCLOCK_DECLARE_HANDLE(HINSTANCE);
REDCLOCK_DECLARE_HANDLE(HICON);
REDCLOCK_DECLARE_HANDLE(HMENU);
REDCLOCK_DECLARE_HANDLE(HBRUSH);
REDCLOCK_DECLARE_HANDLE(HPEN);
REDCLOCK_DECLARE_HANDLE(HBITMAP);
REDCLOCK_DECLARE_HANDLE(HFONT);
#undef REDCLOCK_DECLARE_HANDLE
// An alias, not a type of its own, so the compiler can't catch a cursor passed for an icon; the
// same goes for HMODULE and HINSTANCE.
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
// Plain void*, so pens, brushes and bitmaps convert to it unasked, but in C++ the way back, as
// with the result of GetStockObject, needs a cast.
typedef void* HGDIOBJ;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

// The right and bottom edges lie just outside the area, so width is right - left: {0, 0, 640, 480}
// covers columns 0 to 639 and rows 0 to 479.
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

// Red sits in the lowest byte: RGB(16, 32, 48) gives 0x00302010. Each argument is first cut to 8
// bits, so 256 becomes 0 instead of spilling into the next colour.
#define RGB(r, g, b) \
    ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
// Carries a 16-bit number in a pointer argument: 32512 becomes the address 0x7F00. The result is
// never to be read as a string; a callee has to look for a value below 0x10000 before it follows
// the pointer.
#define MAKEINTRESOURCEA(i) ((LPSTR)((UINT_PTR)((WORD)(i))))

// ---- KERNEL ----------------------------------------------------------------

#define CP_ACP 0
#define MAX_LEADBYTES 12
#define MAX_DEFAULTCHAR 2
#define STARTF_USESHOWWINDOW 0x00000001

typedef struct _cpinfo {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    // Pairs of first and last lead byte, both inclusive, ended by a pair of zeros; 12 bytes hold
    // five ranges and the end mark.
    BYTE LeadByte[MAX_LEADBYTES];
} CPINFO, *LPCPINFO;

typedef struct _STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    // Means something only when dwFlags has STARTF_USESHOWWINDOW set; test the flag before using
    // it.
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

LPSTR WINAPI GetCommandLineA(void);
DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
UINT WINAPI GetACP(void);
BOOL WINAPI GetCPInfo(UINT codePage, LPCPINFO lpCPInfo);
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo);

// ---- USER ------------------------------------------------------------------

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
// The three SYS messages are their plain counterparts plus 4: 0x0100 becomes 0x0104, and WM_CHAR
// at 0x0102 becomes 0x0106.
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MOUSEWHEEL 0x020A

// Zero, the absence of the other style bits, so a test with & can never find it.
#define WS_OVERLAPPED 0x00000000L
// The top bit of a 32-bit word: keep styles in a DWORD, since a signed 32-bit variable would turn
// negative.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_BORDER 0x00800000L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10

#define MB_OK 0x00000000L
#define MB_ICONWARNING 0x00000030L
#define IDOK 1

#define IDC_ARROW MAKEINTRESOURCEA(32512)

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA;

// BeginPaint fills this and EndPaint takes the same one back, so it has to live unchanged across
// the painting between them.
typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);
HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam);
BOOL WINAPI DestroyWindow(HWND hWnd);
BOOL WINAPI IsWindow(HWND hWnd);
// The result tells whether the window was visible before, not whether the call worked.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
BOOL WINAPI UpdateWindow(HWND hWnd);
LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);

// Returns 0 on WM_QUIT, which ends a message loop, but -1 on an error; a loop that tests only for
// nonzero would go on with an unfilled MSG.
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// Goes before DispatchMessageA in the loop: it posts the WM_CHAR that belongs to a key press, and
// without it only the raw key messages arrive.
BOOL WINAPI TranslateMessage(const MSG* lpMsg);
LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int nExitCode);
UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
// Answering WM_PAINT needs this call even if nothing is drawn, because it marks the area as
// painted; otherwise WM_PAINT keeps coming.
HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
HDC WINAPI GetDC(HWND hWnd);
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);

int WINAPI GetSystemMetrics(int nIndex);
BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
// Moves a counter up or down instead of setting a state; the cursor shows while the count is 0 or
// more, so two hides need two shows.
int WINAPI ShowCursor(BOOL bShow);
int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
// Takes no buffer size, so the caller must provide room for the longest result; the variadic
// arguments must match the format exactly.
int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...);
BOOL WINAPI WINNLSEnableIME(HWND hWnd, BOOL bEnable);

// ---- GDI -------------------------------------------------------------------

#define WHITE_BRUSH 0
// Brushes, pens and the font share one run of indices for GetStockObject, so the number alone
// picks the kind of object returned.
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13

#define PS_SOLID 0

#define SRCCOPY 0x00CC0020
#define PATCOPY 0x00F00021
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

#define BI_RGB 0
#define DIB_RGB_COLORS 0

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    // The sign gives the row order: positive stores the bottom row first, negative the top row
    // first.
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

// Blue comes first in memory, the reverse of COLORREF, so a COLORREF can't be copied over one of
// these without swapping red and blue.
typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // Room for one entry only; a format with a colour table needs a larger block allocated, with
    // this array running on past its declared end.
    RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

HDC WINAPI CreateCompatibleDC(HDC hdc);
BOOL WINAPI DeleteDC(HDC hdc);
// Takes its format from the DC passed in. A fresh memory DC holds a monochrome bitmap, so pass the
// window's DC to get colour.
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
HGDIOBJ WINAPI GetStockObject(int i);
// Returns the object that was selected before; keep it and select it back before deleting the new
// one, which must not be in use by a DC.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
BOOL WINAPI DeleteObject(HGDIOBJ ho);
BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
// Draws from the current position and leaves out the end point: from (0, 0) to (5, 0) sets x 0 to
// 4, and the position moves to (5, 0).
BOOL WINAPI LineTo(HDC hdc, int x, int y);
// The count c decides how much is drawn, not a terminating zero.
BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits,
                     LPBITMAPINFO lpbmi, UINT usage);

// The program's own entry point, called by its start-up.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

#endif  // _WIN32
