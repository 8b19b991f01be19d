// The window of every grid: an owner-drawn button with the grid engine as its second base.
// It turns window messages into engine operations, carries rows to other windows of the
// program with the private drag messages, and answers tooltip and help-id questions.
#pragma once

#include "Halvio/Controls/ControlMessages.h"
#include "Halvio/Controls/DragSender.h"
#include "Halvio/Controls/GridEngine.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Wnd.h"

#include <cstddef>
#include <string>

class CMenu;

constexpr UINT WM_COMBO_BOX_READY = 0x7F0F;
constexpr UINT_PTR GRID_TIMER_ID = 0x1115;
constexpr UINT GRID_TIMER_MS = 100;
constexpr UINT WM_CONTEXTMENU_MSG = 0x007B;  // wParam = window, lParam = screen point

// Context-menu commands of the grids.
constexpr UINT ID_GRID_EDIT_ENTRY = 32917;
constexpr UINT ID_GRID_PLAY_SELECTION = 32918;
constexpr UINT ID_GRID_PRESET1 = 32921;  // to 32926
constexpr UINT ID_GRID_SORT_ASCENDING = 32927;
constexpr UINT ID_GRID_SORT_DESCENDING = 32928;
constexpr UINT ID_GRID_EDIT_STATION = 32930;
constexpr UINT ID_GRID_ADD_STATION = 32931;
constexpr UINT ID_GRID_DELETE_STATION = 32932;
constexpr UINT ID_GRID_STATION_INFO = 32933;
constexpr UINT ID_GRID_DELETE_SELECTION = 32934;
constexpr UINT ID_GRID_ADD_TO_PLAYLIST = 32935;
constexpr UINT ID_GRID_STOP_PLAYBACK = 32937;

// The grids' menu resources.
constexpr UINT IDR_RMENU_MUSIC_FINDER = 517;
constexpr UINT IDR_RMENU_COLUMN = 518;
constexpr UINT IDR_RMENU_RADIO = 520;
constexpr UINT IDR_RMENU_CD = 521;
constexpr UINT IDR_RMENU_EDITOR_FINDER = 2011;

// What a menu item shows after its update pass.
struct GridMenuItemState {
  BOOL enabled = TRUE;
  BOOL checked = FALSE;
  std::string text;  // empty: unchanged
};

// The preset items 32921-32926 of the grid and tree menus: the main window's preset text for
// its page ("n:" when empty), checked for the page's preset. FALSE for other commands.
BOOL PresetMenuItemState(UINT id, GridMenuItemState* state);

// Cancels the tooltip of the dialog a grid sits in, when that dialog has tooltips.
void CancelParentToolTip(CWnd* grid);
// Copies a tooltip text into a caller's buffer of `size` bytes, cut on a UTF-8 boundary.
char* CopyTipText(char* buffer, std::size_t size, const std::string& text);
constexpr std::size_t GRID_TIP_BUFFER = 2048;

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

  // Keyboard editing (the click path is the engine's BeginEdit).
  BOOL BeginEdit(int column, BOOL force);
  BOOL EditNextColumn(BOOL forward);
  // Makes a row current from code and shows it; no notification.
  void SetCurSel(int row);
  // Context menu commands and their update pass; FALSE: not handled here.
  virtual BOOL OnMenuCommand(UINT id);
  virtual BOOL OnUpdateMenuItem(UINT id, GridMenuItemState* state);
  // The number of wheel lines per notch (cached until forced).
  static int WheelScrollLines(BOOL force);

  // Engine operations the window takes over.
  void OnSize(UINT type, int cx, int cy) override;
  void SetSortSection(const char* name) override;
  void SaveSortState() override;
  void OnVScroll(UINT code, int pos, CScrollBar* bar) override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
  void DoHScroll(UINT code, int pos);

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
  BOOL m_menuShown = FALSE;  // the last right press tracked the row menu
  POINT m_lastMouse{};
  int m_wheelSum = 0;  // wheel delta not yet scrolled (fine-grained wheels)

 protected:
  // Shared command helpers of the subclasses' menus.
  BOOL IsPressRowValid() const { return pressRow >= 0 && pressRow < RowCount(); }
  void PostParentCommand(UINT id);
  BOOL CanEditEntry();
  void EditEntry();
  void OnRightButtonDown(UINT flags, CPoint point);
  void OnContextMenuRequest(CPoint screen);
  void OnInitMenu(CMenu* menu);
  void OnWheel(UINT flags, short delta, CPoint screen);
  // The shown tail of a keyboard move (plain, Shift or Ctrl).
  void MoveTail(int kind, BOOL notify);
  void ShowCurrentRow();
  // Moves a row entry to another position (a new, unselected entry for the same record).
  void MoveRow(int from, int to);
  // A drag of this grid's own row released on it: the reorder; 1 when a row moved.
  int DropOnItself(WPARAM screenPoint, LPARAM source);

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  // Whether a client point lies on the rows (below the heading bar, inside the window).
  bool InRows(CPoint point) const;
  // The steps of WindowProc. DialogCode: true with the code when the grid answers.
  void PaintWithDropMark();
  bool DialogCode(const MSG* m, LRESULT* result);
  LRESULT DragMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT ToolTipRequest(WPARAM wParam, LPARAM lParam);
  void RightButtonUp(LPARAM lParam);
  // The steps of OnKey: the keys that act, then the moves of the current row. StepCurrentRow
  // is false when the row is at the end already.
  bool CommandKey(UINT code);
  void MoveCurrentRowEntry(int by);
  BOOL MoveKey(UINT code);
  bool StepCurrentRow(int base, bool plain);
  void EndDrag();
  void TickAutoScroll();
};
