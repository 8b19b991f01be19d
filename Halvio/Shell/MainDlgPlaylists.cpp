// The main window's playlist tree: its fill, the Delete button that follows it and the finder
// view, its selection and double click, and the play entries collected from its rows.
#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Player/PlaylistRows.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/Shell/PlaylistTreeCtrl.h"
#include "platform/ui/Busy.h"
#include "platform/ui/TreeRefill.h"

#include <functional>
#include <unordered_map>
#include "HalvioIds.h"

using namespace playlists;

namespace {

std::uint32_t DataOf(CTreeCtrl& tree, HTREEITEM item) { return static_cast<std::uint32_t>(tree.GetItemData(item)); }

// A row is named by its place in the tree in pre-order (1 = the first row). Track lines still
// to come take their places all the same, counted by the library, without being made.

// The row at place `wanted`, from `first` and its following siblings on; `place` counts the
// rows passed. Lines still to come are made only when the place is one of theirs.
HTREEITEM RowAtPlace(CTreeCtrl& tree, HTREEITEM first, int wanted, int& place) {
  for (HTREEITEM h = first; h; h = tree.GetNextSiblingItem(h)) {
    if (++place == wanted) return h;
    if (RowsToCome(tree, h)) {
      const int lines = TrackLineCount(theApp().m_musicTables, DataOf(tree, h));
      if (wanted > place + lines) {
        place += lines;
        continue;
      }
    }
    if (HTREEITEM inner = RowAtPlace(tree, tree.GetChildItem(h), wanted, place)) return inner;
  }
  return nullptr;
}

// The places of `rows`; a row not in the tree has none (0).
std::unordered_map<HTREEITEM, int> PlacesOf(CTreeCtrl& tree, const std::vector<HTREEITEM>& rows) {
  std::unordered_map<HTREEITEM, int> places;
  for (HTREEITEM r : rows) places.emplace(r, 0);
  std::size_t left = places.size();
  int place = 0;
  std::function<bool(HTREEITEM)> walk = [&](HTREEITEM first) {
    for (HTREEITEM h = first; h; h = tree.GetNextSiblingItem(h)) {
      ++place;
      if (auto it = places.find(h); it != places.end() && it->second == 0) {
        it->second = place;
        if (--left == 0) return true;
      }
      if (RowsToCome(tree, h)) place += TrackLineCount(theApp().m_musicTables, DataOf(tree, h));
      else if (walk(tree.GetChildItem(h))) return true;
    }
    return false;
  };
  if (left) walk(tree.GetRootItem());
  return places;
}

}  // namespace

void CControlTestDlg::BuildPlaylistTree(int selectId, int dataCD) {
  CWaitCursor wait;
  if (dataCD || (theApp().m_page == shell::kPageCD && m_dataCDMode)) {
    BuildDataCDTree();
    return;
  }
  CTreeCtrl* tree = PlaylistTree();
  if (!tree) return;
  FillPlaylistTree(*tree, BuildPlaylistRows(theApp().m_musicTables, false), static_cast<std::uint32_t>(selectId));
}

void CControlTestDlg::RefreshPlaylists(int selectId, int) {
  theApp().m_musicTables.UpdatePlaylistTotals();
  BuildPlaylistTree(selectId, FALSE);
  if (m_finderView == 5) UpdatePlaylistDeleteButton();
  if (theApp().m_page != shell::kPageFiles) return;
  CTreeCtrl* tree = PlaylistTree();
  const bool treeItem = tree && tree->GetSelectedItem();
  if (m_finderView == 5) {
    EnableControl(IDC_SET_PRESET, GetPagePreset() > 0 && treeItem);
    EnableControl(IDC_PLAY_SELECTION, treeItem);
  } else {
    if (m_finderView == 6) {
      EnableControl(IDC_SET_PRESET, FALSE);
      EnableControl(IDC_PLAY_SELECTION, treeItem);
    }
    if (CMusicFinderGrid* g = FinderList(); g && !g->IsEditing()) g->Refresh(FALSE);
  }
  // A renamed or deleted playlist's preset shows its new caption or none.
  ReadRadioPresets(TRUE);
}

void CControlTestDlg::UpdatePlaylistDeleteButton() {
  CTreeCtrl* tree = PlaylistTree();
  HTREEITEM row = tree ? tree->GetSelectedItem() : nullptr;
  CVlkButton* del = Button(IDC_DELETE_ITEM);
  if (!del) return;
  if (!row) {
    del->EnableButton(FALSE);
    return;
  }
  const std::uint32_t kind = KindOf(DataOf(*tree, row));
  del->SetWindowText(kind == kPlaylistRow ? "Delete List" : "Delete Item");
  del->EnableButton(kind != kTrackLine);
}

void CControlTestDlg::UpdateFinderDeleteButton() {
  CVlkButton* del = Button(IDC_DELETE_ITEM);
  if (!del) return;
  if (m_finderView == 6) {
    del->ShowWindow(SW_HIDE);
    return;
  }
  del->ShowWindow(SW_SHOW);
  if (m_finderView == 5) {
    CTreeCtrl* tree = PlaylistTree();
    if (tree && tree->GetSelectedItem()) del->EnableButton(TRUE);
    return;
  }
  CWnd* finder = FinderList();
  auto* grid = dynamic_cast<ObjGrid*>(finder);
  del->EnableButton(grid && grid->GetSelectedCount() > 0);
}

int CControlTestDlg::CollectPlaylistTreeItems(int start, std::vector<QueueEntry>* selection, int single) {
  CTreeCtrl* tree = PlaylistTree();
  if (!tree || !selection) return 0;
  HTREEITEM from = start == 0 ? tree->GetRootItem() : tree->GetSelectedItem();
  if (start > 0) {
    int passed = 0;
    from = RowAtPlace(*tree, tree->GetRootItem(), start, passed);
  }
  if (!from) return 0;
  std::vector<TreeEntry> entries;
  CollectTreeEntries(theApp().m_musicTables, WalkOf(*tree), reinterpret_cast<std::uintptr_t>(from), &entries, single != 0);
  std::vector<HTREEITEM> rows;
  for (const TreeEntry& e : entries) rows.push_back(reinterpret_cast<HTREEITEM>(e.item));
  const std::unordered_map<HTREEITEM, int> places = PlacesOf(*tree, rows);
  for (const TreeEntry& e : entries) {
    // The third value names the row by its place in the tree.
    selection->push_back({static_cast<int>(e.trackId), static_cast<int>(e.data), places.at(reinterpret_cast<HTREEITEM>(e.item))});
  }
  return static_cast<int>(entries.size());
}

void CControlTestDlg::SelectPlayingRow(int force) {
  auto& app = theApp();
  if (m_startup && !force) return;
  const int index = app.GetPlayQueueIndex(1);
  if (index < 0 || index >= app.GetPlayQueueCount(1)) return;
  // Only entries collected from the tree name a row: its data and its place.
  const QueueEntry& entry = app.m_playingQueue[static_cast<std::size_t>(index)].entry;
  if (entry.value == 0 || entry.cdTrack <= 0) return;
  CTreeCtrl* tree = PlaylistTree();
  if (!tree || !tree->GetSafeHwnd()) return;
  int passed = 0;
  HTREEITEM row = RowAtPlace(*tree, tree->GetRootItem(), entry.cdTrack, passed);
  // A tree filled again since then may hold another row at that place.
  if (!row || DataOf(*tree, row) != static_cast<std::uint32_t>(entry.value)) return;
  m_treeSelectionMuted = TRUE;
  tree->EnsureVisible(row);
  tree->SelectItem(row);
  m_treeSelectionMuted = FALSE;
}

void CControlTestDlg::OnSelchangedPlaylistTree() {
  if (m_finderView != 5) return;
  auto& app = theApp();
  CTreeCtrl* tree = PlaylistTree();
  HTREEITEM row = tree ? tree->GetSelectedItem() : nullptr;
  if (row) UpdatePlaylistDeleteButton();
  else if (CVlkButton* del = Button(IDC_DELETE_ITEM)) del->EnableButton(FALSE);
  EnableControl(IDC_PLAY_SELECTION, row != nullptr);
  EnableControl(IDC_SET_PRESET, row != nullptr && GetPagePreset() > 0);
  // Selecting the playing row from the program must not make a new queue of it.
  if (app.m_playState == 0 && row && !m_treeSelectionMuted) {
    app.m_queueShuffled = 0;
    std::vector<QueueEntry> entries;
    CollectPlaylistTreeItems(-1, &entries, TRUE);
    if (entries.size() == 1) {
      // One track: the whole playlist that holds it, starting at that track.
      HTREEITEM top = row;
      while (tree->GetParentItem(top)) top = tree->GetParentItem(top);
      std::vector<QueueEntry> whole;
      CollectPlaylistTreeItems(PlacesOf(*tree, {top}).at(top), &whole, TRUE);
      app.SetBothQueues(whole);
      SelectTreeItemInQueue(DataOf(*tree, row));
    } else {
      app.SetBothQueues(entries);
      app.SetPlayQueueIndex(0, -1);
    }
  }
  UpdatePlayStatus();
}

void CControlTestDlg::SelectTreeItemInQueue(std::uint32_t data) {
  auto& app = theApp();
  if (app.m_page != shell::kPageFiles || app.m_playState != 0) return;
  PlayQueue& queue = app.GetPlayQueue(1);
  auto makeCurrent = [&](std::size_t i) {
    app.SetPlayQueueIndex(static_cast<int>(i), 1);
    app.SetPlayQueueIndex(static_cast<int>(i), -1);
    UpdatePlayStatus();
  };
  for (std::size_t i = 0; i < queue.size(); ++i)
    if (static_cast<std::uint32_t>(queue[i].entry.value) == data) {
      makeCurrent(i);
      return;
    }
  // No entry stems from that row (an album's track row, say): the first of the row's own
  // tracks that the queue holds.
  std::vector<QueueEntry> own;
  CollectPlaylistTreeItems(-1, &own, TRUE);
  for (const QueueEntry& e : own)
    for (std::size_t i = 0; i < queue.size(); ++i)
      if (queue[i].entry.trackId == e.trackId) {
        makeCurrent(i);
        return;
      }
}

void CControlTestDlg::OnDblclkPlaylistTree() {
  CTreeCtrl* tree = PlaylistTree();
  if (tree && tree->GetSelectedItem()) OnCdListenToSelection(TRUE);
}

BOOL playui::PrepareTreeSelection(CControlTestDlg& d, BOOL fromTreeClick) {
  auto& app = theApp();
  d.buildSelectedFilePlayList(FALSE, TRUE);
  CTreeCtrl* tree = d.PlaylistTree();
  HTREEITEM s = tree ? tree->GetSelectedItem() : nullptr;
  if (!s) return FALSE;
  const std::uint32_t data = DataOf(*tree, s);
  d.LightFilePresets(static_cast<int>(data & 0xF0000000u), static_cast<int>(data & 0x0FFFFFFFu));
  auto refillFrom = [&](HTREEITEM from) {
    std::vector<QueueEntry> entries;
    d.CollectPlaylistTreeItems(PlacesOf(*tree, {from}).at(from), &entries, TRUE);
    app.SetBothQueues(entries);
  };
  if (app.GetPlayQueueCount(-1) == 1) {
    // One track: a double click plays it within its playlist (the top-level item when no
    // playlist holds it).
    HTREEITEM start = s;
    int steps = 0;
    if (fromTreeClick)
      while (KindOf(DataOf(*tree, start)) != kPlaylistRow && tree->GetParentItem(start)) {
        start = tree->GetParentItem(start);
        ++steps;
      }
    refillFrom(start);
    app.FindSelectionByCDTrack(PlacesOf(*tree, {s}).at(s));
    if (steps == 0) fromTreeClick = FALSE;
  } else {
    // Several entries: the whole container, from the first leaf under the item.
    HTREEITEM container = tree->GetParentItem(s) ? tree->GetParentItem(s) : s;
    refillFrom(container);
    HTREEITEM leaf = s;
    while (HTREEITEM child = tree->GetChildItem(leaf)) leaf = child;
    app.FindSelectionByCDTrack(PlacesOf(*tree, {leaf}).at(leaf));
    fromTreeClick = FALSE;
  }
  if (play::IsShuffledMode(app.m_filePlayMode)) {
    const int i = app.GetPlayQueueIndex(-1);
    app.SetPlayQueueIndex(0, -1);
    app.SwapSelectionEntries(0, i);
  }
  return fromTreeClick;
}

void playui::FollowSelectedTreeItem(CControlTestDlg& d) {
  CTreeCtrl* tree = d.PlaylistTree();
  HTREEITEM s = tree ? tree->GetSelectedItem() : nullptr;
  if (!s) return;
  theApp().FindSelectionByCDTrack(PlacesOf(*tree, {s}).at(s));
  d.SelectTreeItemInQueue(DataOf(*tree, s));
}

// Enter in the playlist tree does nothing.
void CControlTestDlg::OnReturnPlaylistTree() {}
