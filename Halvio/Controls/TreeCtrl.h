// The tree of the playlists and of a data CD's folders: the window's tree with the mouse routed
// to virtual operations, items dragged to other windows of the program with the grids' drag
// messages, drops accepted from one chosen window (or from itself) with a mark between or on
// items, scrolling while a drag hovers near an edge, a context menu and item tooltips.
#pragma once

#include <string>

#include "Halvio/Controls/ControlMessages.h"
#include "platform/ui/Controls.h"

class CMenu;
class CCmdUI;

constexpr UINT_PTR TREE_TIMER_ID = 0x1115;
constexpr UINT TREE_TIMER_MS = 250;

// Context menus of the trees and their commands.
constexpr UINT IDR_RMENU_MUSIC_PLAYLIST = 2009;
constexpr UINT IDR_RMENU_EDITOR_PLAYLIST = 2010;
constexpr UINT IDR_RMENU_DATA_CD = 2012;
constexpr UINT ID_TREE_PLAY_SELECTION = 32918;
constexpr UINT ID_TREE_PRESET1 = 32921;  // to 32926
constexpr UINT ID_TREE_DELETE_EDITOR_ITEM = 32934;
constexpr UINT ID_TREE_ADD_TO_PLAYLIST = 32935;
constexpr UINT ID_TREE_EDIT_PLAYLIST_NAME = 32936;
constexpr UINT ID_TREE_DELETE_ITEM = 32938;
constexpr UINT ID_TREE_COMMAND_32939 = 32939;
constexpr UINT ID_TREE_EXPORT_PLAYLIST = 32940;

class CHookedTreeCtrl : public CTreeCtrl {
 public:
  CHookedTreeCtrl();
  ~CHookedTreeCtrl() override;

  // Operations the trees of the main window and the playlist editor override, in this order.
  virtual BOOL CanDrag(HTREEITEM item);
  // Where a drop goes: 1 between items (a line above the target), 3 onto the target (a box),
  // anything else no place (the answer to WM_DRAGOVER).
  virtual int CanDropOnSelf(HTREEITEM dragItem, HTREEITEM target);
  virtual int CanDropFrom(HTREEITEM target, CWnd* source);
  virtual int OnDragOver(CPoint* clientPoint, CWnd* source);
  virtual void OnDragEnter();
  virtual void ClearDropMark();
  virtual void OnLButtonDown(UINT flags, int x, int y);
  virtual BOOL OnLButtonUp(UINT flags, int x, int y);
  virtual BOOL OnLButtonDblClk(UINT flags, int x, int y);
  virtual BOOL OnRButtonDown(UINT flags, int x, int y);
  virtual BOOL OnRButtonUp(UINT flags, int x, int y);
  virtual BOOL OnRButtonDblClk(UINT flags, int x, int y);
  virtual BOOL OnMouseMove(UINT flags, int x, int y);
  // The tooltip of an item; empty: none.
  virtual std::string GetItemToolTip(HTREEITEM item);
  virtual int OnDragDrop(WPARAM screenPoint, LPARAM source);
  virtual LRESULT GetToolTipText(char* buffer, int* flag);
  using CTreeCtrl::OnLButtonDblClk;
  using CTreeCtrl::OnLButtonDown;
  using CTreeCtrl::OnLButtonUp;
  using CTreeCtrl::OnMouseMove;
  using CTreeCtrl::OnRButtonDown;
  using CTreeCtrl::OnRButtonUp;

  // Shows the drop mark as m_markKind and m_markRect now say (after the old one goes).
  void DrawDropMark();

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  BOOL m_dragging = FALSE;
  BOOL m_dragArmed = FALSE;
  POINT m_downPoint{};
  UINT m_dragCursor = 0;
  BOOL m_dragEnabled = FALSE;
  BOOL m_acceptAnswer2 = FALSE;
  HWND m_dropTarget = nullptr;
  UINT_PTR m_timerId = 0;
  UINT m_menuId = 0;
  CWnd* m_dropSource = nullptr;
  int m_autoScroll = 0;
  int m_markKind = -1;  // -1 none, 1 a line between items, 3 a box around an item
  RECT m_markRect{};
  BOOL m_acceptSelf = FALSE;
  BOOL m_editorMenu = FALSE;
  POINT m_lastMouse{};
  HTREEITEM m_dragItem = nullptr;
  BOOL m_noHScroll = FALSE;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnInitMenuPopup(CMenu* menu, UINT index, BOOL sysMenu);
  void OnPlaySelection();
  void OnSetPreset(UINT id);
  void OnDeleteEditorItem();
  void OnAddToPlaylist();
  void OnEditPlaylistName();
  void OnDeleteItem();
  void OnCommand32939();
  void OnExportPlaylist();
  void OnUpdatePreset(CCmdUI* ui);
  void OnUpdateDeleteEditorItem(CCmdUI* ui);
  void OnUpdateAddToPlaylist(CCmdUI* ui);
  void OnUpdateDeleteItem(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  void EndDrag();
  void PostParentCommand(UINT id);
  // Whether a button of the parent window is there and enabled.
  BOOL ParentButtonEnabled(int id) const;
  // The rectangle the mark covers on the screen, empty when none.
  CRect MarkArea() const;
  void PaintDropMark();
  CRect m_shownMark;  // where the mark was last shown
  BOOL m_menuPrepared = FALSE;
};
