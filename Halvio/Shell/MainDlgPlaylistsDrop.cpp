// Music files dropped on the main window: played or queued like files the shell hands over, or
// assigned to a music-file preset when they land on a preset button.
#include <cstdio>

#include "Diag.h"
#include "platform/ui/CommonDialogs.h"
#include "Halvio/Controls/GridControl.h"
#include "Halvio/Player/PlaylistEdits.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "HalvioIds.h"

using namespace playlists;

namespace {

// Keeps the order of the drop and leaves out whatever IsMediaFile refuses. Null data and a drop
// with no media file both give an empty list, which GetDropEffect and OnDrop take as a refusal.
std::vector<std::string> MediaFiles(COleDataObject* data) {
  std::vector<std::string> out;
  if (!data) return out;
  for (const std::string& f : data->GetFileNames())
    if (IsMediaFile(f)) out.push_back(f);
  return out;
}

// The visible child under a client point; the window itself when none; null outside.
CWnd* ChildUnder(CControlTestDlg& d, CPoint point) {
  CRect client;
  d.GetClientRect(&client);
  if (!client.PtInRect(point)) return nullptr;
  // The walk follows the z-order from the top, so where visible children overlap the upper one
  // wins. Hidden controls are passed over, as they may share the same area.
  for (CWnd* w = d.GetWindow(GW_CHILD); w; w = w->GetWindow(GW_HWNDNEXT)) {
    if (!w->IsWindowVisible()) continue;
    CRect r;
    w->GetWindowRect(&r);
    // GetWindowRect answers in screen coordinates while the point is in the dialog's client
    // coordinates, so the rectangle is converted before the test.
    d.ScreenToClient(&r);
    if (r.PtInRect(point)) return w;
  }
  return &d;
}

// Counts from 1, so 0 can mean "no preset button". Only odd ids in the range count: with
// IDC_PRESET1 odd, IDC_PRESET1 + 4 gives 4 / 2 + 1 = 3, while IDC_PRESET1 + 3 gives 0.
int PresetOfButton(int id) { return id >= IDC_PRESET1 && id <= IDC_PRESET6 && (id % 2) == 1 ? (id - IDC_PRESET1) / 2 + 1 : 0; }

// Below the heading row of the finder grid (its rows), not in Playing now.
bool FinderRowsTakeDrop(CControlTestDlg& d, CWnd* finder, CPoint point) {
  if (d.m_finderView == 6) return false;
  CPoint p = point;
  d.ClientToScreen(&p);
  finder->ScreenToClient(&p);
  CRect r;
  finder->GetClientRect(&r);
  auto* grid = dynamic_cast<ObjGrid*>(finder);
  // A finder that is not an ObjGrid has no heading to leave out, so its whole client area takes
  // the drop.
  const int heading = grid ? grid->top : 0;
  return r.PtInRect(p) && p.y >= heading;
}

}  // namespace

// Gives the pointer feedback only and stores nothing. OnDrop tests the targets again by itself, so
// a new drop target has to be added in both.
DROPEFFECT CControlTestDlg::GetDropEffect(COleDataObject* data, CPoint point) {
  if (MediaFiles(data).empty()) return DROPEFFECT_NONE;
  CWnd* child = ChildUnder(*this, point);
  if (!child) return DROPEFFECT_NONE;
  if (child == this) return DROPEFFECT_COPY;
  const int id = child->GetDlgCtrlID();
  if (id == IDC_FINDER_LIST) return FinderRowsTakeDrop(*this, child, point) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  if (id == IDC_DISPLAY_PANEL || id == IDC_FINDER_LEGEND) return DROPEFFECT_COPY;
  if (PresetOfButton(id)) return theApp().m_page == shell::kPageFiles ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return DROPEFFECT_NONE;
}

DROPEFFECT CControlTestDlg::OnDragEnter(COleDataObject* data, DWORD, CPoint point) { return GetDropEffect(data, point); }
DROPEFFECT CControlTestDlg::OnDragOver(COleDataObject* data, DWORD, CPoint point) { return GetDropEffect(data, point); }
// Nothing to undo, since entering and moving keep no state between calls.
void CControlTestDlg::OnDragLeave() {}

BOOL CControlTestDlg::OnDrop(COleDataObject* data, DROPEFFECT, CPoint point) {
  auto& app = theApp();
  const std::vector<std::string> files = MediaFiles(data);
  if (files.empty()) return FALSE;
  CWnd* child = ChildUnder(*this, point);
  if (!child) return FALSE;
  const int id = child == this ? 0 : child->GetDlgCtrlID();
  if (child == this || id == IDC_DISPLAY_PANEL || id == IDC_FINDER_LEGEND || (id == IDC_FINDER_LIST && FinderRowsTakeDrop(*this, child, point))) {
    app.m_shellFiles.clear();
    for (const std::string& f : files) {
      CommentPrintf("Appending '%s'\n", f.c_str());
      app.m_shellFiles.add(f);
    }
    return app.m_shellFiles.argc() > 0;
  }
  const int preset = PresetOfButton(id);
  if (!preset) return FALSE;
  if (app.m_page != shell::kPageFiles) MessageBeep(MB_OK);
  app.m_shellFiles.clear();
  SetFilePreset(nullptr, 1, 0, 0);
  // The first file that SetFilePreset accepts takes the button and the rest are ignored: if the
  // first of three fails to import, the second is assigned and the third is never tried.
  for (const std::string& f : files) {
    if (!SetFilePreset(f.c_str(), 1, preset, 0)) continue;
    auto& t = app.m_musicTables;
    SelectPreset(preset, 1, 0);
    t.UpdatePlaylistTotals();
    BuildPlaylistTree(0, FALSE);
    if (app.m_playlistEditor) app.m_playlistEditor->RefreshPlaylistsAndFinder();
    t.UpdateAllTableEntries();
    t.UpdatePlaylistTotals();
    return TRUE;
  }
  return FALSE;
}

// Returns 1 once the preset is stored and 0 when nothing was assigned. The range check also guards
// the index preset - 1 into m_filePresets.
int CControlTestDlg::SetFilePreset(const char* file, int type, int preset, int mode) {
  (void)type;
  (void)mode;
  if (!file || preset < 1 || preset > 6) return 0;
  auto& app = theApp();
  auto& t = app.m_musicTables;
  bool added = false;
  const RecordId track = ImportTrack(t, file, &added);
  if (!track) return 0;
  if (added) {
    t.UpdateAllTableEntries();
    t.UpdatePlaylistTotals();
  }
  // A preset of one track (kind 7: a track play entry).
  FilePreset& p = m_filePresets[preset - 1];
  // The finder view and play mode of this moment are kept along with the track.
  p = {7, static_cast<int>(track), m_finderView, app.m_filePlayMode};
  char key[32];
  // The same key is used in all four sections, so preset 3 is "Preset3" in each.
  std::snprintf(key, sizeof key, "Preset%d", preset);
  app.WriteProfileInt("FilePresetType", key, p.type);
  app.WriteProfileInt("FilePresetValue", key, p.value);
  app.WriteProfileInt("FileShuffleMode", key, p.playMode);
  app.WriteProfileInt("FilePresetMode", key, p.view);
  ReadRadioPresets(0);
  return 1;
}

BOOL CControlTestDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr && hdr->idFrom == IDC_PLAYLIST_TREE) {
    if (hdr->code == TVN_SELCHANGED) {
      OnSelchangedPlaylistTree();
      *result = 0;
      return TRUE;
    }
    // The nonzero result tells the tree control to skip its own double-click handling, which would
    // expand or collapse the row.
    if (hdr->code == NM_DBLCLK) {
      OnDblclkPlaylistTree();
      *result = 1;
      return TRUE;
    }
  }
  if (hdr && hdr->idFrom == IDC_DATA_CD_TREE && hdr->code == TVN_SELCHANGED) {
    OnSelchangedDatacdTree();
    *result = 0;
    return TRUE;
  }
  return CBmpDialog::OnNotify(wParam, lParam, result);
}
