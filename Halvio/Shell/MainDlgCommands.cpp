// Menu commands of the main window that do their own work: web play, station steps, eject,
// playlist export and the keyboard's list cycling.
#include "Diag.h"
#include "Halvio/Dialogs/ExportDialogs.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "platform/ui/CommonDialogs.h"
#include "HalvioIds.h"

using namespace shell;

// Carries out main-window commands against the page that is showing and the row or item selected
// on it. The station steps work out a neighbouring web row and hand it to the same two handlers in
// turn, while the CD and file pages turn the same commands into seeks. Eject shuts down recording
// and playback before it touches the drive. Export and list cycling leave quietly when they find
// nothing to act on.
void CControlTestDlg::OnWebPlay() {
  EnableControl(IDC_WEB_STOP, TRUE);
  EnableControl(IDC_WEB_PLAY, FALSE);
  // The playing id is kept here before it is cleared; -1 is what OnUpdateWebPlay and
  // OnUpdateWebStop read as nothing playing.
  m_chosenWebStation = m_playingWebStation;
  m_playingWebStation = -1;
  auto* station = dynamic_cast<CWebStationRecord*>(m_webGrid.RowRecord(m_webGrid.currentRow));
  SelectWebStation(station ? static_cast<int>(station->id) : -1);
}

namespace {

// The web list's current row moved by one, wrapping at both ends; -1 without rows.
int StepRow(const CWebStationGrid& grid, int step) {
  const int rows = grid.RowCount();
  if (rows == 0) return -1;
  // Without a valid current row the step starts so that it lands on an end of the list: forward
  // from -1 gives row 0, backward from 0 wraps to the last row.
  const int from = grid.currentRow < 0 || grid.currentRow >= rows ? (step > 0 ? -1 : 0) : grid.currentRow;
  // The remainder of a negative number is negative in C++, hence the second round: with 5 rows, 0
  // - 1 gives -1, then 4, and 4 + 1 gives 0.
  return ((from + step) % rows + rows) % rows;
}

}  // namespace

void CControlTestDlg::OnNextStation() {
  const int page = theApp().m_page;
  if (page == kPageCD || page == kPageFiles) OnSeekRightEx(-1);
  if (page != kPageWeb) return;
  const int row = StepRow(m_webGrid, 1);
  if (row < 0) return;
  m_webGrid.SetCurSel(row);
  OnSelchangeWebList();
  OnCdListenToSelection(0);
}

void CControlTestDlg::OnPreviousStation() {
  const int page = theApp().m_page;
  if (page == kPageCD || page == kPageFiles) OnSeekLeftEx(-1);
  if (page != kPageWeb) return;
  const int row = StepRow(m_webGrid, -1);
  if (row < 0) return;
  m_webGrid.SetCurSel(row);
  OnSelchangeWebList();
  OnCdListenToSelection(0);
}

void CControlTestDlg::OnEject() {
  auto& app = theApp();
  if (app.m_recording &&
      app.Dialogs().ShowMessageBox("Halvio\u2122", "You are currently recording CD tracks. Are you sure you want to eject the disc?",
                                   MB_YESNO, this) != IDYES)
    return;
  if (m_cdState != 0) {
    SetLabelText(IDC_DISPLAY_ALBUM, "No disc in drive");
    OnRemoveCD();
    if (app.m_page == kPageCD) ShowControl(IDC_POSITION_SLIDER, FALSE);
  }
  // Waiting messages run here and may change m_recording, so the flag is read again below instead
  // of relying on the question above.
  PumpMessages();
  if (app.m_recording) {
    app.m_recording = 0;
    SetRecordButtonText(0);
    if (CAudioInterface* audio = app.m_cdPlayer.Audio()) audio->RipStop();
    SetLabelText(IDC_RECORD_STATUS_TEXT, "");
    ShowRecordingStatus();
  }
  app.m_cdPlayer.PlayStop();
  app.m_playState = 0;
  app.m_cdPlayer.LoadEjectCD();
}

void CControlTestDlg::OnExportPlaylist() {
  if (!m_playlistTree.GetSafeHwnd()) return;
  HTREEITEM item = m_playlistTree.GetSelectedItem();
  if (!item) return;
  const std::uintptr_t data = m_playlistTree.GetItemData(item);
  // Only a playlist itself carries the playlist tag; its entries do not.
  if (data < 0x10000000u || data > 0x1FFFFFFFu) return;
  // The tag is masked off to leave the table id: 0x1000002A becomes 42.
  const CPlaylistRecord* playlist = theApp().m_musicTables.m_playlistTable.Find(static_cast<std::uint32_t>(data & 0x0FFFFFFF));
  if (!playlist) return;
  CExportPlaylist dlg(*playlist, this);
  dlg.DoModal();
}

void CControlTestDlg::OnNextList() {
  for (CGridControl* g : std::initializer_list<CGridControl*>{&m_cdTrackGrid, &m_stationGrid, &m_finderGrid, &m_webGrid})
    if (g->editBox || g->editCombo) g->EndEdit(TRUE);
  CWnd* list = nullptr;
  switch (theApp().m_page) {
    case kPageCD: list = m_dataCDMode ? static_cast<CWnd*>(&m_dataCDTree) : &m_cdTrackGrid; break;
    case kPageAM:
    case kPageFM: list = &m_stationGrid; break;
    case kPageFiles:
      list = m_playlistTree.GetSafeHwnd() && m_playlistTree.IsWindowVisible() ? static_cast<CWnd*>(&m_playlistTree) : &m_finderGrid;
      break;
    case kPageWeb: list = &m_webGrid; break;
    case 5: list = &m_dataCDTree; break;
    default: return;
  }
  if (!list->GetSafeHwnd()) return;
  // The first press brings the focus to the page's list; a press while the list has it moves on to
  // the next tab stop.
  if (CWnd::GetFocus() == list) {
    if (CWnd* next = GetNextDlgTabItem(list)) next->SetFocus();
  } else {
    list->SetFocus();
  }
}
