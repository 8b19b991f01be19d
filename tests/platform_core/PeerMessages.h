// Messages the cross-process tests and their helper process agree on.
#pragma once

#include "platform/core/Window.h"

constexpr UINT kMsgEcho = WM_USER + 10;      // returns wParam * 2 + lParam
constexpr UINT kMsgCallback = WM_USER + 11;  // sends kMsgEcho(wParam) back to the peer, + 1000
constexpr UINT kMsgExit = WM_USER + 12;      // the process ends inside the handler
constexpr UINT kMsgPid = WM_USER + 13;       // returns the process id
constexpr UINT kMsgHold = WM_USER + 14;      // prints "holding", waits for a line on stdin, returns 7
