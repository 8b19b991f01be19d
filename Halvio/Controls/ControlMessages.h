// Private window messages of the main program's skinned controls.
#pragma once

#include "platform/ui/Messages.h"

constexpr UINT WM_RADIO_KEY_NOTIFY = 0x06FD;  // main window to its buttons: lParam = radio key report
constexpr UINT WM_DRAGOVER = 0x7F00;
constexpr UINT WM_DRAGDROP = 0x7F01;
constexpr UINT WM_DRAGENTER = 0x7F02;
constexpr UINT WM_DRAGLEAVE = 0x7F03;
constexpr UINT WM_BUTTON_NOTIFY = 0x7F05;  // wParam = control id, lParam = pressed or released
constexpr LPARAM BUTTON_PRESSED = 0x7F06;
constexpr LPARAM BUTTON_RELEASED = 0x7F07;
constexpr UINT WM_GRID_SORTED = 0x7F09;
constexpr UINT WM_CANCEL_TOOLTIP = 0x7F0A;
constexpr UINT WM_COMBO_ENTER = 0x7F0B;
constexpr UINT WM_DELETE_SELECTION = 0x7F0C;
constexpr UINT WM_MEDIAFINDER_NOTIFY = 0x7F0D;
constexpr UINT WM_KILL_COMBO_BOX = 0x7F0E;
constexpr UINT WM_GET_HELP_ID = 0x7FFE;
constexpr UINT WM_GET_TOOLTIP_TEXT = 0x7FFF;

// Notification codes of the bitmap buttons (high word of WM_COMMAND's wParam).
constexpr UINT VLK_REPEAT = 0;
constexpr UINT VLK_LONG_REPEAT = 5;
constexpr UINT VLK_REMOTE_REPEAT = 6;
constexpr UINT VLK_REMOTE_LONG_REPEAT = 7;

// The timer of the bitmap buttons' auto-repeat (and of the main window).
constexpr UINT_PTR VLK_REPEAT_TIMER = 0x1234;
