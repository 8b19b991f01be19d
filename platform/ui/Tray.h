// The tray icon with the classic notify-icon calls over QSystemTrayIcon. Clicks reach the
// owner window as its callback message (wParam = icon id, lParam = the mouse message).
// Where no tray exists, adding an icon fails and IsTrayAvailable() says so, so that the
// program can show its own window instead.
#pragma once

#include <string>

#include "platform/ui/Wnd.h"

constexpr UINT NIM_ADD = 0;
constexpr UINT NIM_MODIFY = 1;
constexpr UINT NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

struct NOTIFYICONDATA {
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  std::string szTip;
};

bool IsTrayAvailable();
// An icon made from the program's bitmap resource with that id; none when it does not exist.
HICON LoadIconResource(UINT id);
BOOL Shell_NotifyIcon(UINT message, NOTIFYICONDATA* data);
// The number of icons shown now (for tests).
int TrayIconCount();
