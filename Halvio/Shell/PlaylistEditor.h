// The playlist editor: a second, resizable top-level window beside the main window, with the
// playlist tree above a Music Finder of its own. It builds playlists from the library, mirrors
// the main window's finder view and forwards the source and play commands to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Halvio/Controls/BmpDialog.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Controls/SkinControls.h"
#include "Halvio/Controls/VlkButton.h"
#include "Halvio/Player/FinderRules.h"
#include "Halvio/Player/FinderTrail.h"
#include "Halvio/Player/PlaylistEdits.h"
#include "Halvio/Player/PlaylistRows.h"
#include "Halvio/Shell/PlaylistTreeCtrl.h"

class CControlTestDlg;


class CPlaylistEditor : public CBmpDialog {
 public:
  // Creates the (hidden) window at once.
  explicit CPlaylistEditor(CWnd* parent = nullptr);
  ~CPlaylistEditor() override;

  // Framework slots.
  BOOL DestroyWindow() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateHook(MSG* msg) override;
  void OnOK() override {}
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

  // The skinned base's operations.
  BOOL OnDrop(COleDataObject* data, DROPEFFECT effect, CPoint point) override;
  DROPEFFECT OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point) override;
  DROPEFFECT OnDragOver(COleDataObject* data, DWORD keyState, CPoint point) override;
  void OnDragLeave() override;
  void UpdateWindowRegion() override;
  void PaintOverlay(CDC* dc) override;
  void PaintSizeGrip(CDC* dc) override;
  void DrawBackground(CDC* dc, CDib* dib, CRect* dst, CRect* src) override;
  UINT OnNcHitTest(int x, int y) override;
  void OnRButtonDown(UINT flags, int x, int y) override;
  void OnMouseDrag(UINT flags, int x, int y) override;
  void OnSizeDialog(UINT type, int cx, int cy) override;

  // Finder views.
  void ShowFinderView(int view, BOOL noPlayingRow);
  void ShowAllCategories();
  void ShowAllArtists();
  void ShowAllComposers();
  void ShowAllAlbums();
  void ShowAllTracks();
  void ShowPlayingNow();
  // Shows the sub-table the main window has just built for `owner`.
  void ShowSubView(finder::Build b, RecordId owner);
  int GetPlayingRow();
  void SelectPlayingRow(CTrackRecord* track);
  // listAgain FALSE: the caller lists the rows itself; the search is only dropped.
  void SetViewButtons(int view, BOOL fromMain, BOOL listAgain = TRUE);
  void SetLegend(const char* text, const char* second);
  void SetSearchText(const char* text);
  void RefreshPlaylistsAndFinder();
  void OnShowAll();
  void OnSearchEditChange();
  void OnSearchSelChange();
  void OnSearchKillFocus();
  void OnFinderDoubleClick();
  void OnFinderSelChange();
  void CollectPlaySelection(BOOL allRows);
  void OnPlaySelection();

  // The playlist tree and its edits.
  void BuildPlaylistTree(unsigned selectKey);
  void OnNewPlaylist();
  void OnDeletePlaylistItem();
  void OnAddToPlaylist();
  void AddSelectionToPlaylist(HTREEITEM target, BOOL before);
  void AddTracksToPlaylist(HTREEITEM target, const std::vector<RecordId>& tracks, BOOL before);
  void OnFinderClicked();
  void OnUndo();
  void EnableUndo(BOOL enable);
  void UpdateDeleteItemButton(HTREEITEM item);
  void OnDeleteFinderItems();
  // Saves the library after an editor edit and offers Undo.
  void SaveEdit();

  // Window commands.
  void OnCloseButton();
  void OnMinimizeButton();
  void OnContextHelp();
  void OnMenuPopup();
  void OnShowMainWindow();
  void OnToggleFocus();
  void OnExportPlaylist();
  void OnMakeCDImage();
  // The menu before it opens: the Sort items (none in Playing now) and each item's state.
  void OnInitMenuPopup(CMenu* menu, BOOL systemMenu);
  bool CommandEnabled(UINT id);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;

  // The playlist tree control (1179) and the finder grid (1127).
  CPlaylistTreeCtrl& Tree() { return *m_playlistTree; }
  CMusicFinderGrid& Finder() { return m_finder; }
  CVlkButton* Button(UINT id);

  UINT_PTR m_timerId = 0;
  BOOL m_undoAvailable = FALSE;
  CWnd* m_labelEdit = nullptr;
  CPoint m_restorePos{0, 0};
  CSize m_restoreSize{580, 480};
  std::vector<RecordId> m_playSelection;
  BOOL m_isMinimized = FALSE;
  // The editor showed its own help topic for the key press the main window hears too.
  BOOL m_helpShown = FALSE;
  CDialog* m_modalChild = nullptr;
  int m_view = 4;
  HICON m_hIcon = nullptr;
  std::string m_searchText;

  // Controls, in declaration order.
  CVlkButton m_btnStopPlayback, m_btnPlaySelection, m_btnTitle, m_btnPlayingNow;
  CSkinComboBox m_searchCombo;
  CMusicFinderGrid m_finder;
  std::unique_ptr<CPlaylistTreeCtrl> m_playlistTree;
  CSkinStatic m_staticViews, m_staticSearch, m_staticPlaylists;
  CVlkButton m_btnUndo, m_btnTracks, m_btnDeletePlaylistItem, m_btnNewPlaylist, m_btnMinimize,
      m_btnDeleteFinderItem, m_btnContextHelp, m_btnComposers, m_btnClose, m_btnShowAll, m_btnTypes,
      m_btnArtists, m_btnAlbums, m_btnAddToPlaylist;

  // The undo of the last saved edit.
  playlists::EditorUndo m_undo;

 private:
  CControlTestDlg* Main();
  std::string SecondHeading();
  CVelkMusicTables& Tables();
  void SetButtonEnabled(CVlkButton& b, BOOL enable);
  BOOL FinderHasChosenRows();
  // The chosen finder rows' record ids, in row order.
  std::vector<RecordId> ChosenRecords();
  HTREEITEM InsertRow(const playlists::Row& row, HTREEITEM parent, HTREEITEM after);
  HTREEITEM PlaylistRowOf(HTREEITEM item);
  void RenumberChildren(HTREEITEM playlistRow);
  void AfterTreeEdit(HTREEITEM playlistRow, unsigned refreshKey);
  BOOL OnBeginLabelEdit(NMTVDISPINFO* info);
  BOOL OnEndLabelEdit(NMTVDISPINFO* info);
  void OnTreeSelChanged(HTREEITEM item);
  void OnTreeItemExpanded(HTREEITEM item, UINT action);
  // Layout and drop helpers.
  void LayoutControls(int cx, int cy);
  CWnd* ChildAt(CPoint clientPoint);
  DROPEFFECT GetDropEffect(COleDataObject* data, CPoint point);
  BOOL FinderTakesDrop(CPoint clientPoint);
  void QueueShellFiles(const std::vector<std::string>& files);
  void ShowCompleteList(int view);
  void ApplyDisplayForView(int view);
  void FinderShowSub(int kind, RecordId id, int fromKind, BOOL build);

  CWnd* m_lastDropChild = nullptr;
  int m_hitCode = 1;
  // An edge drag goes from where the press found the window and the pointer: a rectangle read
  // back while it runs lags behind the sizes the drag itself asked for.
  bool m_sizing = false;
  CRect m_sizingWindow, m_sizingAsked;
  CPoint m_sizingPress;
  int m_sizingMinHeight = 0;
  bool m_initialised = false;
};
