// Play Selection on the CD and music-file pages, the CD track list's clicks and record marks.
#include "Diag.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "IPCRecord.h"
#include "HalvioIds.h"

using namespace playui;

// Turns a request to play what is selected into a started track or station, and keeps the CD track
// list's record marks. Play Selection and the station lists' double clicks meet in
// OnCdListenToSelection, which branches by page; a double click on a CD track starts that track by
// itself. For an audio CD, m_cdPlayOrder holds track rows, m_cdTrack is a position in that order
// and m_playingCDTrack is the row itself, so the order is built before the position is used.
// Selecting rows while stopped only prepares these three.
void CControlTestDlg::OnPlaySelection() { OnCdListenToSelection(FALSE); }

void CControlTestDlg::OnCdListenToSelection(BOOL fromTreeClick) {
  auto& app = theApp();
  CommentPrintf("OnCdListenToSelection pressed.\n");
  if (app.m_page == kPageCD && m_dataCDMode) {
    CommentPrintf("OnCdListenToSelection: Data CD\n");
    OnDblclkDatacdTree();
    return;
  }
  if (app.m_page == kPageCD) {
    // Without a selection the present order stays; the order is replaced, and its front() read,
    // only past this test.
    if (SelectedTrackRows(*this).empty()) return;
    m_cdOrderShuffled = FALSE;
    BuildSelectedCDPlayOrder();
    m_cdTrack = 0;
    const int trk = m_cdPlayOrder.front();
    CommentPrintf("OnPlayPause(): starting play at track %d [trk=%d]\n", 0, trk);
    CTrackRecord* t = TrackOfRow(*this, trk);
    if (!t) return;
    t->lastPlayed = Now();
    app.m_musicTables.m_trackTable.MarkChanged();
    SetLabelText(IDC_ELAPSED_TIME, "0:00");
    MarkPlayingRow(*this, trk);
    m_playingCDTrack = trk;
    m_playPosition = 0;
    SetTrackListCurrent(*this, trk);
    UpdatePlayStatus();
    SetPositionBar(*this, RowSeconds(*this, trk), 0, true);
    theApp().m_cdPlayer.PlayTrack(PlayerPosition(*this, trk), 0, 0.0, 0);
    SetPlayButtonLook(TRUE);
    app.m_playState = play::kPlaying;
    return;
  }
  if (app.m_page == kPageFiles) {
    PlayFinderSelection(fromTreeClick);
    return;
  }
  // The AM, FM and web pages choose their stations elsewhere.
  PlayStationSelection();
}

void CControlTestDlg::OnDblclkTrackList() {
  auto& app = theApp();
  // During an analog CD recording a double click just beeps and leaves the play order alone.
  if (app.m_recording && m_analogCD) {
    MessageBeep(0);
    return;
  }
  CCDTrackGrid* g = TrackGrid(*this);
  if (SelectedTrackRows(*this).empty() || !g) return;
  const ObjRow* current = g->Row(g->currentRow);
  if (!current) return;
  const int a = current->record();
  m_cdTrack = a;
  CommentPrintf("OnDblclkTrackList(): starting play at track %d\n", a);
  m_cdOrderShuffled = FALSE;
  m_cdPlayOrder.clear();
  BuildCDPlayOrder(a, FALSE);
  // The clicked row also serves as the position in the order: row 4 leaves m_cdTrack at 4, but in
  // a shuffled mode the position is 0. The track started below is row a in both cases.
  if (play::IsShuffledMode(app.m_cdPlayMode)) m_cdTrack = 0;
  if (CTrackRecord* t = TrackOfRow(*this, a)) {
    t->lastPlayed = Now();
    app.m_musicTables.m_trackTable.MarkChanged();
  }
  SetPositionBar(*this, RowSeconds(*this, a), 0, true);
  theApp().m_cdPlayer.PlayTrack(PlayerPosition(*this, a), 0, 0.0, 0);
  m_playingCDTrack = a;
  MarkPlayingRow(*this, a);
  SetPlayButtonLook(TRUE);
  app.m_playState = play::kPlaying;
  SetLabelText(IDC_ELAPSED_TIME, "0:00");
}

void CControlTestDlg::OnSelchangeTrackList() {
  auto& app = theApp();
  ShowRecordingStatus();
  EnableControl(IDC_RECORD_CD, RecordAllowed(*this));
  EnableCDTransport();
  const std::vector<int> selected = SelectedTrackRows(*this);
  EnableControl(IDC_PLAY_SELECTION, !selected.empty() && !AnalogRecording(*this));
  // The controls above follow the selection in any state, but the order is prepared only when
  // stopped, so a click cannot replace the order being played. StopPlay sets kStopped before it
  // calls this method and therefore gets past this test.
  if (m_analogCD || app.m_page != kPageCD || app.m_playState != play::kStopped || selected.empty()) return;
  m_cdOrderShuffled = FALSE;
  BuildSelectedCDPlayOrder();
  // One selected row means the disc's order from BuildCDPlayOrder, begun at that row; several rows
  // are an order of their own, begun at position 0.
  if (selected.size() == 1) {
    m_cdTrack = selected.front();
    m_cdOrderShuffled = FALSE;
    m_cdPlayOrder.clear();
    BuildCDPlayOrder(selected.front(), FALSE);
    if (play::IsShuffledMode(app.m_cdPlayMode)) m_cdTrack = 0;
  } else {
    m_cdTrack = 0;
  }
  if (m_cdTrack >= 0 && m_cdTrack < static_cast<int>(m_cdPlayOrder.size()))
    m_playingCDTrack = m_cdPlayOrder[static_cast<std::size_t>(m_cdTrack)];
  UpdatePlayStatus();
  UpdateTrackInfoDisplay(1, 0, 0);
}

void CControlTestDlg::OnCdCheckAll() {
  auto& app = theApp();
  CommentPrintf("OnCdCheckAll pressed.\n");
  if (app.m_page != kPageCD) {
    AddStationOfPage();
    return;
  }
  CCDTrackGrid* g = TrackGrid(*this);
  // The button is a switch: a non-zero m_recordStatus means marks were set, so this press takes
  // them away.
  if (m_recordStatus) {
    m_recordStatus = 0;
    if (g) g->UncheckAll();
    else
      for (int i = 0; i < TrackRows(*this); ++i)
        if (TrackRow(*this, i)->check == 1) TrackRow(*this, i)->check = 0;
  } else {
    int marked = 0;
    if (g) {
      marked = g->CheckAll();
    } else {
      // A check of 2 is neither changed nor counted: checks of 0, 2 and 1 become 1, 2 and 1, and
      // marked is 2.
      for (int i = 0; i < TrackRows(*this); ++i)
        if (TrackRow(*this, i)->check != 2) {
          TrackRow(*this, i)->check = 1;
          ++marked;
        }
    }
    // When no row could be marked, m_recordStatus stays 0 and the next press tries to mark again.
    if (marked) m_recordStatus = 1;
    else m_trackInfoState = 1;
  }
  ShowRecordingStatus();
  EnableControl(IDC_RECORD_CD, RecordAllowed(*this));
  if (!m_dataCDMode) EnableControl(IDC_PLAY_SELECTION, !SelectedTrackRows(*this).empty() && !AnalogRecording(*this));
}

// A double click in a station list plays the clicked station as Play Selection does; the AM/FM
// stations only with the radio there to tune.
void CControlTestDlg::OnDblclkStationList() {
  if (theApp().m_connected) OnCdListenToSelection(FALSE);
}

void CControlTestDlg::OnDblclkWebList() { OnCdListenToSelection(FALSE); }

void CControlTestDlg::PlayStationSelection() {
  auto& app = theApp();
  if (app.m_page == kPageAM || app.m_page == kPageFM) {
    auto* list = StationList();
    if (!list || list->GetSelectedCount() == 0) return;
    SelectPreset(0, 1, 0);
    if (auto* s = dynamic_cast<CStationRecord*>(list->RowRecord(list->currentRow)))
      app.PostRadioMessage(IPCRecord::Build(VM_SetTunerFreqType, {{"frequency", s->frequency}}));
  } else if (app.m_page == kPageWeb) {
    SelectPreset(0, 1, 0);
    m_webPreset = 0;
    app.WriteProfileInt("Settings", "WebPreset", 0);
    auto* list = (m_webGrid.GetSafeHwnd() ? &m_webGrid : nullptr);
    auto* s = list ? dynamic_cast<CWebStationRecord*>(list->RowRecord(list->currentRow)) : nullptr;
    // A current row without a web station gives -1, which SelectWebStation takes as no choice.
    SelectWebStation(s ? static_cast<int>(s->id) : -1);
  }
}

