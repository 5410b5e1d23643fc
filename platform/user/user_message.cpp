// USER message queue: posted messages, input, the quit flag, paint and timer
// messages, in the order the platform retrieves them.
//
// Sent messages never wait: the layer calls the window procedure directly.
// GetMessageA then looks, in this order, at
//   1. posted messages, first in first out;
//   2. input from the display, first in first out;
//   3. the quit flag, which becomes WM_QUIT only when no posted message waits;
//   4. windows whose update region is not empty (WM_PAINT, generated);
//   5. timers that are due (WM_TIMER, generated: a timer that missed several
//      periods gives one message, and is next due a period after it was
//      taken).
// WM_PAINT and WM_TIMER are never queued, so they can't pile up behind input.
//
// MSG.pt: input asks the backend where the cursor is; every other message
// takes the position last known (the platform promises only the position at
// about the time the message was posted), so that a frame's timer and paint
// cost no question to the display server.
#include "user/user_internal.h"

#include "host.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace {

struct Timer {
    uint32_t window;  // 0: a thread timer
    UINT_PTR id;
    UINT period;
    uint64_t due;
    TIMERPROC proc;
};

// The period limits of the platform (USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM).
constexpr UINT kMinPeriod = 0x0000000A;
constexpr UINT kMaxPeriod = 0x7FFFFFFF;

std::deque<MSG> g_posted;
std::deque<MSG> g_input;
bool g_quitPending = false;
int g_quitCode = 0;
std::vector<Timer> g_timers;  // in the order they were set
UINT_PTR g_nextThreadTimer = 1;

// The cursor position the messages carry: asked for by input, kept for the
// others.
struct KnownCursor {
    bool known;
    POINT at;  // {0, 0} where the backend could not tell it
};

KnownCursor g_cursor = {false, {0, 0}};

POINT AskCursor(KnownCursor* cursor) {
    POINT p = {0, 0};
    if (!backend::CursorPos(&p)) p = POINT{0, 0};
    *cursor = KnownCursor{true, p};
    return p;
}

// Asks only when nothing is known yet (the first message of a run).
POINT KnownOrAskCursor(KnownCursor* cursor) {
    return cursor->known ? cursor->at : AskCursor(cursor);
}

MSG MakeMessageAt(uint32_t window, UINT message, WPARAM wParam, LPARAM lParam, POINT pt) {
    MSG m;
    m.hwnd = user::ToHwnd(window);
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = static_cast<DWORD>(backend::NowMs());
    m.pt = pt;
    return m;
}

// A message the program or the layer makes (posted, paint, timer, quit).
MSG MakeMessage(uint32_t window, UINT message, WPARAM wParam, LPARAM lParam) {
    return MakeMessageAt(window, message, wParam, lParam, KnownOrAskCursor(&g_cursor));
}

bool Matches(HWND hwnd, UINT message, HWND filter, UINT first, UINT last) {
    if (filter && hwnd != filter) return false;
    if (first == 0 && last == 0) return true;
    return message >= first && message <= last;
}

bool TakeFrom(std::deque<MSG>* queue, MSG* out, HWND filter, UINT first, UINT last) {
    for (auto it = queue->begin(); it != queue->end(); ++it) {
        if (!Matches(it->hwnd, it->message, filter, first, last)) continue;
        *out = *it;
        queue->erase(it);
        return true;
    }
    return false;
}

bool TakePaint(MSG* out, HWND filter, UINT first, UINT last) {
    for (int i = 0; i < user::WindowCount(); ++i) {
        const user::Window* w = user::WindowAt(i);
        if (!w->hasUpdate || !user::IsShown(*w)) continue;
        if (!Matches(user::ToHwnd(w->id), WM_PAINT, filter, first, last)) continue;
        *out = MakeMessage(w->id, WM_PAINT, 0, 0);
        return true;
    }
    return false;
}

// The due timer with the earliest deadline (the one set first on a tie).
bool TakeTimer(MSG* out, HWND filter, UINT first, UINT last) {
    uint64_t now = backend::NowMs();
    Timer* best = nullptr;
    for (Timer& t : g_timers) {
        if (t.due > now) continue;
        if (!Matches(user::ToHwnd(t.window), WM_TIMER, filter, first, last)) continue;
        if (!best || t.due < best->due) best = &t;
    }
    if (!best) return false;
    best->due = now + best->period;
    *out = MakeMessage(best->window, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc));
    // Stamped with the instant the next deadline counts from: a clock read
    // again could be a millisecond on, and the next message then less than a
    // period after this one.
    out->time = static_cast<DWORD>(now);
    return true;
}

bool TakeNext(MSG* out, HWND filter, UINT first, UINT last) {
    if (TakeFrom(&g_posted, out, filter, first, last)) return true;
    if (TakeFrom(&g_input, out, filter, first, last)) return true;
    if (g_quitPending && g_posted.empty()) {
        g_quitPending = false;
        *out = MakeMessage(0, WM_QUIT, static_cast<WPARAM>(g_quitCode), 0);
        return true;
    }
    if (TakePaint(out, filter, first, last)) return true;
    return TakeTimer(out, filter, first, last);
}

// Milliseconds until the next timer is due; -1 with no timer at all.
int64_t UntilNextTimer() {
    if (g_timers.empty()) return -1;
    uint64_t now = backend::NowMs();
    uint64_t next = g_timers.front().due;
    for (const Timer& t : g_timers) next = std::min(next, t.due);
    return next > now ? static_cast<int64_t>(next - now) : 0;
}

Timer* FindTimer(uint32_t window, UINT_PTR id) {
    for (Timer& t : g_timers)
        if (t.window == window && t.id == id) return &t;
    return nullptr;
}

}  // namespace

namespace user {

void ForgetWindowMessages(uint32_t id) {
    HWND hwnd = ToHwnd(id);
    auto forWindow = [hwnd](const MSG& m) { return m.hwnd == hwnd; };
    g_posted.erase(std::remove_if(g_posted.begin(), g_posted.end(), forWindow), g_posted.end());
    g_input.erase(std::remove_if(g_input.begin(), g_input.end(), forWindow), g_input.end());
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                  [id](const Timer& t) { return t.window == id; }),
                   g_timers.end());
}

#ifdef REDCLOCK_TEST_PACKAGE
void ResetQueue() {
    g_posted.clear();
    g_input.clear();
    g_quitPending = false;
    g_quitCode = 0;
    g_timers.clear();
    g_nextThreadTimer = 1;
    g_cursor = KnownCursor{false, {0, 0}};
}
#endif

}  // namespace user

// ---- Calls from the backends -------------------------------------------------

namespace layer {

void QueueInput(uint32_t window, UINT message, WPARAM wParam, LPARAM lParam) {
    const user::Window* w = user::Find(window);
    if (!w || w->destroying) return;
    g_input.push_back(MakeMessageAt(window, message, wParam, lParam, AskCursor(&g_cursor)));
}

void RequestEnd() {
    for (int i = 0; i < user::WindowCount(); ++i) {
        const user::Window* w = user::WindowAt(i);
        if (!w->destroying) g_posted.push_back(MakeMessage(w->id, WM_DESTROY, 0, 0));
    }
}

}  // namespace layer

// ---- The calls ----------------------------------------------------------------

// Waits in the backend until the next timer is due when nothing is ready. A
// backend that reports that no event can ever come (the test backend with its
// script used up and no timer left, or no display at all) would leave the
// loop waiting forever; the call says so on stderr and aborts rather than
// hang, since -1 would only send the usual `while (GetMessageA(...))` loop
// round again.
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    layer::Record("GetMessageA", layer::H(lpMsg), layer::H(hWnd), wMsgFilterMin, wMsgFilterMax);
    if (!lpMsg) return -1;
    for (;;) {
        // Events already waiting are read first, so that input can't be
        // starved by a window that always has a paint or a timer due.
        backend::WaitEvents(0);
        if (TakeNext(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax)) break;
        if (!backend::WaitEvents(UntilNextTimer())) {
            fprintf(stderr,
                    "GetMessageA would wait forever: no message, timer or event can come\n");
            abort();
        }
    }
    return lpMsg->message == WM_QUIT ? 0 : 1;
}

// Key messages count as translated, whether or not a character follows; the
// subset generates no WM_CHAR.
BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg) {
        layer::Record("TranslateMessage", 0);
        return FALSE;
    }
    layer::Record("TranslateMessage", layer::H(lpMsg), lpMsg->message);
    switch (lpMsg->message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP: return TRUE;
        default: return FALSE;
    }
}

// WM_TIMER with a timer procedure in lParam calls that procedure instead of
// the window's, provided it is the procedure the timer was set with.
LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    if (!lpMsg) {
        layer::Record("DispatchMessageA", 0);
        return 0;
    }
    layer::Record("DispatchMessageA", layer::H(lpMsg->hwnd), lpMsg->message,
                  static_cast<int64_t>(lpMsg->wParam), lpMsg->lParam);
    uint32_t id = user::ToId(lpMsg->hwnd);
    if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
        const Timer* t = FindTimer(id, lpMsg->wParam);
        TIMERPROC proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        if (!t || t->proc != proc) return 0;
        proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, lpMsg->time);
        return 0;
    }
    return user::Send(id, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// A null window posts a message for the thread. Only our own windows take
// posted messages; any other handle fails.
BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    layer::Record("PostMessageA", layer::H(hWnd), Msg, static_cast<int64_t>(wParam), lParam);
    uint32_t id = user::ToId(hWnd);
    if (hWnd && !user::Find(id)) return FALSE;
    g_posted.push_back(MakeMessage(id, Msg, wParam, lParam));
    return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
    layer::Record("PostQuitMessage", nExitCode);
    g_quitPending = true;
    g_quitCode = nExitCode;
}

// On the backend's monotonic clock. Setting a window's timer id again
// restarts it with the new period. Without a window the id is chosen here
// unless it names a thread timer already set.
UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    layer::Record("SetTimer", layer::H(hWnd), static_cast<int64_t>(nIDEvent), uElapse,
                  reinterpret_cast<int64_t>(lpTimerFunc));
    if (!host::TimerAvailable()) return 0;
    uint32_t window = user::ToId(hWnd);
    if (hWnd) {
        const user::Window* w = user::Find(window);
        if (!w || w->destroying) return 0;
    }
    UINT period = std::min(std::max(uElapse, kMinPeriod), kMaxPeriod);
    uint64_t due = backend::NowMs() + period;
    UINT_PTR id = nIDEvent;
    if (!hWnd && (id == 0 || !FindTimer(0, id))) {
        while (FindTimer(0, g_nextThreadTimer) || g_nextThreadTimer == 0) ++g_nextThreadTimer;
        id = g_nextThreadTimer++;
    }
    if (Timer* t = FindTimer(window, id)) {
        t->period = period;
        t->due = due;
        t->proc = lpTimerFunc;
    } else {
        g_timers.push_back(Timer{window, id, period, due, lpTimerFunc});
    }
    return id != 0 ? id : 1;
}
