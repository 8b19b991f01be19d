// The Music Finder's views on the music-file page: the view buttons, drill-downs along the
// trail of owners and the legend.
#include <strings.h>

#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "HalvioIds.h"

using namespace playui;

namespace {

// Switches the Music Finder between seven views, numbered 0 to 6, and keeps the playlist editor's
// finder in step. ShowFinderView notes the chosen row, drops the search and passes on to the
// library views (0-4), the playlist tree (5) or the playing queue (6). A library view is a
// drill-down from the chosen row, a return to an owner on the trail or a whole table, and
// EndLibraryView then lists its rows and sets the controls. m_finderView holds the current number,
// and m_finderTrail with its depth holds the owners passed through.
struct ViewInfo {
  UINT button;
  const char* sort;
  const char* info;
  int kind;
};
// The index is the view's number, so the order must agree with MainTable and with the numbers
// tested throughout. View 5 is a tree and has no sort section, column settings or kind.
const ViewInfo kViews[] = {
    {IDC_VIEW_TYPES, "MainCategorySort", "MainCategoryInfo", FINDER_CATEGORIES},
    {IDC_VIEW_ARTISTS, "MainArtistSort", "MainArtistInfo", FINDER_ARTISTS},
    {IDC_VIEW_COMPOSERS, "MainComposerSort", "MainComposerInfo", FINDER_COMPOSERS},
    {IDC_VIEW_ALBUMS, "MainAlbumSort", "MainAlbumInfo", FINDER_ALBUMS},
    {IDC_VIEW_TRACKS, "MainTrackSort", "MainTrackInfo", FINDER_TRACKS},
    {IDC_VIEW_PLAYLISTS, nullptr, nullptr, -1},
    {IDC_VIEW_PLAYING_NOW, "PlayingTrackSort", "PlayingTrackInfo", FINDER_PLAYING},
};

CPersistTable* MainTable(int view) {
  auto& lib = theApp().m_musicTables;
  switch (view) {
    case 0: return &lib.m_categoryTable;
    case 1: return &lib.m_artistTable;
    case 2: return &lib.m_composerTable;
    case 3: return &lib.m_albumTable;
    case 4: return &lib.m_trackTable;
    case 6: return &lib.m_playingTable;
    default: return nullptr;
  }
}

// The settings of the list views (0-4) and of Playing now (6).
void ApplyViewSettings(CMusicFinderGrid& g, int view) {
  auto& app = theApp();
  const bool list = view != 6;
  // One grid serves all the list views, so each setting is written in both cases; a value left
  // from the view before would otherwise stay in force.
  g.multiSelect = list;
  g.m_dragEnabled = list;
  g.header.menuId = list ? IDR_RMENU_COLUMN : 0;
  g.m_menuId = IDR_RMENU_MUSIC_FINDER;
  g.header.headingFont = &app.m_smallFont;
  g.header.secondFont = list ? &app.m_smallBoldFont : nullptr;
}

void ResetEditCell(CMusicFinderGrid& g) {
  // A cell being edited keeps its row and column.
  if (g.IsEditing()) return;
  g.editRow = -1;
  g.editColumn = -1;
}

// The playlist editor's finder shows what the main window's shows: the whole table of a view,
// or the sub-table just built.
void EditorShowsWholeTable(int view) {
  // Indexed by view, 0 to 4, so the order must match kViews; the range test below keeps views 5
  // and 6 out.
  static void (CPlaylistEditor::*const kShow[])() = {&CPlaylistEditor::ShowAllCategories, &CPlaylistEditor::ShowAllArtists,
                                                     &CPlaylistEditor::ShowAllComposers, &CPlaylistEditor::ShowAllAlbums,
                                                     &CPlaylistEditor::ShowAllTracks};
  if (CPlaylistEditor* e = theApp().m_playlistEditor; e && view >= 0 && view <= 4) (e->*kShow[view])();
}

void EditorShowsSubView(finder::Build b, RecordId owner) {
  if (CPlaylistEditor* e = theApp().m_playlistEditor) e->ShowSubView(b, owner);
}

// Every track's file is looked at again when it is next shown.
void LookAtTrackFilesAgain(CVelkMusicTables& lib) {
  for (int i = 0; i < lib.m_trackTable.GetCount(); ++i) {
    CTrackRecord* t = lib.m_trackTable.Get(i);
    // A track without a path has nothing to look for: its state is settled as 0 and its pending
    // tag update dropped. The others get -1, not yet known.
    if (t->path.empty()) {
      t->fileState = 0;
      t->tagUpdatePending = 0;
    } else {
      t->fileState = -1;
    }
  }
  lib.m_trackTable.MarkChanged();
}

}  // namespace

void CControlTestDlg::SetShowingText(const char* name, const char* key) {
  // The legend may be a button or a label, by the skin.
  CSkinStatic* label = Label(IDC_FINDER_LEGEND);
  CVlkButton* button = label ? nullptr : Button(IDC_FINDER_LEGEND);
  // With both arguments null the legend keeps its text, but Show All is still set from it below.
  if (name || key) {
    const std::string text = finder::Legend(name, key);
    if (label) {
      label->SetText(text);
    } else if (button && button->GetWindowText() != text) {
      button->SetWindowText(text);
      FitCaption(*button);
    }
  }
  // Read back from the control, since no new text exists when both arguments were null. A skin
  // with neither control gives an empty legend.
  const std::string legend = label ? label->GetText() : button ? button->GetWindowText() : std::string();
  EnableControl(IDC_SHOW_ALL, finder::ShowAllEnabled(legend, m_finderFileString));
}

// Does more than light a button: on the music-file page it also swaps the tree and the list, and
// on any page it records m_finderView and applies the grid's settings.
void CControlTestDlg::SetViewButtons(int view, BOOL fromEditor) {
  for (int v = 0; v < 7; ++v)
    if (CVlkButton* b = Button(kViews[v].button)) {
      b->m_remotePressed = 0;
      const BOOL checked = v == view;
      // Only a button whose state changes is drawn again.
      if (b->m_checked != checked) {
        b->m_checked = checked;
        b->Invalidate(FALSE);
      }
    }
  if (theApp().m_page == kPageFiles) {
    const bool tree = view == 5, playing = view == 6;
    ShowControl(IDC_PLAYLIST_TREE, tree);
    ShowControl(IDC_FINDER_LIST, !tree);
    ShowControl(IDC_FINDER_LEGEND, !tree);
    for (UINT id : {IDC_SEARCH_LABEL, IDC_SEARCH, IDC_SHOW_ALL}) ShowControl(id, !tree && !playing);
    // The editor is called with TRUE, and fromEditor stops a change that came from there from
    // being sent back.
    if (CPlaylistEditor* e = theApp().m_playlistEditor; e && !fromEditor) e->SetViewButtons(view, TRUE);
  }
  m_finderView = view;
  if (CMusicFinderGrid* g = FinderList(); g && view >= 0 && view <= 6 && view != 5) ApplyViewSettings(*g, view);
}

// A view's whole table in the finder, with no trail.
void CControlTestDlg::ShowWholeTable(CMusicFinderGrid& g, int view) {
  g.m_title.clear();
  g.contextText.clear();
  // A depth of 0 means no trail; the entries themselves need not be erased.
  theApp().m_finderTrailDepth = 0;
  ResetEditCell(g);
  g.SetSortSection(kViews[view].sort);
  g.SetTable(MainTable(view), kViews[view].info, kViews[view].kind);
  SetPainter(g);
}

// Follows a change made in the editor. Unlike ShowWholeFinderView it does not call the editor, so
// the change is not sent back.
void CControlTestDlg::ShowEditorWholeTable(int view) {
  CMusicFinderGrid* g = FinderList();
  if (!g || view < 0 || view > 4) return;
  // The search is dropped in the field alone, without listing the rows; the Refresh below lists
  // them once.
  g->searchText.clear();
  m_finderFileString.clear();
  SetDlgItemText(IDC_SEARCH, "");
  ShowWholeTable(*g, view);
  g->Refresh(FALSE);
  SetShowingText(g->contextText.c_str(), HeadingKey(*g));
}

void CControlTestDlg::ShowEditorSubView(finder::Build b, RecordId owner) {
  CMusicFinderGrid* g = FinderList();
  if (!g || b == finder::Build::None) return;
  SubView(*g, b, static_cast<int>(owner), false, "Sub");
  SetPainter(*g);
  SetShowingText(g->contextText.c_str(), HeadingKey(*g));
}

void CControlTestDlg::ShowFinderView(int view, BOOL fromEditor) {
  auto& app = theApp();
  CMusicFinderGrid* g = FinderList();
  // Choosing the view already on show means Show All, except in Playing now, where nothing
  // happens.
  if (view == m_finderView) {
    if (view != 6) OnShowAll();
    return;
  }
  // The drill-down's owner is the row the user chose among those shown: clearing the search
  // lists the rows again and drops the choice.
  CRecord* chosenRecord = g && g->GetSelectedCount() > 0 ? g->RowRecord(g->GetFirstSelected()) : nullptr;
  // An id is carried on rather than the record, with 0 for no choice; ShowLibraryView drills down
  // only when it is not 0.
  const RecordId chosen = chosenRecord ? chosenRecord->id : 0;
  // A library view lists its rows again as it ends (EndLibraryView): its search is only
  // dropped here, so that a 100,000-row list is not listed and sorted twice. Elsewhere only a
  // search is cleared: without one every row is listed already.
  if (g) {
    if (view >= 0 && view <= 4)
      g->searchText.clear();
    else if (!g->searchText.empty())
      g->SetSearchText("");
  }
  m_finderFileString.clear();
  SetDlgItemText(IDC_SEARCH, "");
  if (app.m_page != kPageFiles) EnableControl(IDC_SHOW_ALL, FALSE);
  // The view being left is kept because DrillDown needs both ends of the move.
  const int old = m_finderView;
  // Set before the view is built: ShowPlayingView calls RefreshPlayingNow, which refreshes the
  // list only when this is 6, before SetViewButtons would set it.
  m_finderView = view;
  if (view != 5) SetDlgItemText(IDC_DELETE_ITEM, "Delete Item");
  LookAtTrackFilesAgain(app.m_musicTables);
  if (view >= 0 && view <= 4) {
    const bool whole = ShowLibraryView(view, old, chosen);
    EndLibraryView(view, whole, fromEditor);
    return;
  }
  if (view == 5) {
    ShowPlaylistsView();
    return;
  }
  if (view == 6) {
    ShowPlayingView();
    return;
  }
  // A damaged profile value.
  app.WriteProfileInt("Finder", "MainFinderMode", view);
  ShowControl(IDC_DELETE_ITEM, TRUE);
  EnableControl(IDC_DELETE_ITEM, g && g->GetSelectedCount() > 0);
}

// Whole tables, a drill-down from the chosen row or the trail's entry for the view; true when
// the view shows its whole table.
bool CControlTestDlg::ShowLibraryView(int view, int old, RecordId chosen) {
  auto& app = theApp();
  CMusicFinderGrid* g = FinderList();
  // View 0, the categories, takes neither a drill-down nor a trail entry.
  if (view == 0) {
    ShowWholeFinderView(0);
    return true;
  }
  if (g) ApplyViewSettings(*g, view);
  SetViewButtons(view, FALSE);
  // A drill-down comes first and needs both a chosen row and a rule for this pair of views.
  // Failing that the trail is searched, and the whole table is the last resort.
  if (const finder::DrillRule rule = finder::DrillDown(view, old); chosen && rule.build != finder::Build::None) {
    ShowFinderSubView(rule.build, chosen, view);
    // Written after the sub-view is built, because the entry keeps g->m_title as it stands then.
    // Writing it first would store the title of the view being left.
    WriteTrail({chosen, rule.ownerKind, g->m_title}, rule.push);
    return false;
  }
  const int i = finder::TrailEntryFor(app.m_finderTrail, app.m_finderTrailDepth, view);
  if (i >= 0 && g) {
    const finder::TrailEntry e = app.m_finderTrail[i];
    g->m_title = e.title;
    ShowFinderSubView(finder::BuildFor(view, e.ownerKind), e.ownerId, view);
    // Going back cuts the trail behind the entry used: a match at index 0 in a trail of depth 3
    // leaves a depth of 1.
    app.m_finderTrailDepth = i + 1;
    return false;
  }
  ShowWholeFinderView(view);
  return true;
}

void CControlTestDlg::ShowWholeFinderView(int view) {
  auto& lib = theApp().m_musicTables;
  CMusicFinderGrid* g = FinderList();
  if (!g) return;
  ApplyViewSettings(*g, view);
  // The sub-tables hold the rows of a drill-down, which a whole table does not use.
  lib.m_subArtistTable.RemoveAll();
  lib.m_subAlbumTable.RemoveAll();
  lib.m_subTrackTable.RemoveAll();
  SetViewButtons(view, FALSE);
  ShowWholeTable(*g, view);
  EditorShowsWholeTable(view);
}

// A sub-view built (the trail is the caller's): the same in the editor.
void CControlTestDlg::ShowFinderSubView(finder::Build b, RecordId owner, int view) {
  // Needs a finder grid. Both calls in ShowLibraryView have one: a chosen id comes from a row
  // selected in it, and the trail's way tests g.
  CMusicFinderGrid* g = FinderList();
  SubView(*g, b, static_cast<int>(owner), true, "Sub");
  SetPainter(*g);
  SetShowingText(g->contextText.c_str(), HeadingKey(*g));
  SetViewButtons(view, FALSE);
  EditorShowsSubView(b, owner);
}

void CControlTestDlg::EndLibraryView(int view, bool whole, BOOL fromEditor) {
  auto& app = theApp();
  CMusicFinderGrid* g = FinderList();
  if (!g) return;
  g->Refresh(FALSE);
  // A change from the editor leaves the selections alone; otherwise both finders go to their
  // playing rows. The counts read below depend on this, so the controls are set afterwards.
  if (!fromEditor) {
    g->SetCurSel(FindPlayingRow());
    if (CPlaylistEditor* e = app.m_playlistEditor) e->Finder().SetCurSel(e->GetPlayingRow());
  }
  UpdatePlayStatus();
  SetShowingText(g->contextText.c_str(), HeadingKey(*g));
  ResetEditCell(*g);
  EnableControl(IDC_PLAY_SELECTION, g->GetSelectedCount() > 0);
  ShowControl(IDC_DELETE_ITEM, TRUE);
  EnableControl(IDC_DELETE_ITEM, g->GetSelectedCount() > 0);
  // Only a whole table is remembered as the finder's mode. Set Preset needs a page preset and
  // exactly one selected row; after a drill-down this method leaves that button as it was.
  if (whole) {
    EnableControl(IDC_SET_PRESET, GetPagePreset() > 0 && g->GetSelectedCount() == 1);
    app.WriteProfileInt("Finder", "MainFinderMode", view);
  }
}

void CControlTestDlg::ShowPlaylistsView() {
  auto& app = theApp();
  CMusicFinderGrid* g = FinderList();
  BuildPlaylistTree(0, 0);
  SetViewButtons(5, FALSE);
  // The play list is built from the tree only while stopped, so opening this view does not disturb
  // what is playing.
  if (app.m_playState == play::kStopped) {
    buildSelectedFilePlayList(TRUE, FALSE);
    UpdatePlayStatus();
  }
  SetShowingText("\x01 Showing Playlists", nullptr);
  if (g) g->m_caption = "Playlists";
  app.WriteProfileInt("Finder", "MainFinderMode", 5);
  // Set Preset and Play Selection follow the tree's selected item, not the list left behind.
  CTreeCtrl* tree = PlaylistTree();
  const bool selected = tree && tree->GetSafeHwnd() && tree->GetSelectedItem();
  EnableControl(IDC_SET_PRESET, selected && GetPagePreset() > 0);
  EnableControl(IDC_PLAY_SELECTION, selected);
  UpdatePlaylistDeleteButton();
  ShowControl(IDC_DELETE_ITEM, TRUE);
}

void CControlTestDlg::ShowPlayingView() {
  auto& app = theApp();
  CMusicFinderGrid* g = FinderList();
  // Presets count from 1 and the array from 0: preset 1 takes its play mode from element 0, preset
  // 6 from element 5. Outside that range the present mode stays.
  if (m_filePreset >= 1 && m_filePreset <= 6) {
    app.m_filePlayMode = m_filePresets[m_filePreset - 1].playMode;
    ShowPlayModeText();
  }
  if (g) {
    ApplyViewSettings(*g, 6);
    g->SetSortSection("PlayingTrackSort");
    ResetEditCell(*g);
    g->m_title = "Playing ";
    g->SetTable(&app.m_musicTables.m_playingTable, "PlayingTrackInfo", FINDER_PLAYING);
    SetPainter(*g);
  }
  RefreshPlayingNow();
  SetViewButtons(6, FALSE);
  UpdatePlayStatus();
  if (g) {
    g->Refresh(FALSE);
    ResetEditCell(*g);
    const int n = app.GetPlayQueueIndex(1);
    // The queue's index is checked against the rows listed, so an empty queue or a list that is
    // shorter than the queue marks no row.
    if (n >= 0 && n < g->RowCount()) {
      g->m_playingRow = n;
      g->Invalidate(FALSE);
      g->SelectRange(n, -1);
      g->SetCurSel(n);
    }
  }
  SelectPlayingRow(FALSE);
  SetShowingText("\x01 Showing Playing Tracks", nullptr);
  if (CPlaylistEditor* e = app.m_playlistEditor) e->ShowPlayingNow();
  // The playing queue can neither be stored as a preset nor have items deleted from this view.
  EnableControl(IDC_SET_PRESET, FALSE);
  EnableControl(IDC_PLAY_SELECTION, g && g->GetSelectedCount() > 0);
  ShowControl(IDC_DELETE_ITEM, FALSE);
}

void CControlTestDlg::RefreshPlayingNow() {
  auto& app = theApp();
  app.m_musicTables.m_playingTable.SetName("PlayingTable");
  app.PlayingTableChanged();
  SelectPlayingRow(FALSE);
  // The table is brought up to date in any view, but the grid is listed again only while it shows
  // that table.
  if (CMusicFinderGrid* g = FinderList(); g && m_finderView == 6) {
    g->Refresh(FALSE);
    SetShowingText(g->contextText.c_str(), HeadingKey(*g));
  }
}
