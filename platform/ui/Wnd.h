// CWnd: a window of the classic message model on a Qt widget. Each CWnd has a core message
// window (handle, posted and sent messages, timers) and a QWidget; Qt's events reach it as
// the numbered messages, seen first by PreTranslateMessage up the parent chain, then routed
// through WindowProc and the class's message map to its handlers.
//
// A window class reads as a table of messages and handlers:
//
//   class CPlayerDlg : public CDialog {
//     DECLARE_MESSAGE_MAP()
//     void OnPlay();
//     void OnTimer(UINT_PTR id) override;
//   };
//   BEGIN_MESSAGE_MAP(CPlayerDlg, CDialog)
//     ON_BN_CLICKED(1175, &CPlayerDlg::OnPlay)
//     ON_WM_TIMER()
//   END_MESSAGE_MAP()
//
// A handler's Default() is the window's default processing; for a control that wraps a Qt
// widget, that is the widget's own handling of the Qt event being translated. Windows belong
// to the user-interface thread; other threads use ::PostMessage / ::SendMessage on handles.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Window.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"

class CWnd;
class CMenu;
class CFont;
using HBRUSH = CBrush*;
using HDC = CDC*;
using HFONT = CFont*;
using HCURSOR = const class QCursor*;
using HICON = const class QIcon*;
using HMENU = CMenu*;
struct AccelTable;
using HACCEL = const AccelTable*;
using HDROP = const struct DropFiles*;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// Static, button, edit, combo box and list box styles.
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
constexpr DWORD SS_BITMAP = 0x000E;
constexpr DWORD SS_OWNERDRAW = 0x000D;
constexpr DWORD SS_NOPREFIX = 0x0080;
constexpr DWORD SS_NOTIFY = 0x0100;
constexpr DWORD SS_CENTERIMAGE = 0x0200;
constexpr DWORD SS_SUNKEN = 0x1000;
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_CHECKBOX = 0x0002;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_RADIOBUTTON = 0x0004;
constexpr DWORD BS_3STATE = 0x0005;
constexpr DWORD BS_AUTO3STATE = 0x0006;
constexpr DWORD BS_GROUPBOX = 0x0007;
constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
constexpr DWORD BS_OWNERDRAW = 0x000B;
constexpr DWORD BS_TYPEMASK = 0x000F;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_NUMBER = 0x2000;
constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_OWNERDRAWFIXED = 0x0010;
constexpr DWORD CBS_SORT = 0x0100;
constexpr DWORD CBS_HASSTRINGS = 0x0200;
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_MULTIPLESEL = 0x0008;
constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
constexpr DWORD SBS_HORZ = 0x0000;
constexpr DWORD SBS_VERT = 0x0001;

// Button states and messages.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
constexpr int BST_INDETERMINATE = 2;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT BST_PUSHED = 0x0004;
constexpr UINT BST_FOCUS = 0x0008;

// Owner drawing.
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODT_COMBOBOX = 3;
constexpr UINT ODT_STATIC = 5;
constexpr UINT ODA_DRAWENTIRE = 1;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_CHECKED = 0x0008;
constexpr UINT ODS_FOCUS = 0x0010;
struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemAction = ODA_DRAWENTIRE;
  UINT itemState = 0;
  HWND hwndItem = nullptr;
  HDC hDC = nullptr;
  RECT rcItem;
  std::uintptr_t itemData = 0;
};
struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemWidth = 0;
  UINT itemHeight = 0;
  std::uintptr_t itemData = 0;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;

// ShowWindow, SetWindowPos, GetWindow.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
extern const CWnd wndTop;
extern const CWnd wndBottom;
extern const CWnd wndTopMost;
extern const CWnd wndNoTopMost;
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT CWP_ALL = 0x0000;
constexpr UINT CWP_SKIPINVISIBLE = 0x0001;

// Message record of the message loop.
struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};
using LPMSG = MSG*;

constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(MAKELONG(lo, hi)); }
constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(lo)) | (static_cast<DWORD>(static_cast<WORD>(hi)) << 16));
}
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<short>(lp & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<short>((lp >> 16) & 0xFFFF); }
constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return static_cast<short>(HIWORD(wp)); }
constexpr UINT WHEEL_DELTA = 120;
// Handlers reached through a parent see notifications of a child as these numbers.
constexpr UINT WM_REFLECT_BASE = 0xBC00;
// WM_GETDLGCODE answers.
constexpr UINT DLGC_WANTARROWS = 0x0001;
constexpr UINT DLGC_WANTTAB = 0x0002;
constexpr UINT DLGC_WANTALLKEYS = 0x0004;
constexpr UINT DLGC_WANTMESSAGE = 0x0004;
constexpr UINT DLGC_HASSETSEL = 0x0008;
constexpr UINT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr UINT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr UINT DLGC_RADIOBUTTON = 0x0040;
constexpr UINT DLGC_WANTCHARS = 0x0080;
constexpr UINT DLGC_STATIC = 0x0100;
constexpr UINT DLGC_BUTTON = 0x2000;

// Window scroll bars: which bar, what SCROLLINFO carries.
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_BOTH = 3;
constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
constexpr UINT SIF_TRACKPOS = 0x0010;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
struct SCROLLINFO {
  UINT cbSize = sizeof(SCROLLINFO);
  UINT fMask = 0;
  int nMin = 0;
  int nMax = 0;
  UINT nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};
using LPSCROLLINFO = SCROLLINFO*;
// Width of a window's scroll bar and its colour.
constexpr int kWindowScrollBarSize = 16;
// SystemParametersInfo: the wheel's lines per notch (UINT*), the work area (RECT*).
constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_GETWHEELSCROLLLINES = 0x0068;
BOOL SystemParametersInfo(UINT action, UINT param, void* value, UINT winIni = 0);

// ---- command update ------------------------------------------------------------------------

// The state of one command's user interface (a menu item), set by its update handler:
//   ON_UPDATE_COMMAND_UI(ID_PLAY, &CMainDlg::OnUpdatePlay)
//   void CMainDlg::OnUpdatePlay(CCmdUI* ui) { ui->Enable(m_canPlay); ui->SetCheck(m_playing); }
// Handlers run on WM_INITMENUPOPUP for every item of the popup, and before a command that
// comes from no control (a menu or an accelerator): a disabled command is not run.
class CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  UINT m_nID = 0;
  UINT m_nIndex = 0;             // the item's position in m_pMenu
  UINT m_nIndexMax = 0;
  class CMenu* m_pMenu = nullptr;  // none when the command is checked before running
  CWnd* m_pOther = nullptr;
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);  // 0 unchecked, 1 checked, 2 indeterminate
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(const std::string& text);
  // Runs the handler of m_nID in `target` and its parents; TRUE when one ran.
  BOOL DoUpdate(CWnd* target, BOOL disableIfNoHandler);
  BOOL m_bEnabled = TRUE;  // what the handler left (commands checked before running)
};

// ---- message maps ------------------------------------------------------------------------

struct MessageEntry {
  enum Kind { Message, Command, Notify, Reflect, CtlColor, ReflectCtlColor, UpdateCommand } kind = Message;
  UINT msg = 0;         // the message (or, for commands and notifications, WM_COMMAND / WM_NOTIFY)
  UINT code = 0;        // notification code of a command or notification
  UINT id = 0, idLast = 0;
  bool (*handler)(CWnd* self, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = nullptr;
};

struct MessageMap {
  const MessageMap* (*base)() = nullptr;
  std::vector<MessageEntry> entries;
};

#define DECLARE_MESSAGE_MAP()                      \
 protected:                                         \
  static const MessageMap* GetThisMessageMap();     \
  const MessageMap* GetMessageMap() const override; \
                                                    \
 public:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
  const MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const MessageMap* theClass::GetThisMessageMap() {                                  \
    using ThisClass = theClass;                                                      \
    using TheBaseClass = baseClass;                                                  \
    static const MessageMap map{&TheBaseClass::GetThisMessageMap, {
#define END_MESSAGE_MAP() \
  }                       \
  }                       \
  ;                       \
  return &map;            \
  }

#define HALVIO_SELF static_cast<ThisClass*>(self)
#define HALVIO_ENTRY(kind, msg, code, id, idLast, body) \
  MessageEntry{MessageEntry::kind, msg, code, id, idLast, [](CWnd* self, UINT msg_, WPARAM wParam, LPARAM lParam, LRESULT* result) -> bool { (void)self; (void)msg_; (void)wParam; (void)lParam; (void)result; body }},

// LRESULT Handler(WPARAM, LPARAM)
#define ON_MESSAGE(msg, fn) HALVIO_ENTRY(Message, msg, 0, 0, 0, *result = (HALVIO_SELF->*(fn))(wParam, lParam); return true;)
// void Handler()
#define ON_COMMAND(id, fn) HALVIO_ENTRY(Command, WM_COMMAND, 0, id, id, (HALVIO_SELF->*(fn))(); return true;)
// void Handler(UINT id)
#define ON_COMMAND_RANGE(id, idLast, fn) HALVIO_ENTRY(Command, WM_COMMAND, 0, id, idLast, (HALVIO_SELF->*(fn))(LOWORD(wParam)); return true;)
// void Handler(CCmdUI*)
#define ON_UPDATE_COMMAND_UI(id, fn) HALVIO_ENTRY(UpdateCommand, 0, 0, id, id, (HALVIO_SELF->*(fn))(reinterpret_cast<CCmdUI*>(lParam)); return true;)
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, fn) HALVIO_ENTRY(UpdateCommand, 0, 0, id, idLast, (HALVIO_SELF->*(fn))(reinterpret_cast<CCmdUI*>(lParam)); return true;)
#define ON_CONTROL(code, id, fn) HALVIO_ENTRY(Command, WM_COMMAND, code, id, id, (HALVIO_SELF->*(fn))(); return true;)
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
// void Handler(NMHDR*, LRESULT*)
#define ON_NOTIFY(code, id, fn) HALVIO_ENTRY(Notify, WM_NOTIFY, static_cast<UINT>(code), id, id, (HALVIO_SELF->*(fn))(reinterpret_cast<NMHDR*>(lParam), result); return true;)
// Notifications a control handles itself (reflected from its parent): void Handler()
#define ON_CONTROL_REFLECT(code, fn) HALVIO_ENTRY(Reflect, WM_COMMAND, code, 0, 0xFFFF, (HALVIO_SELF->*(fn))(); return true;)
#define ON_CBN_DROPDOWN_REFLECT(fn) ON_CONTROL_REFLECT(CBN_DROPDOWN, fn)
#define ON_CBN_CLOSEUP_REFLECT(fn) ON_CONTROL_REFLECT(CBN_CLOSEUP, fn)
// HBRUSH CtlColor(CDC*, UINT nCtlColor)
#define ON_WM_CTLCOLOR_REFLECT() HALVIO_ENTRY(ReflectCtlColor, 0, 0, 0, 0, *result = reinterpret_cast<LRESULT>(HALVIO_SELF->CtlColor(reinterpret_cast<CDC*>(wParam), msg_ - WM_CTLCOLORMSGBOX)); return true;)

// The usual handlers with their classic signatures.
#define ON_WM_PAINT() HALVIO_ENTRY(Message, WM_PAINT, 0, 0, 0, HALVIO_SELF->OnPaint(); *result = 0; return true;)
#define ON_WM_ERASEBKGND() HALVIO_ENTRY(Message, WM_ERASEBKGND, 0, 0, 0, *result = HALVIO_SELF->OnEraseBkgnd(reinterpret_cast<CDC*>(wParam)); return true;)
#define ON_WM_TIMER() HALVIO_ENTRY(Message, WM_TIMER, 0, 0, 0, HALVIO_SELF->OnTimer(static_cast<UINT_PTR>(wParam)); *result = 0; return true;)
#define HALVIO_MOUSE(msg, fn) HALVIO_ENTRY(Message, msg, 0, 0, 0, HALVIO_SELF->fn(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); *result = 0; return true;)
#define ON_WM_LBUTTONDOWN() HALVIO_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() HALVIO_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() HALVIO_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() HALVIO_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() HALVIO_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEMOVE() HALVIO_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSEWHEEL() HALVIO_ENTRY(Message, WM_MOUSEWHEEL, 0, 0, 0, *result = HALVIO_SELF->OnMouseWheel(LOWORD(wParam), GET_WHEEL_DELTA_WPARAM(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); return true;)
#define HALVIO_KEY(msg, fn) HALVIO_ENTRY(Message, msg, 0, 0, 0, HALVIO_SELF->fn(static_cast<UINT>(wParam), static_cast<UINT>(lParam & 0xFFFF), static_cast<UINT>((lParam >> 16) & 0xFFFF)); *result = 0; return true;)
#define ON_WM_KEYDOWN() HALVIO_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() HALVIO_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() HALVIO_KEY(WM_CHAR, OnChar)
#define ON_WM_SIZE() HALVIO_ENTRY(Message, WM_SIZE, 0, 0, 0, HALVIO_SELF->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); *result = 0; return true;)
#define ON_WM_MOVE() HALVIO_ENTRY(Message, WM_MOVE, 0, 0, 0, HALVIO_SELF->OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); *result = 0; return true;)
#define ON_WM_DESTROY() HALVIO_ENTRY(Message, WM_DESTROY, 0, 0, 0, HALVIO_SELF->OnDestroy(); *result = 0; return true;)
#define ON_WM_CLOSE() HALVIO_ENTRY(Message, WM_CLOSE, 0, 0, 0, HALVIO_SELF->OnClose(); *result = 0; return true;)
#define ON_WM_SETFOCUS() HALVIO_ENTRY(Message, WM_SETFOCUS, 0, 0, 0, HALVIO_SELF->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); *result = 0; return true;)
#define ON_WM_KILLFOCUS() HALVIO_ENTRY(Message, WM_KILLFOCUS, 0, 0, 0, HALVIO_SELF->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); *result = 0; return true;)
#define ON_WM_SETCURSOR() HALVIO_ENTRY(Message, WM_SETCURSOR, 0, 0, 0, *result = HALVIO_SELF->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), HIWORD(lParam)); return true;)
#define ON_WM_NCHITTEST() HALVIO_ENTRY(Message, WM_NCHITTEST, 0, 0, 0, *result = static_cast<LRESULT>(HALVIO_SELF->OnNcHitTest(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))); return true;)
#define ON_WM_CTLCOLOR() HALVIO_ENTRY(CtlColor, 0, 0, 0, 0, *result = reinterpret_cast<LRESULT>(HALVIO_SELF->OnCtlColor(reinterpret_cast<CDC*>(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), msg_ - WM_CTLCOLORMSGBOX)); return true;)
#define ON_WM_DROPFILES() HALVIO_ENTRY(Message, WM_DROPFILES, 0, 0, 0, HALVIO_SELF->OnDropFiles(reinterpret_cast<HDROP>(wParam)); *result = 0; return true;)
#define ON_WM_VSCROLL() HALVIO_ENTRY(Message, WM_VSCROLL, 0, 0, 0, HALVIO_SELF->OnVScroll(LOWORD(wParam), HIWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); *result = 0; return true;)
// void OnContextMenu(CWnd* wnd, CPoint screen): screen is (-1, -1) when it came from the keyboard.
#define ON_WM_CONTEXTMENU() HALVIO_ENTRY(Message, WM_CONTEXTMENU, 0, 0, 0, HALVIO_SELF->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); *result = 0; return true;)
// UINT OnGetDlgCode(): what keys the control wants from its dialog; the key message, when
// there is one, is GetCurrentMessage()->lParam (a MSG*).
#define ON_WM_GETDLGCODE() HALVIO_ENTRY(Message, WM_GETDLGCODE, 0, 0, 0, *result = static_cast<LRESULT>(HALVIO_SELF->OnGetDlgCode()); return true;)
#define ON_WM_HSCROLL() HALVIO_ENTRY(Message, WM_HSCROLL, 0, 0, 0, HALVIO_SELF->OnHScroll(LOWORD(wParam), HIWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); *result = 0; return true;)
#define ON_WM_DRAWITEM() HALVIO_ENTRY(Message, WM_DRAWITEM, 0, 0, 0, HALVIO_SELF->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); *result = TRUE; return true;)

// ---- files dropped from outside ----------------------------------------------------------

struct DropFiles {
  std::vector<std::string> files;
  POINT pt;  // client coordinates of the drop
};
// Count (index 0xFFFFFFFF) or the name at index; with a buffer, copies at most size - 1 bytes.
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);
BOOL DragQueryPoint(HDROP drop, POINT* pt);
void DragFinish(HDROP drop);

// ---- the window ---------------------------------------------------------------------------

class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }
  // The object of a window of this process's user-interface thread (other threads reach
  // windows through ::PostMessage / ::SendMessage on the handle).
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromWidget(const QWidget* widget);
  QWidget* GetWidget() const { return m_widget.data(); }

  // Creates the window: a child when `parent` is given and WS_CHILD set, else top level.
  // `className` picks the widget: "Button", "Static", "Edit", "ComboBox", "ListBox",
  // "SysTreeView32", "ScrollBar", "msctls_progress32", anything else a plain window.
  virtual BOOL Create(const char* className, const char* text, DWORD style, const RECT& rect, CWnd* parent,
                      UINT id);
  BOOL CreateEx(DWORD exStyle, const char* className, const char* text, DWORD style, const RECT& rect,
                CWnd* parent, UINT id);
  virtual BOOL DestroyWindow();
  // Takes over the window of a dialog's control: this object then receives its messages.
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  BOOL SubclassWindow(HWND hwnd);
  HWND UnsubclassWindow();
  // Makes this object the window of an existing widget (a part of a Qt control).
  BOOL AttachWidget(QWidget* widget, DWORD style, CWnd* parent, UINT id);
  // Set for objects the layer makes itself (a template's controls): deleted with their window.
  bool m_layerOwned = false;
  // Set before a top-level window with a caption is made when the window paints its own
  // frame and caption on WM_NCPAINT: the layer then gives it a frame outside its client
  // area, as a desktop frames a window (the size it is given stays the client's), and
  // sends WM_NCHITTEST, WM_NCLBUTTONDOWN and WM_NCLBUTTONUP for the mouse there.
  bool m_paintsOwnFrame = false;

  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  void SendMessageToDescendants(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE);

  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  // Default processing of the message being handled.
  LRESULT Default();
  const MSG* GetCurrentMessage() const { return &m_current; }
  virtual BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Runs this window's own update handler of ui->m_nID; TRUE when there is one.
  BOOL OnUpdateCommand(CCmdUI* ui);
  virtual void PostNcDestroy();
  virtual void PreSubclassWindow();
  // Drawing of an owner-drawn control (buttons, statics).
  virtual void DrawItem(LPDRAWITEMSTRUCT item);

  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
  BOOL KillTimer(UINT_PTR id);

  // Geometry: window rectangles in screen coordinates, client ones from (0, 0).
  void GetWindowRect(RECT* rect) const;
  void GetClientRect(RECT* rect) const;
  void ClientToScreen(POINT* pt) const;
  void ClientToScreen(RECT* rect) const;
  void ScreenToClient(POINT* pt) const;
  void ScreenToClient(RECT* rect) const;
  void MapWindowPoints(CWnd* to, RECT* rect) const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(const RECT& rect, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void CenterWindow(CWnd* alternateOwner = nullptr);
  int SetWindowRgn(CRgn* region, BOOL redraw);  // the region is taken over
  BOOL ShowWindow(int cmd);
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;
  // Whether the window system shows the window's top-level window and has had it painted: it
  // is mapped, not minimized and not wholly covered.
  BOOL IsExposed() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  CWnd* SetFocus();
  static CWnd* GetFocus();
  CWnd* SetCapture();
  static CWnd* GetCapture();
  void BringWindowToTop();
  BOOL SetForegroundWindow();
  static CWnd* GetForegroundWindow();
  static CWnd* GetActiveWindow();
  CWnd* SetActiveWindow();
  // The window's own scroll bars (WS_VSCROLL / WS_HSCROLL): 16 pixels beside the client
  // area; their actions come as WM_VSCROLL / WM_HSCROLL (SB_* code, thumb position, no
  // control) and the bar moves when the window sets the new position. A range the page
  // covers hides the bar unless SIF_DISABLENOSCROLL keeps it, disabled.
  BOOL SetScrollInfo(int bar, SCROLLINFO* info, BOOL redraw = TRUE);
  BOOL GetScrollInfo(int bar, SCROLLINFO* info, UINT mask = SIF_ALL) const;
  int SetScrollPos(int bar, int pos, BOOL redraw = TRUE);
  int GetScrollPos(int bar) const;
  void SetScrollRange(int bar, int min, int max, BOOL redraw = TRUE);
  void GetScrollRange(int bar, int* min, int* max) const;
  void ShowScrollBar(UINT bar, BOOL show = TRUE);
  int GetScrollLimit(int bar) const;
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
  void UpdateWindow();
  BOOL RedrawWindow(const RECT* rect = nullptr, CRgn* region = nullptr, UINT flags = RDW_INVALIDATE);

  void SetWindowText(const std::string& text);
  std::string GetWindowText() const;
  int GetWindowText(char* buffer, int size) const;
  int GetWindowTextLength() const;
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const;
  HICON SetIcon(HICON icon, BOOL big);

  DWORD GetStyle() const { return m_style; }
  DWORD GetExStyle() const { return m_exStyle; }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  int GetDlgCtrlID() const { return static_cast<int>(m_id); }
  int SetDlgCtrlID(int id);

  CWnd* GetParent() const;
  CWnd* GetOwner() const { return GetParent(); }
  CWnd* GetTopLevelParent() const;
  CWnd* GetWindow(UINT cmd) const;
  CWnd* GetNextWindow(UINT cmd = GW_HWNDNEXT) const { return GetWindow(cmd); }
  std::vector<CWnd*> GetChildren() const;
  CWnd* GetDlgItem(int id) const;
  CWnd* ChildWindowFromPoint(POINT pt, UINT flags = CWP_ALL) const;  // client coordinates
  static CWnd* WindowFromPoint(POINT pt);                               // screen coordinates
  BOOL IsChild(const CWnd* wnd) const;
  CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const;
  // The group this window belongs to among its siblings, in order: from the nearest one at or
  // before it with WS_GROUP to the last one before the next with WS_GROUP.
  std::vector<CWnd*> GetGroup() const;

  void SetDlgItemText(int id, const std::string& text);
  std::string GetDlgItemText(int id) const;
  void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;

  void DragAcceptFiles(BOOL accept = TRUE);
  int MessageBox(const std::string& text, const std::string& caption = {}, UINT type = 0);

  // Message loop helpers: what the translation layer does for one input message.
  static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);
  // Delivers one message as the message loop would: pre-translation, then dispatch. FALSE
  // when pre-translation took the message.
  static BOOL DeliverMessage(MSG* msg);

  // Handlers the map macros call; each falls back to Default().
  virtual void OnPaint() { Default(); }
  virtual BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
  virtual void OnTimer(UINT_PTR) { Default(); }
  virtual void OnLButtonDown(UINT, CPoint) { Default(); }
  virtual void OnLButtonUp(UINT, CPoint) { Default(); }
  virtual void OnLButtonDblClk(UINT, CPoint) { Default(); }
  virtual void OnRButtonDown(UINT, CPoint) { Default(); }
  virtual void OnRButtonUp(UINT, CPoint) { Default(); }
  virtual void OnMouseMove(UINT, CPoint) { Default(); }
  virtual BOOL OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
  virtual void OnKeyDown(UINT, UINT, UINT) { Default(); }
  virtual void OnKeyUp(UINT, UINT, UINT) { Default(); }
  virtual void OnChar(UINT, UINT, UINT) { Default(); }
  virtual void OnSize(UINT, int, int) { Default(); }
  virtual void OnMove(int, int) { Default(); }
  virtual void OnDestroy() { Default(); }
  virtual void OnClose() { Default(); }
  virtual void OnSetFocus(CWnd*) { Default(); }
  virtual void OnKillFocus(CWnd*) { Default(); }
  virtual BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
  virtual LRESULT OnNcHitTest(CPoint) { return Default(); }
  virtual HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
  virtual HBRUSH CtlColor(CDC*, UINT) { return nullptr; }
  virtual void OnDropFiles(HDROP) { Default(); }
  virtual void OnHScroll(UINT, UINT, CWnd*) { Default(); }
  virtual void OnVScroll(UINT, UINT, CWnd*) { Default(); }
  virtual void OnContextMenu(CWnd*, CPoint) { Default(); }
  virtual UINT OnGetDlgCode() { return static_cast<UINT>(Default()); }
  virtual void OnDrawItem(int, LPDRAWITEMSTRUCT) { Default(); }

 protected:
  static const MessageMap* GetThisMessageMap();
  virtual const MessageMap* GetMessageMap() const;
  // Makes the widget of a new window; controls make their Qt widget.
  virtual QWidget* CreateWidget(const char* className, QWidget* parent);
  // Attaches this object to a new core window and a widget.
  BOOL Attach(QWidget* widget, DWORD style, DWORD exStyle, CWnd* parent, UINT id, const std::string& text);
  // Qt-side effects of a style change (enabled state, visibility, alignment).
  virtual void OnStyleChanged() {}
  // The text shown by the widget (labels, edits, buttons) when it has one of its own.
  virtual void ApplyText();

  QPointer<QWidget> m_widget;
  DWORD m_style = 0;
  DWORD m_exStyle = 0;
  UINT m_id = 0;
  std::string m_text;
  CFont* m_font = nullptr;
  CRgn m_region;
  MSG m_current;
  bool m_defaultToQt = false;  // set when the current Qt event's default goes to the widget
  bool m_fromQtEvent = false;
  bool m_acceptFiles = false;
  bool m_borrowedWidget = false;  // the widget belongs to a Qt control, not to this window
  // The window is gone: forget the widget and the handle, then PostNcDestroy.
  void Detached();
  friend class WndEventBridge;
  friend LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  friend class WndWidget;
};

// A plain window's widget: painting and input go through the owning CWnd's messages. What
// the window paints goes into a backing image, so that drawing outside a paint (CClientDC,
// CWindowDC) lands there too and shows; a paint that only such drawing asked for shows the
// image without painting the window again.
class WndWidget : public QWidget {
 public:
  explicit WndWidget(QWidget* parent) : QWidget(parent) {}
  ~WndWidget() override = default;
  // The image of the window as painted and drawn since; painted first when out of date.
  QImage& Backing();
  // Drawing outside a paint changed that part of the image.
  void DrawnOutside(const QRect& changed) {
    m_drawnOutside += changed;
    m_pending += changed;
    update(changed);
  }
  void Invalidated(const QRect& r) {
    m_invalid += r;
    m_pending += r;
  }
  // UpdateWindow: what waits to be shown, at once; nothing when nothing waits.
  void UpdateNow() {
    if (!m_pending.isEmpty()) repaint(m_pending);
  }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The window whose messages paint the image.
  virtual CWnd* Owner() const;
  // Paints that part of the image through the window's messages.
  virtual void PaintInto(const QRegion& region);
  // Empties that part of the image: what is painted there starts from nothing.
  void ClearImage(const QRegion& region);

 private:
  QImage m_backing;
  QRegion m_drawnOutside;
  QRegion m_invalid;
  QRegion m_pending;  // invalidated or drawn on since the last paint
};

// Whether the message `wnd` is handling came from the toolkit and its default processing (the
// widget's own handling) has not run yet.
bool HasToolkitDefault(const CWnd* wnd, UINT msg);

// A paint context for WM_PAINT: draws on the widget being painted. On a toolkit control it
// draws over what the control painted itself.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  struct PAINTSTRUCT {
    RECT rcPaint;
    BOOL fErase = FALSE;
  } m_ps;

 private:
  bool m_borrowed = false;
};

// A context for drawing on a window outside WM_PAINT: it draws on the window's image, which
// shows at once (UpdateWindow) or at the next turn of the loop and stays until the window
// paints that part again; XOR drawing (R2_NOT, PatBlt DSTINVERT) twice leaves it as it was.
// Inside a paint it draws with the paint.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 protected:
  // `wholeWindow`: window coordinates, the frame of a window that paints its own included.
  CClientDC(CWnd* wnd, bool wholeWindow);

 private:
  QPointer<WndWidget> m_target;
  QImage m_before;  // the window's image before: what changed shows
};
// The same over the whole window: its origin is the window's top-left corner, and on a
// window that paints its own frame (WM_NCPAINT) it draws the frame and caption.
class CWindowDC : public CClientDC {
 public:
  explicit CWindowDC(CWnd* wnd) : CClientDC(wnd, true) {}
};
// The same as a pointer: GetDC's context is given back with ReleaseDC.
CDC* GetWindowDC(CWnd* wnd);
int ReleaseWindowDC(CWnd* wnd, CDC* dc);

// Window procedures. Every window starts with the class procedure (its CWnd's WindowProc);
// a hook put in front of it receives the messages first and passes them on with
// CallWindowProc.
using WNDPROC = LRESULT (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
constexpr int GWLP_WNDPROC = -4;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_ID = -12;
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The class procedure: routes a message to the window's CWnd.
LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The paint context of the WM_PAINT or WM_ERASEBKGND being handled for `wnd`, if any.
CDC* CurrentPaintDC(CWnd* wnd);

// Mouse and keyboard state as the translated events report it.
short GetAsyncKeyState(int vk);
// The high bit: held; the low bit of Caps, Num and Scroll Lock: switched on.
short GetKeyState(int vk);
// Starts the keyboard state over: nothing held, the two locks as given (tests).
void SetKeyboardToggles(bool capsLock, bool numLock);
BOOL GetCursorPos(POINT* pt);
BOOL SetCursorPos(int x, int y);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL ClipCursor(const RECT* rect);
BOOL SystemParametersWorkArea(RECT* rect);  // SPI_GETWORKAREA
int GetSystemMetrics(int index);
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
// The size a full-screen window gets: the screen less what the desktop's panels reserve.
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXSIZE = 30;
constexpr int SM_CYSIZE = 31;
BOOL MessageBeep(UINT type);
UINT MessageBeepCount();  // beeps so far, for tests

// Cursors: the system's shapes and the program's cursor resources (Cursors.txt).
enum CursorId { IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515, IDC_SIZEALL = 32646,
                IDC_NO = 32648, IDC_HAND = 32649, IDC_HELP = 32651 };
HCURSOR LoadCursor(void* instance, CursorId id);
HCURSOR LoadCursorResource(UINT id);  // none when the resource does not exist
// Sets the cursor of the window under the mouse (as handlers of WM_SETCURSOR do).
HCURSOR SetCursor(HCURSOR cursor);
// The cursor a window shows now (for tests).
HCURSOR GetWidgetCursorForTest(CWnd* wnd);

// Qt key code and modifiers of a key event as the virtual-key code the windows expect.
UINT VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeVirtualKey = 0);
