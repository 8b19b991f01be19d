// The enabled states of the transport and list buttons, the search filter of the list pages and
// the recording-status line with the multipurpose button.
#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "HalvioIds.h"

using namespace playui;

namespace {

// The multipurpose button's caption, tooltip and help topic.
struct ButtonFace {
  const char* caption;
  const char* tooltip;
  int help;
};

// A page may lack the button, in which case nothing happens. The caption is written only when it
// differs; the tooltip and help topic are set each time, since two faces can share a caption, as
// the radio and web pages do with "Add Station".
void SetFace(CControlTestDlg& d, UINT id, const ButtonFace& f) {
  CVlkButton* b = d.Button(id);
  if (!b) return;
  if (b->GetWindowText() != f.caption) b->SetWindowText(f.caption);
  b->m_tooltip = f.tooltip;
  b->m_helpId = f.help;
}

// FillCDTrackList gives a fresh row status 1 or 0x2000, neither of them 0, so a newly filled list
// with rows already answers true.
bool AnyRecordingStatus(CControlTestDlg& d) {
  for (int i = 0; i < TrackRows(d); ++i)
    if (TrackRow(d, i)->status != 0) return true;
  return false;
}

}  // namespace

void CControlTestDlg::EnableCDTransport() {
  auto& app = theApp();
  // A data CD's buttons follow its own order (EnableDataCDTransport); its m_cdState of -1
  // would read as no disc here.
  if (app.m_page != kPageCD || m_dataCDMode) return;
  // Both the state and a built play order are needed. Previous is also off when the player is
  // stopped on a disc with a single track, while Next stays on.
  const bool disc = m_cdState == 1 && !m_cdPlayOrder.empty();
  EnableControl(IDC_PREVIOUS, disc && (app.m_playState != play::kStopped || m_cdPlayOrder.size() > 1));
  EnableControl(IDC_NEXT, disc);
  // Seeking would disturb a recording taken from the drive's analog output, so both seek buttons
  // are off during one.
  const bool seek = disc && !AnalogRecording(*this);
  EnableControl(IDC_REWIND, seek);
  EnableControl(IDC_FAST_FORWARD, seek);
}

// Any state but 0 counts as a loaded disc here, since a data CD has -1. Unlike the audio and file
// versions this one does not check the page, so the caller has to.
void CControlTestDlg::EnableDataCDTransport() {
  EnableControl(IDC_NEXT, m_cdState != 0 && !m_dataCDPlayOrder.empty());
  EnableControl(IDC_PLAY_PAUSE, !AnalogRecording(*this));
}

void CControlTestDlg::EnableFileTransport() {
  auto& app = theApp();
  if (app.m_page != kPageFiles) return;
  const int count = app.GetPlayQueueCount(1);
  const int index = app.GetPlayQueueIndex(1);
  const bool any = count > 0;
  // Previous needs somewhere to go: a running player, an earlier file, a place more than 2 seconds
  // into the first file, or a mode that wraps. Stopped at index 0 and 1.5 seconds without wrapping
  // it is off; at 2.5 seconds it is on. An empty queue turns it off in any case.
  const bool back = app.m_playState != play::kStopped || index > 0 || (index == 0 && m_playPosition > 2.0) ||
                    play::IsWrappingMode(app.m_filePlayMode);
  EnableControl(IDC_PREVIOUS, any && back);
  for (UINT id : {IDC_NEXT, IDC_REWIND, IDC_FAST_FORWARD, IDC_PLAY_PAUSE}) EnableControl(id, any);
}

// Stores the text for the page, hands it to the page's grid and then sets the buttons that depend
// on the selection. Null counts as empty text. The CD page has no filter, so there the call just
// refreshes the buttons.
void CControlTestDlg::SetSearchText(const char* text) {
  auto& app = theApp();
  const std::string t = text ? text : "";
  const int preset = GetPagePreset();
  switch (app.m_page) {
    case kPageCD:
      EnableControl(IDC_PLAY_SELECTION, !AnalogRecording(*this) &&
                              (m_dataCDMode ? m_dataCDTree.GetSafeHwnd() && m_dataCDTree.GetSelectedItem()
                                            : !SelectedTrackRows(*this).empty()));
      EnableCDTransport();
      return;
    case kPageAM:
    case kPageFM: {
      (app.m_page == kPageAM ? m_finderAMString : m_finderFMString) = t;
      // The text is kept even when the grid has no window yet.
      if (m_stationGrid.GetSafeHwnd()) m_stationGrid.SetSearchText(t.c_str());
      EnableControl(IDC_SHOW_ALL, !t.empty());
      // The selection is counted after the filter is set, so the buttons match the list as it now
      // stands. Storing a preset also needs a preset number above 0.
      const bool selected = StationSelectionCount() > 0;
      EnableControl(IDC_PLAY_SELECTION, selected);
      EnableControl(IDC_SET_PRESET, preset > 0 && selected);
      return;
    }
    case kPageFiles: {
      m_finderFileString = t;
      if (m_finderGrid.GetSafeHwnd()) m_finderGrid.SetSearchText(t.c_str());
      SetShowingText(nullptr, nullptr);
      UpdateFinderDeleteButton();
      // View 6 turns Set Preset off and leaves Play Selection as it was; view 5 takes its
      // selection from the playlist tree instead of the grid.
      if (m_finderView == 6) {
        EnableControl(IDC_SET_PRESET, FALSE);
      } else if (m_finderView == 5) {
        CTreeCtrl* tree = PlaylistTree();
        const bool sel = tree && tree->GetSelectedItem();
        EnableControl(IDC_SET_PRESET, preset > 0 && sel);
        EnableControl(IDC_PLAY_SELECTION, sel);
      } else {
        const int selected = m_finderGrid.GetSafeHwnd() ? m_finderGrid.GetSelectedCount() : 0;
        // A preset holds one row, while playing takes several: with three rows selected Set Preset
        // is off and Play Selection on.
        EnableControl(IDC_SET_PRESET, preset > 0 && selected == 1);
        EnableControl(IDC_PLAY_SELECTION, selected > 0);
      }
      EnableFileTransport();
      return;
    }
    case kPageWeb: {
      m_finderWebString = t;
      const bool grid = m_webGrid.GetSafeHwnd() != nullptr;
      if (grid) m_webGrid.SetSearchText(t.c_str());
      EnableControl(IDC_SHOW_ALL, !t.empty());
      const bool rows = grid && m_webGrid.RowCount() > 0;
      EnableControl(IDC_TUNE_DOWN, rows);
      EnableControl(IDC_TUNE_UP, rows);
      const bool selected = grid && m_webGrid.GetSelectedCount() > 0;
      EnableControl(IDC_PLAY_SELECTION, selected);
      EnableControl(IDC_DELETE_STATION, selected);
      EnableControl(IDC_SET_PRESET, preset > 0 && selected);
      return;
    }
    default:
      return;
  }
}

void CControlTestDlg::ShowRecordingStatus() {
  auto& app = theApp();
  // The value 5 is used just inside this function to tell a data CD from an audio CD. Because of
  // it the test for kPageCD at the end leaves a data CD's buttons alone.
  const int page = app.m_page == kPageCD && m_dataCDMode ? 5 : app.m_page;
  // The button's face follows the page; on the CD page it offers to undo the marks there are.
  switch (page) {
    case kPageCD:
      // One checked track is enough for the button to offer unchecking; with none checked it
      // offers to check them.
      m_recordStatus = CheckedTracks(*this) > 0;
      SetFace(*this, IDC_UNCHECK_ALL, m_recordStatus ? ButtonFace{"Uncheck All", "Uncheck all boxes", IDH_UNCHECK_ALL}
                                          : ButtonFace{"Check All", "Check all boxes", IDH_CHECK_ALL});
      break;
    case kPageAM:
    case kPageFM: SetFace(*this, IDC_UNCHECK_ALL, {"Add Station", "Add a new station to the table", IDH_RADIO_ADD_STATION}); break;
    case kPageFiles: SetFace(*this, IDC_UNCHECK_ALL, {"", "", -1}); break;
    case kPageWeb:
      if (CVlkButton* edit = Button(IDC_EDIT_STATION)) {
        edit->m_tooltip = "Edit selected station";
        edit->m_helpId = 1108;
      }
      SetFace(*this, IDC_UNCHECK_ALL, {"Add Station", "Add a new station to the table", IDH_WEB_ADD_STATION});
      break;
    case 5: SetFace(*this, IDC_UNCHECK_ALL, {"Clear Selection", "Clears the selected title in the CD list.", -1}); break;
    default: break;
  }
  // While a recording runs the line shows its progress instead.
  if (!app.m_recording) SetLabelText(IDC_RECORD_STATUS_TEXT, AnyRecordingStatus(*this) ? "Recording Status" : "");
  if (CCDTrackGrid* g = TrackGrid(*this)) g->Invalidate(FALSE);
  if (page == kPageCD) {
    EnableControl(IDC_UNCHECK_ALL, TrackRows(*this) > 0);
    EnableControl(IDC_RECORD_CD, RecordAllowed(*this));
  }
}
