// The window of every grid: an owner-drawn button with the grid engine as its second base.
// It turns window messages into engine operations, carries rows to other windows of the
// program with the private drag messages, and answers tooltip and help-id questions.
#pragma once

#include "Halvio/Controls/ControlMessages.h"
#include "Halvio/Controls/GridEngine.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Wnd.h"

class CMenu;

constexpr UINT WM_COMBO_BOX_READY = 0x7F0F;
constexpr UINT_PTR GRID_TIMER_ID = 0x1115;
constexpr UINT GRID_TIMER_MS = 100;
// Cursors of a row drag by the target's answer: 1 takes the rows, 2 refuses quietly, else no.
constexpr UINT IDC_GRID_DROP_OK = 1092;
constexpr UINT IDC_GRID_DROP_QUIET = 1093;
constexpr UINT IDC_GRID_DROP_NO = 1171;

// The key code the grid and its editors hand to OnKey, or 0 when the key is not passed.
// A character from WM_CHAR:
UINT GridCharCode(UINT ch, bool shift);
// A key from WM_KEYDOWN or WM_SYSKEYDOWN:
UINT GridKeyCode(UINT vk, bool shift, bool ctrl, bool alt);

class CGridControl : public CButton, public ObjGrid {
 public:
  CGridControl();
  ~CGridControl() override;

  // Operations the grid subclasses override, in this order.
  virtual int OnDropRows(CPoint* clientPoint, CWnd* source);
  virtual void OnDragEnter();
  virtual void ClearDropMark();
  virtual BOOL CanStartDrag(int row);
  virtual BOOL HasPopupMenu();
  virtual void PrepareMenu(CMenu* menu, UINT index, BOOL sysMenu);
  virtual char* GetToolTipText(char* buffer, int row);
  virtual void OnContentChanged();
  virtual void OnDeleteKey();
  virtual BOOL OnKey(UINT code);
  virtual int GetHelpId(WPARAM wParam, LPARAM lParam);
  virtual void OnDragDrop(WPARAM screenPoint, LPARAM source);

  // Engine operations the window takes over.
  void OnSize(UINT type, int cx, int cy) override;
  void SetSortSection(const char* name) override;
  void SaveSortState() override;
  void OnVScroll(UINT code, int pos, CScrollBar* bar) override;

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void DrawItem(LPDRAWITEMSTRUCT item) override;

  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnTimer(UINT_PTR id) override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
  HBRUSH CtlColor(CDC* dc, UINT ctlColor) override;

  BOOL m_dragging = FALSE;
  BOOL m_dragArmed = FALSE;
  UINT m_dragCursor = 0;
  BOOL m_dragEnabled = FALSE;
  HWND m_dropTarget = nullptr;
  BOOL m_acceptReorder = FALSE;
  int m_dropMarkLine = -1;
  int m_autoScroll = 0;
  UINT_PTR m_timerId = 0;
  int m_dragRow = -1;
  UINT m_menuId = 0;
  BOOL m_menuPrepared = FALSE;
  int m_menuColumn = -1;
  POINT m_lastMouse{};

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  // Whether a client point lies on the rows (below the heading bar, inside the window).
  bool InRows(CPoint point) const;
  void EndDrag();
  void SetDragCursor(UINT id);
  // Sends a drag message to a window of this program; 0 when it is gone.
  static LRESULT SendDrag(HWND target, UINT msg, WPARAM wParam, LPARAM lParam);
};
