// The search box and "Show All" of the list pages, the follow-up of an edited list cell, and
// the track deletions the library reports.
#include <strings.h>

#include <QComboBox>
#include <QLineEdit>

#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/Player/PlaylistRows.h"
#include "platform/ui/TreeRefill.h"
#include "HalvioIds.h"

using namespace playui;

namespace {

constexpr std::size_t kHistoryLength = 20;

CComboBox* SearchBox(CControlTestDlg& d) { return d.m_searchBox.GetSafeHwnd() ? &d.m_searchBox : nullptr; }

// Where the caret stands in the box's text (its end when the box has no edit field).
int Caret(CComboBox* box, int fallback) {
  auto* combo = box ? qobject_cast<QComboBox*>(box->GetWidget()) : nullptr;
  return combo && combo->lineEdit() ? combo->lineEdit()->cursorPosition() : fallback;
}

// No finder row selected: "Play Selection" has nothing to play.
void Deselect(CControlTestDlg& d) {
  if (CMusicFinderGrid* g = d.FinderList(); g && g->GetSafeHwnd()) g->SelectAll(FALSE);
  d.EnableControl(IDC_PLAY_SELECTION, FALSE);
}

void DeselectEditor(CPlaylistEditor& e) {
  e.Finder().SelectAll(FALSE);
  e.m_btnPlaySelection.EnableButton(FALSE);
}

// The editor's box offers the music-file history and shows `text`.
void FillEditorBox(CPlaylistEditor& e, const std::string& text) {
  theApp().m_searchHistory.fillComboBox(e.m_searchCombo);
  e.m_searchCombo.SetCurSel(0);
  e.m_searchCombo.SetWindowText(text);
}

// After the music-file page's filter changed: the editor follows and, while nothing plays,
// the selection list is all the rows the finder shows.
void FilterFollows(CControlTestDlg& d, const std::string& text, bool refillEditorBox) {
  auto& app = theApp();
  if (CPlaylistEditor* e = app.m_playlistEditor) {
    DeselectEditor(*e);
    e->SetSearchText(text.c_str());
    if (refillEditorBox) {
      FillEditorBox(*e, text);
    } else {
      e->m_searchCombo.SetWindowText(text);
      e->m_searchCombo.SetEditSel(static_cast<int>(text.size()), static_cast<int>(text.size()));
    }
  }
  if (app.m_playState == play::kStopped) {
    d.buildSelectedFilePlayList(TRUE, FALSE);
    d.UpdatePlayStatus();
  }
  d.EnableFileTransport();
}

// The web page's previous and next buttons step through the rows the filter left.
void WebStepButtons(CControlTestDlg& d) {
  const bool rows = d.m_webGrid.GetSafeHwnd() && d.m_webGrid.RowCount() > 0;
  d.EnableControl(IDC_TUNE_DOWN, rows);
  d.EnableControl(IDC_TUNE_UP, rows);
}

// The item of the rebuilt tree that carries `data`, searched depth first. Track lines still to
// come are made only for a track line's data.
HTREEITEM FindTreeItem(CTreeCtrl& tree, HTREEITEM first, std::uintptr_t data) {
  const bool line = playlists::KindOf(static_cast<std::uint32_t>(data)) == playlists::kTrackLine;
  for (HTREEITEM item = first; item; item = tree.GetNextSiblingItem(item)) {
    if (tree.GetItemData(item) == data) return item;
    if (!line && RowsToCome(tree, item)) continue;
    if (HTREEITEM inner = FindTreeItem(tree, tree.GetChildItem(item), data)) return inner;
  }
  return nullptr;
}

}  // namespace

void CControlTestDlg::OnShowAll() {
  auto& app = theApp();
  SetDlgItemText(IDC_SEARCH, "");
  const bool files = app.m_page == kPageFiles;
  if (files && app.m_finderTrailDepth) {
    Deselect(*this);
    const int v = m_finderView;
    app.m_finderTrailDepth = 0;
    m_finderView = -1;
    ShowFinderView(v, FALSE);
    if (CPlaylistEditor* e = app.m_playlistEditor) {
      DeselectEditor(*e);
      e->m_view = -1;
      e->ShowFinderView(v, FALSE);
    }
  }
  SetSearchText("");
  if (!files) return;
  if (CPlaylistEditor* e = app.m_playlistEditor) {
    e->m_searchCombo.SetWindowText("");
    e->SetSearchText("");
  }
  if (app.m_playState == play::kStopped) {
    buildSelectedFilePlayList(TRUE, FALSE);
    UpdatePlayStatus();
  }
}

void CControlTestDlg::OnEditchangeSearchCombo() {
  auto& app = theApp();
  CComboBox* box = SearchBox(*this);
  const std::string text = GetDlgItemText(IDC_SEARCH);
  const int caret = Caret(box, static_cast<int>(text.size()));
  const bool files = app.m_page == kPageFiles;
  if (files && app.m_finderTrailDepth) Deselect(*this);
  SetSearchText(text.c_str());
  // Filtering may refill the box: typing goes on where it was.
  SetDlgItemText(IDC_SEARCH, text.c_str());
  if (box) box->SetEditSel(caret, caret);
  if (files) FilterFollows(*this, text, false);
  if (app.m_page == kPageWeb) WebStepButtons(*this);
}

// Typed in the playlist editor's search box: this finder filters by the same text, its rows
// deselected; the box shows the text only on the music-file page, whose box it is.
void CControlTestDlg::FollowEditorSearch(const char* text) {
  auto& app = theApp();
  const std::string t = text ? text : "";
  if (CMusicFinderGrid* g = FinderList(); g && g->GetSafeHwnd()) g->SelectAll(FALSE);
  if (app.m_page != kPageFiles) {
    m_finderFileString = t;
    if (m_finderGrid.GetSafeHwnd()) m_finderGrid.SetSearchText(t.c_str());
    return;
  }
  EnableControl(IDC_PLAY_SELECTION, FALSE);
  SetSearchText(t.c_str());
  SetDlgItemText(IDC_SEARCH, t.c_str());
  if (CComboBox* box = SearchBox(*this)) box->SetEditSel(static_cast<int>(t.size()), static_cast<int>(t.size()));
}

// The search box's list is the page's own history: a pick applies the entry it shows.
void CControlTestDlg::FillSearchHistory() {
  CComboBox* box = SearchBox(*this);
  if (!box || !m_currentHistory) return;
  const std::string text = GetDlgItemText(IDC_SEARCH);
  m_currentHistory->fillComboBox(*box);
  SetDlgItemText(IDC_SEARCH, text.c_str());
}

void CControlTestDlg::OnKillfocusSearchCombo() {
  auto& app = theApp();
  const std::string text = GetDlgItemText(IDC_SEARCH);
  if (text.empty() || !m_currentHistory) return;
  strargv& h = *m_currentHistory;
  // The same text in another letter case moves to the front in its new spelling.
  std::vector<std::string> entries{text};
  for (int i = 0; i < h.argc(); ++i)
    if (strcasecmp(h.argv(i), text.c_str()) != 0) entries.emplace_back(h.argv(i));
  if (entries.size() > kHistoryLength) entries.resize(kHistoryLength);
  h.clear();
  for (const auto& e : entries) h.add(e);
  if (CComboBox* box = SearchBox(*this)) {
    h.fillComboBox(*box);
    box->SetCurSel(0);
  }
  SetDlgItemText(IDC_SEARCH, text.c_str());
  if (app.m_page == kPageFiles)
    if (CPlaylistEditor* e = app.m_playlistEditor) FillEditorBox(*e, text);
}

void CControlTestDlg::OnSelchangeSearchCombo() {
  auto& app = theApp();
  CComboBox* box = SearchBox(*this);
  const int i = box ? box->GetCurSel() : -1;
  if (i < 0 || !m_currentHistory || i >= m_currentHistory->argc()) return;
  const std::string text = m_currentHistory->argv(i);
  SetDlgItemText(IDC_SEARCH, text.c_str());
  const bool files = app.m_page == kPageFiles;
  if (files && app.m_finderTrailDepth) Deselect(*this);
  SetSearchText(text.c_str());
  if (files) FilterFollows(*this, text, true);
  if (app.m_page != kPageWeb) return;
  WebStepButtons(*this);
  auto* station = m_webGrid.GetSafeHwnd() ? dynamic_cast<CWebStationRecord*>(m_webGrid.RowRecord(m_webGrid.currentRow))
                                          : nullptr;
  if (!station) {
    m_infoLink.EnableWindow(FALSE);
    return;
  }
  SetStationLink(station->HomePage());
  ShowRecordingStatus();
}

void CControlTestDlg::OnGridEdited() {
  auto& app = theApp();
  auto& lib = app.m_musicTables;
  switch (app.m_page) {
    case kPageCD: {
      if (m_dataCDMode) return;
      CCDTrackGrid* grid = TrackGrid(*this);
      const int row = grid ? grid->currentRow : -1;
      if (!m_cdPlayOrder.empty() && m_cdTrack >= 0 && m_cdTrack < static_cast<int>(m_cdPlayOrder.size()) &&
          row == m_cdPlayOrder[static_cast<std::size_t>(m_cdTrack)])
        UpdatePlayStatus();
      // A title the user typed over a made-up "Track N" renames the track's file too.
      if (CTrackRecord* t = row >= 0 && row < TrackRows(*this) ? TrackOfRow(*this, row) : nullptr;
          t && t->title.compare(0, 6, "Track ") == 0) {
        CommentPrintf("Track name changed to %s'\n", t->title.c_str());
        t->fileKey.clear();
        lib.MakeTrackKeyUnique(t);
      }
      EnableControl(IDC_GET_TRACK_INFO, TRUE);
      lib.Save();
      if (CPlaylistEditor* e = app.m_playlistEditor) e->EnableUndo(FALSE);
      return;
    }
    case kPageAM:
    case kPageFM: {
      const int band = app.m_page == kPageFM ? 1 : 0;
      IPCRecord tuner(VM_GetTunerFreqType);
      int kHz = -1;
      if (app.SendRadioMessage(&tuner, &kHz) != S_OK || kHz == -1) return;
      ShowStation(band, kHz, TRUE);
      // Edited names reach the preset labels.
      const int* presets = band ? m_fmPresets : m_amPresets;
      for (int n = 1; n <= 6; ++n) StoreRadioPreset(band, n, presets[n - 1]);
      return;
    }
    case kPageFiles: {
      CTreeCtrl* tree = PlaylistTree();
      const HTREEITEM kept = tree ? tree->GetSelectedItem() : nullptr;
      const std::uintptr_t keptData = kept ? tree->GetItemData(kept) : 0;
      BuildPlaylistTree(0, 0);
      if (HTREEITEM again = tree && kept ? FindTreeItem(*tree, tree->GetRootItem(), keptData) : nullptr) {
        tree->EnsureVisible(again);
        tree->SelectItem(again);
      }
      UpdatePlayStatus();
      ReadRadioPresets(TRUE);
      return;
    }
    case kPageWeb: {
      auto* station = m_webGrid.GetSafeHwnd() ? dynamic_cast<CWebStationRecord*>(m_webGrid.RowRecord(m_webGrid.currentRow))
                                              : nullptr;
      if (station && static_cast<int>(station->id) == m_playingWebStation) UpdateStationCaption(FALSE);
      ReadRadioPresets(FALSE);
      return;
    }
    default:
      return;
  }
}

void CControlTestDlg::OnTrackDeleted(CTrackRecord* track) {
  if (theApp().RemoveTrackFromQueues(track))
    if (CMusicFinderGrid* g = FinderList(); g && g->GetSafeHwnd()) g->Refresh(FALSE);
  UpdatePlayStatus();
}

BOOL IsTrackPlaying(CTrackRecord* track) {
  auto& app = theApp();
  return app.m_page == kPageFiles && app.m_playState != play::kStopped && track &&
         app.GetPlayQueueItem(nullptr, 1) == track;
}
