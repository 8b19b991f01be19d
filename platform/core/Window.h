// Message windows: numbered messages, posting and sending across threads and processes,
// timers and message loops, in the shape the Halvio code is written against.
//
// Message loops. A window lives on the thread that created it, and its messages (posted,
// sent from other threads or processes, timers) run only while that thread runs Qt's event
// loop:
//   - the main thread: construct a QCoreApplication (or QApplication) first, then run
//     QCoreApplication::exec() or RunMessageLoop();
//   - a worker thread that owns windows: create them on the worker, then run RunMessageLoop()
//     there (or QThread::exec()); a handler ends it with PostQuitMessage().
//   - a thread busy in a long operation keeps its windows served with PumpMessages(), or waits
//     with WaitEvent() (Sync.h), which pumps while it waits.
// A QCoreApplication must exist in the process before the first window is created.
// Worker threads without windows reach windows only through PostMessage / SendMessage.
//
// Across processes. A top-level window (no parent) with a non-empty title is published in
// the runtime folder; FindWindow(nullptr, title) in another process of the same user returns
// a handle on which SendMessage / PostMessage / IsWindow work. Only (message, wParam, lParam)
// travel: pointers in them mean nothing to the receiver. While a thread waits for a send to
// complete (another thread or another process), messages *sent* to its own windows keep
// being served, so two threads or programs that send to each other never deadlock; posted
// messages wait for the thread's loop.
#pragma once

#include <functional>
#include <string>

#include "platform/core/Types.h"

// Window messages of the core layer. Numbers of user-interface messages (paint, mouse, keys
// ...) belong to platform/ui.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// The window procedure: every message of one window reaches it on the window's thread.
using WindowProc = std::function<LRESULT(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)>;

// Optional timer callback; when given, WM_TIMER is not delivered to the window procedure.
using TIMERPROC = void (*)(HWND hwnd, UINT msg, UINT_PTR idEvent, DWORD tickMs);

// Creates a window on the calling thread. `proc` gets WM_CREATE (lParam 0) before this
// returns; when it answers -1 the window is not created and the result is null. A window
// with a title and no parent is findable by title from other processes.
HWND CreateMessageWindow(WindowProc proc, const std::string& title = {}, HWND parent = nullptr);

// Destroys a window of the calling thread: WM_DESTROY, then WM_NCDESTROY, then the handle is
// dead for good (handles are never reused). Timers of the window die with it. FALSE when the
// handle is not a live window of this thread.
BOOL DestroyWindow(HWND hwnd);

// TRUE while the handle names a live window, in this process or (for a handle from
// FindWindow) in another.
BOOL IsWindow(HWND hwnd);
// TRUE when the handle is known, without asking another process, to name no live window: a
// local window destroyed, or one of another process that refused a connection or answered
// that it was gone; a message to such a handle reached nobody. FALSE says nothing for sure.
BOOL IsWindowKnownGone(HWND hwnd);

// The top-level window with exactly this title: one of this process's windows first, else
// one published by another process of the same user. `className` is ignored (may be null).
// Null when none exists.
HWND FindWindow(const char* className, const char* title);

// Title of a local window; changing it republishes a top-level window under the new title.
std::string GetWindowText(HWND hwnd);
BOOL SetWindowText(HWND hwnd, const std::string& title);

// Parent given at creation (null for top-level windows and for windows of other processes).
HWND GetParent(HWND hwnd);

// True when the window is a live local window created by the calling thread.
bool IsWindowOnCurrentThread(HWND hwnd);

// A pointer the owner of a local window keeps with it (the window class's object, say).
void* GetWindowUserData(HWND hwnd);
void SetWindowUserData(HWND hwnd, void* data);

// Queues a message for the window and returns at once; safe from any thread. FALSE when the
// window does not exist (or, across processes, cannot be reached).
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Runs the window procedure and returns its result: directly on the window's own thread,
// else on the window's thread while the caller waits (serving messages sent to its own
// windows). 0 when the window does not exist or dies meanwhile.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// SendMessage that tells failure apart from a result of 0: TRUE and *result set when the
// window procedure ran; FALSE when the window does not exist, died, or `timeoutMs` passed
// (INFINITE waits for ever). `flags` is accepted for the familiar call shape and ignored.
constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
BOOL SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeoutMs,
                        LRESULT* result);

// Starts or restarts timer `id` of a local window: WM_TIMER (wParam = id, lParam = 0, or the
// TIMERPROC when given) every `elapseMs` on the window's thread. Returns `id`, or 0 when the
// window does not exist or `id` is 0.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Runs the calling thread's pending messages and events once, without waiting.
void PumpMessages();
// After this, PumpMessages serves only the messages other threads send, and runs no events:
// for a program whose display connection broke, where processing events only meets the
// broken connection again (and the platform ends the process there).
void StopEventProcessing();

// Runs the calling thread's message loop until PostQuitMessage() on this thread; returns
// its exit code. Loops nest: each PostQuitMessage ends the innermost one.
int RunMessageLoop();
void PostQuitMessage(int exitCode);

// Milliseconds since an arbitrary start (steady clock); wraps like the Windows tick count.
DWORD GetTickCount();
