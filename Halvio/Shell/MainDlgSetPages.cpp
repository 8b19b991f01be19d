// The pages of the main window and the commands that switch between them.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <vector>

#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Stations/StationData.h"
#include "Halvio/Stations/WebTableFile.h"
#include "platform/ui/Busy.h"
#include "platform/os/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/Shell/SourceRequests.h"
#include "platform/ui/CommonDialogs.h"
#include "HalvioIds.h"

using namespace shell;

// Moves the main window between the CD, AM, FM, music-file, web and AUX pages. A page setter opens
// with BeginPageSwitch, which saves and stops the old page, sets app.m_page and derives the
// controls from it; the setter then fills in its own page and closes with EndPageSwitch.
// m_pageSwitching is held in between, so a switch asked for by a message served meanwhile is
// refused. FALSE from here means the setter must do nothing. Most OnMode commands call a setter
// and then tell the radio, whereas the AM and FM ones just ask the radio for the source.
BOOL CControlTestDlg::BeginPageSwitch(int page) {
  auto& app = theApp();
  if (m_pageSwitching || app.m_page == page) return FALSE;
  // An analog CD recording in progress bars the web and music-file pages, with a beep; the other
  // pages are not barred here.
  if ((page == kPageWeb || page == kPageFiles) && app.m_page == kPageCD && app.m_recording && m_analogCD) {
    MessageBeep(0);
    return FALSE;
  }
  m_pageSwitching = TRUE;
  // Has to come before the stop and the assignments below, since it reads app.m_page,
  // app.m_playState and m_playingPath, which are changed further down.
  SavePriorState();
  StopPlay(0, 1);
  // The stream stops on every page switch but the one to the web page, which keeps the
  // player's hook empty instead; a station left behind is forgotten.
  if (page == kPageWeb) {
    app.m_cdPlayer.EmptyHook();
  } else {
    StopStreamPlayer();
    if (app.m_page == kPageWeb) {
      m_playingWebStation = m_chosenWebStation = -1;
      m_webStationSet = 0;
    }
  }
  app.m_playState = 0;
  ShowControl(IDC_POSITION_SLIDER, FALSE);
  // Still judged by the old page, so it stands before app.m_page is changed.
  if (app.m_page == kPageFiles) WritePendingTags();
  // SourceAfterSetup falls back on this value when the radio is not connected.
  app.WriteProfileInt("General", "LastUsedSource", SourceOfPage(page));
  m_contextMenuId = ContextMenuOfPage(page);
  if (page != kPageFiles && page != kPageAux) m_webStatus = 0;
  if (page != kPageAux) {
    m_infoLink.SetWindowText(page == kPageCD || page == kPageFiles ? "more track info" : "more station info");
    m_infoLink.EnableWindow(FALSE);
  }
  if (page == kPageCD || page == kPageFiles || page == kPageWeb)
    app.PostRadioMessage(IPCRecord::Build(VM_SetPresetLightType, {{"lights", 0}}));
  SetStationLogo(nullptr);
  // From here on the new page counts: the calls below take it from app.m_page rather than from a
  // parameter, so they cannot be moved above this line.
  app.m_page = page;
  if (page != kPageFiles) {
    m_playPath.clear();
    m_playingPath.clear();
  }
  ApplyPageControls();
  SetPageButtonsLit();
  SetTransportForPage();
  for (UINT id : {IDC_DISPLAY_ALBUM, IDC_DISPLAY_LEGEND, IDC_RECORD_STATUS, IDC_RECORD_STATUS_TEXT}) SetLabelText(id, "");
  // Mute does not carry over to the new page: if its button is lit, the mute command is run once
  // more.
  if (IsLit(Button(IDC_MUTE))) OnMenuMute();
  // The collapsed height depends on the page, the expanded one does not.
  if (!m_expanded) ResizeForPage();
  EnablePageControls();
  return TRUE;
}

// Has to follow a successful BeginPageSwitch; while m_pageSwitching stays TRUE, further switches
// and the OnMode commands are turned away.
void CControlTestDlg::EndPageSwitch() { m_pageSwitching = FALSE; }

void CControlTestDlg::ApplyPageControls() {
  PageView view;
  view.page = theApp().m_page;
  view.dataCD = m_dataCDMode != 0;
  view.playlistsView = m_finderView == 5;
  // The lists are hidden first, so that a switch never shows two of them.
  for (UINT id : {IDC_STATION_LIST, IDC_WEB_LIST, IDC_FINDER_LIST, IDC_SEARCH}) ShowControl(id, FALSE);
  for (UINT id : PageControlIds()) {
    // Show has a third answer, Leave, for controls whose visibility the page does not decide; they
    // keep the state they had, apart from the four hidden above.
    const Show s = PageShows(view, id);
    if (s != Show::Leave) ShowControl(id, s == Show::Yes);
  }
}

// AUX has no button in the table, so on that page all five go dark.
void CControlTestDlg::SetPageButtonsLit() {
  const int page = theApp().m_page;
  const std::pair<UINT, int> buttons[] = {{IDC_SOURCE_CD, kPageCD}, {IDC_SOURCE_AM, kPageAM}, {IDC_SOURCE_FM, kPageFM}, {IDC_SOURCE_MUSIC_FILES, kPageFiles}, {IDC_SOURCE_WEB_RADIO, kPageWeb}};
  for (auto [id, p] : buttons)
    SetLit(Button(id), p == page);
}

// Clears the codes of the transport buttons, then gives the page its own. The send code goes to
// m_downKey and the mirror code to m_pressedCode, with the release 32 higher in both cases; 0
// means no code. So Play with 22 and 22 gets 22 and 54 in both pairs, while Previous with 0 and 14
// gets no key pair but 14 and 46 as its pressed and released codes.
void CControlTestDlg::SetTransportForPage() {
  const int page = theApp().m_page;
  auto codes = [&](UINT id, int send, int mirror, BOOL autoRepeat, BOOL remote) {
    CVlkButton* b = Button(id);
    if (!b) return;
    b->m_downKey = send;
    b->m_upKey = send ? send + 32 : 0;
    b->m_pressedCode = mirror;
    b->m_releasedCode = mirror ? mirror + 32 : 0;
    b->m_enableAuto = autoRepeat;
    b->m_remoteMode = remote;
  };
  // Wiped first, so that a button not named for the new page does not keep the former page's
  // codes.
  for (UINT id : {IDC_PREVIOUS, IDC_NEXT, IDC_REWIND, IDC_FAST_FORWARD, IDC_TUNE_DOWN, IDC_TUNE_UP, IDC_SEEK_DOWN, IDC_SEEK_UP, IDC_PLAY_PAUSE, IDC_STOP, IDC_WEB_PLAY, IDC_WEB_STOP}) codes(id, 0, 0, 0, 0);
  if (page == kPageCD || page == kPageFiles) {
    codes(IDC_PREVIOUS, 0, 14, 1, 1);
    codes(IDC_NEXT, 0, 13, 1, 1);
    for (UINT id : {IDC_REWIND, IDC_FAST_FORWARD, IDC_TUNE_DOWN, IDC_TUNE_UP}) codes(id, 0, 0, 1, 0);
    codes(IDC_PLAY_PAUSE, 22, 22, 0, 0);
    codes(IDC_STOP, 23, 23, 0, 0);
    if (auto* b = Button(IDC_PLAY_MODE)) {
      if (page == kPageCD) b->SetBitmaps(355, 351, 356, 354, 352, 353);
      else b->SetBitmaps(361, 357, 362, 360, 358, 359);
      b->SizeToContent();
    }
    if (auto* b = Button(IDC_FAST_FORWARD)) {
      if (page == kPageCD) b->SetBitmaps(415, 413, 416, 414, 0, 0);
      else b->SetBitmaps(411, 409, 412, 410, 0, 0);
      b->SizeToContent();
    }
  } else if (page == kPageAM || page == kPageFM) {
    // On the radio pages the tune buttons have send codes, 14 down and 13 up; on the web page
    // below the send code is 0 and the same two serve as mirror codes.
    codes(IDC_TUNE_DOWN, 14, 14, 0, 0);
    codes(IDC_TUNE_UP, 13, 13, 0, 0);
    if (auto* b = Button(IDC_TUNE_DOWN)) b->SetBitmaps(449, 447, 450, 448, 0, 0);
    if (auto* b = Button(IDC_TUNE_UP)) b->SetBitmaps(461, 459, 462, 460, 0, 0);
  } else if (page == kPageWeb) {
    codes(IDC_TUNE_DOWN, 0, 14, 1, 0);
    codes(IDC_TUNE_UP, 0, 13, 1, 0);
    codes(IDC_WEB_PLAY, 22, 22, 0, 0);
    codes(IDC_WEB_STOP, 23, 23, 0, 0);
    if (auto* b = Button(IDC_TUNE_DOWN)) b->SetBitmaps(453, 451, 454, 452, 0, 0);
    if (auto* b = Button(IDC_TUNE_UP)) b->SetBitmaps(465, 463, 466, 464, 0, 0);
  }
  // The bitmaps may have changed with the page, so both buttons are sized and drawn again.
  for (UINT id : {IDC_TUNE_DOWN, IDC_TUNE_UP})
    if (auto* b = Button(id)) {
      b->SizeToContent();
      b->Invalidate();
    }
}

// Sets the window's heights for the page and fits it to its background. Expanded, 461 and 185 are
// used as they are; collapsed, the client offset is taken off 461 and off the page's own collapsed
// height, so an offset of 20 gives 441. A negative offset counts as 0.
void CControlTestDlg::ResizeForPage() {
  if (!GetSafeHwnd()) return;
  CRect offsetRect;
  const int offset = std::max(0, GetClientOffset(&offsetRect, FALSE));
  if (m_expanded) {
    m_height = 461;
    m_altHeight = 185;
    SizeToBackground(0, 0, TRUE);
    SetWindowPos(nullptr, 0, 0, m_expandedSize.cx, m_expandedSize.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    m_height = 461 - offset;
    m_altHeight = CollapsedHeightOfPage(theApp().m_page) - offset;
    m_width = m_altWidth = 0;
    SizeWidthToBackground(0, 0, FALSE);
  }
}

void CControlTestDlg::SetPageTooltips() {
  const int page = theApp().m_page;
  // By page index: CD, AM, FM, music files, web, data CD; -1 is no help topic.
  const int index = page == kPageCD && m_dataCDMode ? 5 : page;
  // An index outside the six columns would read past the tables, so such a page keeps the tooltips
  // and help ids it had.
  if (index < 0 || index > 5) return;
  struct Help {
    UINT id;
    int topic[6];
  };
  // Six columns in the index order above; a data disc uses the last, so the play button gets
  // IDH_DATA_CD_PLAY_PAUSE there and IDH_CD_PLAY_PAUSE with an audio disc.
  static const Help kHelp[] = {
      {IDC_DELETE_STATION, {-1, IDH_RADIO_DELETE_STATION, IDH_RADIO_DELETE_STATION, -1, IDH_WEB_DELETE_STATION, -1}},      {IDC_SHOW_ALL, {-1, IDH_RADIO_SHOW_ALL, IDH_RADIO_SHOW_ALL, IDH_FILE_SHOW_ALL, IDH_WEB_SHOW_ALL, -1}},
      {IDC_SET_PRESET, {-1, IDH_RADIO_SET_PRESET, IDH_RADIO_SET_PRESET, IDH_FILE_SET_PRESET, IDH_WEB_SET_PRESET, -1}},    {IDC_PLAY_SELECTION, {IDH_CD_PLAY_SELECTION, IDH_RADIO_PLAY_SELECTION, IDH_RADIO_PLAY_SELECTION, IDH_FILE_PLAY_SELECTION, IDH_WEB_PLAY_SELECTION, IDH_DATA_CD_PLAY_SELECTION}},
      {IDC_PLAY_PAUSE, {IDH_CD_PLAY_PAUSE, -1, -1, IDH_FILE_PLAY_PAUSE, -1, IDH_DATA_CD_PLAY_PAUSE}},      {IDC_PREVIOUS, {IDH_PREVIOUS, -1, -1, IDH_FILE_PREVIOUS, IDH_WEB_PREVIOUS, IDH_PREVIOUS}},
      {IDC_NEXT, {IDH_NEXT, -1, -1, IDH_FILE_NEXT, IDH_WEB_NEXT, IDH_NEXT}},    {IDC_TUNE_DOWN, {-1, IDH_TUNE_DOWN, IDH_TUNE_DOWN, -1, IDH_WEB_TUNE_DOWN, -1}},
      {IDC_TUNE_UP, {-1, IDH_TUNE_UP, IDH_TUNE_UP, -1, IDH_WEB_TUNE_UP, -1}},      {IDC_PRESET1, {-1, IDH_RADIO_PRESETS, IDH_RADIO_PRESETS, IDH_FILE_PRESETS, IDH_WEB_PRESETS, -1}},
      {IDC_PRESET2, {-1, IDH_RADIO_PRESETS, IDH_RADIO_PRESETS, IDH_FILE_PRESETS, IDH_WEB_PRESETS, -1}},    {IDC_PRESET3, {-1, IDH_RADIO_PRESETS, IDH_RADIO_PRESETS, IDH_FILE_PRESETS, IDH_WEB_PRESETS, -1}},
      {IDC_PRESET4, {-1, IDH_RADIO_PRESETS, IDH_RADIO_PRESETS, IDH_FILE_PRESETS, IDH_WEB_PRESETS, -1}},    {IDC_PRESET5, {-1, IDH_RADIO_PRESETS, IDH_RADIO_PRESETS, IDH_FILE_PRESETS, IDH_WEB_PRESETS, -1}},
      {IDC_PRESET6, {-1, IDH_RADIO_PRESETS, IDH_RADIO_PRESETS, IDH_FILE_PRESETS, IDH_WEB_PRESETS, -1}},
  };
  for (const Help& h : kHelp)
    if (CVlkButton* b = Button(h.id)) b->m_helpId = h.topic[index];
  static const int kSearchHelp[] = {-1, IDH_RADIO_SEARCH, IDH_RADIO_SEARCH, IDH_FILE_SEARCH, IDH_WEB_SEARCH, -1};
  static const int kSliderHelp[] = {IDH_CD_POSITION, -1, -1, IDH_FILE_POSITION, IDH_WEB_POSITION, -1};
  m_searchBox.m_helpId = kSearchHelp[index];
  m_positionSlider.m_helpId = kSliderHelp[index];
  // The radio pages' seek tips name the direction only.
  constexpr const char* kInfo = "Information window";
  constexpr const char* kSeekUp = "Seek next station";
  constexpr const char* kSeekDown = "Seek previous station";
  struct Tip {
    UINT id;
    const char* text[6];
  };
  static const Tip kTips[] = {
      {IDC_DISPLAY_PANEL, {kInfo, kInfo, kInfo, kInfo, kInfo, kInfo}},
      {IDC_SET_PRESET, {"Assign station to preset", "Assign station to preset", "Assign station to preset", "Assign item to preset",
              "Assign station to preset", "Assign station to preset"}},
      {IDC_NEXT, {"Next track", kSeekUp, kSeekUp, "Next track", kSeekUp, "Skip forward"}},
      {IDC_PREVIOUS, {"Previous track", kSeekDown, kSeekDown, "Previous track", kSeekDown, "Skip backward"}},
      {IDC_PLAY_SELECTION, {"Play selected track(s)", "Tune to selected station", "Tune to selected station", "Play selected item",
              "Tune to selected station", "Play selected track(s)"}},
  };
  for (const Tip& t : kTips)
    if (CVlkButton* b = Button(t.id)) b->m_tooltip = t.text[index];
  // These follow the page alone (a data CD's are the CD page's).
  const bool web = page == kPageWeb, cd = page == kPageCD, files = page == kPageFiles;
  m_searchBox.m_tooltip = "Keyword search";
  auto tip = [&](UINT id, const char* text) {
    if (CVlkButton* b = Button(id)) b->m_tooltip = text;
  };
  tip(IDC_REWIND, cd || files ? "Skip backward" : web ? "Previous station" : "Tune down");
  tip(IDC_FAST_FORWARD, cd || files ? "Skip forward" : web ? "Next station" : "Tune up");
  tip(IDC_TUNE_DOWN, web ? "Previous station" : "Tune down");
  tip(IDC_TUNE_UP, web ? "Next station" : "Tune up");
  tip(IDC_WEB_PLAY, "Play station");
  tip(IDC_WEB_STOP, "Stop playback");
}

// Sets which controls can be used on the current page. After the tooltips and presets, the lower
// half's controls are switched as a block by m_expanded, and then the page's own rules narrow this
// by what is selected. The block must come first, or it would undo those rules.
void CControlTestDlg::EnablePageControls() {
  auto& app = theApp();
  SetPageTooltips();
  const int page = app.m_page;
  const BOOL connected = app.m_connected;
  EnableControl(IDC_SOURCE_AM, connected);
  EnableControl(IDC_SOURCE_FM, connected);
  // Radio presets need the link to the radio; web and file presets do not. CD and AUX fall through
  // with their preset buttons untouched.
  if (page == kPageAM || page == kPageFM)
    for (int n = 0; n < 6; ++n) EnableControl(IDC_PRESET1 + 2 * n, connected);
  else if (page == kPageWeb || page == kPageFiles)
    for (int n = 0; n < 6; ++n) EnableControl(IDC_PRESET1 + 2 * n, TRUE);
  // The lower half of the window works only while it is shown.
  static const std::vector<UINT> kCD{IDC_TRACK_LIST, IDC_TYPE_LABEL, IDC_COMPOSER_LABEL, IDC_ARTIST_LABEL, IDC_ALBUM_LABEL, IDC_RECORD_CD};
  static const std::vector<UINT> kRadio{IDC_SEARCH, IDC_STATION_LIST, IDC_SHOW_ALL, IDC_DELETE_STATION, IDC_SET_PRESET, IDC_TYPE_LABEL, IDC_UNCHECK_ALL, IDC_PLAY_SELECTION, IDC_SEARCH_LABEL, IDC_EDIT_STATION};
  static const std::vector<UINT> kFiles{IDC_VIEW_PLAYLISTS, IDC_VIEW_COMPOSERS, IDC_VIEW_ARTISTS, IDC_VIEW_ALBUMS, IDC_VIEW_TRACKS, IDC_VIEW_PLAYING_NOW, IDC_VIEW_TYPES, IDC_VIEWS_LABEL, IDC_EDIT_PLAYLISTS,
                                        IDC_WEB_LIST, IDC_PLAYLIST_TREE, IDC_TYPE_LABEL, IDC_SEARCH, IDC_SHOW_ALL, IDC_FINDER_LIST, IDC_SEARCH_LABEL, IDC_FINDER_LEGEND, IDC_DELETE_ITEM};
  static const std::vector<UINT> kWeb{IDC_WEB_LIST, IDC_SHOW_ALL, IDC_DELETE_STATION, IDC_TYPE_LABEL, IDC_SEARCH, IDC_SEARCH_LABEL, IDC_UNCHECK_ALL, IDC_EDIT_STATION};
  const std::vector<UINT>* list = page == kPageCD                      ? &kCD
                                  : page == kPageAM || page == kPageFM ? &kRadio
                                  : page == kPageFiles                 ? &kFiles
                                  : page == kPageWeb                   ? &kWeb
                                                                       : nullptr;
  // Null for a page without such controls, AUX for instance.
  if (list)
    for (UINT id : *list) EnableControl(id, m_expanded);
  if (m_expanded) {
    switch (page) {
      case kPageAM:
      case kPageFM: {
        ShowControl(IDC_TYPE_LABEL, FALSE);
        const bool selected = m_stationGrid.GetSafeHwnd() && m_stationGrid.GetSelectedCount() > 0;
        EnableControl(IDC_SET_PRESET, GetPagePreset() > 0 && selected);
        EnableControl(IDC_PLAY_SELECTION, selected);
        EnableControl(IDC_DELETE_STATION, selected);
        EnableControl(IDC_EDIT_STATION, selected && m_stationGrid.RowCount() > 0);
        break;
      }
      case kPageWeb:
        ShowControl(IDC_TYPE_LABEL, FALSE);
        EnableWebSelectionControls();
        break;
      case kPageFiles:
        ShowControl(IDC_TYPE_LABEL, FALSE);
        EnableFileSelectionControls();
        break;
      case kPageCD:
        EnableCDSelectionControls();
        break;
      default:
        break;
    }
    return;
  }
  // Collapsed: the lists are out of use, so the buttons that act on a selection in them are
  // disabled.
  switch (page) {
    case kPageAM:
    case kPageFM:
      for (UINT id : {IDC_SET_PRESET, IDC_PLAY_SELECTION, IDC_DELETE_STATION}) EnableControl(id, FALSE);
      break;
    case kPageFiles:
      for (UINT id : {IDC_SET_PRESET, IDC_PLAY_SELECTION, IDC_DELETE_ITEM}) EnableControl(id, FALSE);
      if (m_finderView == 6) ShowControl(IDC_DELETE_ITEM, FALSE);
      break;
    case kPageWeb:
      for (UINT id : {IDC_PLAY_SELECTION, IDC_SET_PRESET}) EnableControl(id, FALSE);
      break;
    case kPageCD:
      for (UINT id : {IDC_PLAY_SELECTION, IDC_UNCHECK_ALL, IDC_ALBUM_EDIT, IDC_ARTIST_EDIT, IDC_TYPE_EDIT, IDC_COMPOSER_EDIT}) EnableControl(id, FALSE);
      EnableControl(IDC_GET_TRACK_INFO, TRUE);
      break;
    default:
      break;
  }
}

// The music-file page's list buttons follow what is chosen in the view shown: the finder's rows,
// or the playlist tree's item in the Playlists view.
void CControlTestDlg::EnableFileSelectionControls() {
  CMusicFinderGrid* finder = FinderList();
  const int rows = finder && finder->GetSafeHwnd() ? finder->GetSelectedCount() : 0;
  CTreeCtrl* tree = PlaylistTree();
  const bool item = tree && tree->GetSafeHwnd() && tree->GetSelectedItem();
  const bool playlists = m_finderView == 5, playingNow = m_finderView == 6;
  // A preset must be picked and one thing chosen to put in it: a tree item in the Playlists view
  // (5), exactly one row in the others. The Playing Now view (6) offers nothing for a preset.
  EnableControl(IDC_SET_PRESET, !playingNow && GetPagePreset() > 0 && (playlists ? item : rows == 1));
  EnableFileTransport();
  if (playlists) {
    ShowControl(IDC_DELETE_ITEM, TRUE);
    UpdatePlaylistDeleteButton();
  } else if (playingNow) {
    ShowControl(IDC_DELETE_ITEM, FALSE);
  } else {
    ShowControl(IDC_DELETE_ITEM, TRUE);
    EnableControl(IDC_DELETE_ITEM, rows > 0);
  }
  if (playlists || playingNow)
    for (UINT id : {IDC_SEARCH_LABEL, IDC_SEARCH, IDC_SHOW_ALL}) ShowControl(id, FALSE);
  EnableControl(IDC_PLAY_SELECTION, playlists ? item : rows > 0);
  SetShowingText(nullptr, nullptr);
}

// The CD page's buttons and album fields follow the disc and what is chosen on it.
void CControlTestDlg::EnableCDSelectionControls() {
  // With a data disc the album fields play no part, and the file tree's selection decides about
  // Play Selection.
  if (m_dataCDMode) {
    ShowControl(IDC_TYPE_LABEL, FALSE);
    EnableControl(IDC_PLAY_SELECTION, m_dataCDTree.GetSafeHwnd() && m_dataCDTree.GetSelectedItem());
    EnableDataCDTransport();
    return;
  }
  SetLabelText(IDC_TYPE_LABEL, "Type:");
  ShowControl(IDC_TYPE_LABEL, TRUE);
  // An analog recording rules out Play Selection, whatever rows are chosen.
  EnableControl(IDC_PLAY_SELECTION, !playui::AnalogRecording(*this) && !playui::SelectedTrackRows(*this).empty());
  EnableCDTransport();
  SetLabelText(IDC_ARTIST_LABEL, "Artist:");
  SetLabelText(IDC_COMPOSER_LABEL, "Composer:");
  SetLabelText(IDC_ALBUM_LABEL, "Album:");
  EnableControl(IDC_UNCHECK_ALL, playui::CheckAllAllowed(*this));
  EnableControl(IDC_RECORD_CD, playui::RecordAllowed(*this));
  // The album fields need m_cdState 1 and a table of contents that is not empty, the key by which
  // FindAlbumByTOC finds an album.
  const bool album = m_cdState == 1 && !theApp().m_cdPlayer.GetCDDBTocString().empty();
  for (UINT id : {IDC_TYPE_EDIT, IDC_ARTIST_EDIT, IDC_COMPOSER_EDIT, IDC_ALBUM_EDIT}) EnableControl(id, album);
}

// Shows or hides the play buttons by show, and the CD's album group by show and infoGroup
// together; with a data disc the group stays hidden whatever is asked. Uncheck All follows the
// group when both are set. AM, FM and web call with SW_HIDE and 0 and still get that button shown
// and enabled.
void CControlTestDlg::ShowPageGroups(int show, BOOL infoGroup) {
  for (UINT id : {IDC_PLAY_PAUSE, IDC_STOP, IDC_PLAY_MODE}) ShowControl(id, show != SW_HIDE);
  BOOL g = infoGroup ? show != SW_HIDE : FALSE;
  if (m_dataCDMode) g = FALSE;
  for (UINT id : {IDC_TYPE_LABEL, IDC_COMPOSER_LABEL, IDC_ARTIST_LABEL, IDC_ALBUM_LABEL, IDC_TYPE_EDIT, IDC_COMPOSER_EDIT, IDC_ARTIST_EDIT, IDC_ALBUM_EDIT, IDC_RECORD_CD, IDC_GET_TRACK_INFO}) ShowControl(id, g);
  const int page = theApp().m_page;
  if (show != SW_HIDE && infoGroup) {
    ShowRecordingStatus();
    ShowControl(IDC_UNCHECK_ALL, g);
  } else if (page == kPageAM || page == kPageFM || page == kPageWeb) {
    ShowRecordingStatus();
    EnableControl(IDC_UNCHECK_ALL, TRUE);
    ShowControl(IDC_UNCHECK_ALL, TRUE);
  } else {
    ShowControl(IDC_UNCHECK_ALL, FALSE);
  }
}

// Brings up the CD page and then takes one of three ways: just show it (noRestore or
// m_cdHasAutorun set), resume through RestorePriorCDState, or take up the track asked for in
// m_startTrack.
void CControlTestDlg::SetCDPage(BOOL noRestore, int) {
  if (!BeginPageSwitch(kPageCD)) return;
  m_playingWebStation = -1;
  SetPlayButtonLook(FALSE);
  EnableControl(IDC_STOP, FALSE);
  EnableControl(IDC_REWIND, TRUE);
  EnableControl(IDC_FAST_FORWARD, TRUE);
  if (!m_dataCDMode) SetLabelText(IDC_TYPE_LABEL, "Type:");
  theApp().m_cdPlayMode = theApp().GetProfileInt("General", "CDPlayMode", 0);
  ShowPlayModeText();
  BuildCDPlayOrder(-1, 0);
  // m_cdTrack is a place in the play order, m_playingCDTrack the track found there; if the place
  // lies beyond the end, or the order is empty, it becomes 0.
  m_playingCDTrack = m_cdTrack < static_cast<int>(m_cdPlayOrder.size()) ? m_cdPlayOrder[m_cdTrack] : 0;
  if (!noRestore && !m_cdHasAutorun) {
    UpdateTrackInfoDisplay(0, 1, 0);
    ShowPageGroups(SW_SHOW, 1);
    // A negative m_startTrack means no track was asked for. A requested one is taken up and reset
    // to -1 if m_cdState is nonzero; otherwise it stays pending.
    if (m_startTrack < 0) {
      RestorePriorCDState();
    } else if (m_cdState != 0) {
      m_cdTrack = m_startTrack;
      m_startTrack = -1;
      UpdatePlayStatus();
    }
  } else {
    UpdateTrackInfoDisplay(1, 1, 0);
    ShowPageGroups(SW_SHOW, 1);
    UpdatePlayStatus();
  }
  // Stopping what played on the page left cleared Play Selection; what is chosen here decides.
  if (m_dataCDMode)
    EnableControl(IDC_PLAY_SELECTION, m_dataCDTree.GetSafeHwnd() && m_dataCDTree.GetSelectedItem());
  else
    EnableControl(IDC_PLAY_SELECTION, !playui::AnalogRecording(*this) && !playui::SelectedTrackRows(*this).empty());
  EndPageSwitch();
}

void CControlTestDlg::SetAMPage() {
  if (!BeginPageSwitch(kPageAM)) return;
  // The searchable pages have their own history and filter text, kept while other pages are shown;
  // the pointer is switched before the history is filled in.
  m_currentHistory = &m_amHistory;
  FillSearchHistory();
  m_searchBox.SetWindowText(m_finderAMString);
  EnableControl(IDC_SHOW_ALL, !m_finderAMString.empty());
  m_amPreset = theApp().GetProfileInt("Settings", "AMPreset", 0);
  // Presets run from 1 to 6; a stored 0 or a value outside the range selects none.
  if (m_amPreset >= 1 && m_amPreset <= 6) SelectPreset(m_amPreset, 1, 0);
  SetLabelText(IDC_PLAY_STATUS, "");
  ShowControl(IDC_RECORD_CD, FALSE);
  ReadRadioPresets(0);
  SetSearchText(m_finderAMString.c_str());
  ShowPageGroups(SW_HIDE, 0);
  EndPageSwitch();
}

void CControlTestDlg::SetFMPage() {
  if (!BeginPageSwitch(kPageFM)) return;
  m_currentHistory = &m_fmHistory;
  FillSearchHistory();
  m_searchBox.SetWindowText(m_finderFMString);
  EnableControl(IDC_SHOW_ALL, !m_finderFMString.empty());
  m_fmPreset = theApp().GetProfileInt("Settings", "FMPreset", 0);
  if (m_fmPreset >= 1 && m_fmPreset <= 6) SelectPreset(m_fmPreset, 1, 0);
  ReadRadioPresets(0);
  SetLabelText(IDC_PLAY_STATUS, m_stereo ? "Stereo" : "Mono");
  SetSearchText(m_finderFMString.c_str());
  ShowPageGroups(SW_HIDE, 0);
  EndPageSwitch();
}

// Brings up the web page in an order that matters: the labels are emptied, then the station table
// is filled if empty and perhaps updated, and after that a preset or station is looked up in it.
void CControlTestDlg::SetWebPage() {
  if (!BeginPageSwitch(kPageWeb)) return;
  auto& app = theApp();
  m_currentHistory = &m_webHistory;
  FillSearchHistory();
  EnableControl(IDC_WEB_PLAY, FALSE);
  EnableControl(IDC_WEB_STOP, FALSE);
  m_searchBox.SetWindowText(m_finderWebString);
  SetLabelText(IDC_ALBUM_TOTAL, "");
  // The station's lines (its place or what went wrong, stereo or mono) are written while it
  // plays, so they stay on the screen; the counters have nothing to count here.
  for (UINT id : {IDC_PLAY_STATUS, IDC_DISPLAY_TRACK, IDC_TRACK_COUNTER, IDC_ELAPSED_TIME, IDC_TOTAL_TIME}) {
    SetLabelText(id, "");
    ShowControl(id, id == IDC_PLAY_STATUS || id == IDC_DISPLAY_TRACK);
  }
  m_webPreset = app.GetProfileInt("Settings", "WebPreset", 0);
  if (m_webPreset < 0 || m_webPreset > 6) m_webPreset = 0;
  ReadRadioPresets(0);
  SetSearchText(m_finderWebString.c_str());
  // An empty web list starts from the table the program came with.
  if (app.m_musicTables.m_webTable.GetCount() == 0) {
    ImportWebStationText(WebStationTableFile(app.m_programFolder).c_str());
    app.m_stations.ApplyDefaultWebPresets();
  }
  UpdateWebStationTable();
  const BOOL autoPlay = app.GetProfileInt("Web", "AutoPlayWebStream", 1) != 0;
  // With automatic play on, a stored preset comes before the station last played, and
  // RestorePriorWebState serves when there is no preset. SelectPriorWebStation covers the rest:
  // with preset 0 and play on it is skipped, with preset 3 or with play off it runs.
  if (m_webPreset != 0 && autoPlay) {
    SelectPreset(m_webPreset, 1, 0);
  } else if (autoPlay) {
    RestorePriorWebState();
  }
  if (!autoPlay || m_webPreset != 0) SelectPriorWebStation(autoPlay);
  ShowPageGroups(SW_HIDE, 0);
  // Cleared after the station is chosen, because RestorePriorWebState reads it; the ways that do
  // not call that method would leave it set.
  m_autoPlay = FALSE;
  EnableWebSelectionControls();
  EndPageSwitch();
}

void CControlTestDlg::SetAuxPage() {
  if (!BeginPageSwitch(kPageAux)) return;
  m_caption = "Halvio - AUX";
  SetWindowText(m_caption);
  SetLabelText(IDC_DISPLAY_ALBUM, "AUX source");
  for (UINT id : {IDC_PLAY_STATUS, IDC_RECORD_STATUS, IDC_RECORD_STATUS_TEXT}) SetLabelText(id, "");
  EndPageSwitch();
}

// Brings up the music-file page: clears the display, reads play mode and preset back, then, unless
// playback is held back, resumes the earlier track, selects the preset or fills the queue from the
// finder. Messages are served midway, so the window may be gone or the search text changed by
// then; both are checked afterwards.
void CControlTestDlg::SetPlayfilePage(BOOL noAutoPlay) {
  if (!BeginPageSwitch(kPageFiles)) return;
  auto& app = theApp();
  for (int n = 0; n < 6; ++n)
    SetLit(Button(IDC_PRESET1 + 2 * n), FALSE);
  SetStationLogo(nullptr);
  m_currentHistory = &app.m_searchHistory;
  FillSearchHistory();
  m_searchBox.SetWindowText(m_finderFileString);
  SetPlayButtonLook(FALSE);
  EnableControl(IDC_STOP, FALSE);
  UpdateFinderDeleteButton();
  EnableFileTransport();
  ShowPageGroups(SW_SHOW, 0);
  for (int n = 6; n >= 1; --n) SetPresetButtonText(n, "", "");
  for (UINT id : {IDC_DISPLAY_ALBUM, IDC_DISPLAY_LEGEND, IDC_DISPLAY_TRACK, IDC_RECORD_STATUS, IDC_RECORD_STATUS_TEXT, IDC_ALBUM_TOTAL, IDC_ELAPSED_TIME, IDC_TOTAL_TIME, IDC_TRACK_COUNTER}) SetLabelText(id, "");
  for (UINT id : {IDC_ELAPSED_TIME, IDC_TRACK_COUNTER, IDC_ALBUM_TOTAL, IDC_TOTAL_TIME}) ShowControl(id, TRUE);
  ReadRadioPresets(1);
  ShowControl(IDC_TYPE_LABEL, FALSE);
  CMusicFinderGrid* finder = FinderList();
  const bool haveFinder = finder && finder->GetSafeHwnd();
  if (m_finderView == 5) {
    SetShowingText("\x01 Showing Playlists", nullptr);
    if (haveFinder) finder->m_caption = "Playlists";
    UpdatePlaylistDeleteButton();
    CTreeCtrl* tree = PlaylistTree();
    EnableControl(IDC_PLAY_SELECTION, tree && tree->GetSafeHwnd() && tree->GetSelectedItem());
  } else {
    EnableControl(IDC_PLAY_SELECTION, haveFinder && finder->GetSelectedCount() > 0);
  }
  app.m_filePlayMode = app.GetProfileInt("General", "PlayMode", 0);
  ShowPlayModeText();
  if (haveFinder) {
    finder->m_menuId = IDR_RMENU_MUSIC_FINDER;
    // The legend names what the list shows (the Playlists view keeps its own).
    if (m_finderView != 5) SetShowingText(finder->contextText.c_str(), playui::HeadingKey(*finder));
  }
  m_filePreset = app.GetProfileInt("Settings", "PlayfilePreset", 0);
  // An out-of-range stored preset becomes 0, which the tests below take as none.
  if (m_filePreset < 0 || m_filePreset > 6) m_filePreset = 0;
  EnableControl(IDC_PLAY_PAUSE, TRUE);
  if (m_finderView != 5) m_searchBox.SetFocus();
  if (!m_startup) {
    // What was typed while the page came up is searched for; the editor shows the library as
    // it is now.
    PumpMessages();
    // PumpMessages may have served a close, and the lines below need a live window.
    if (!GetSafeHwnd()) return;
    const std::string typed = m_searchBox.GetWindowText();
    if (typed != m_finderFileString) SetSearchText(typed.c_str());
    if (CPlaylistEditor* editor = app.m_playlistEditor; editor && editor->GetSafeHwnd())
      editor->RefreshPlaylistsAndFinder();
  }
  // Three things hold playback back: the caller's noAutoPlay, files already waiting to be played,
  // and a play state that is no longer 0.
  if (!noAutoPlay && !m_playFilesPending && app.m_playState == 0) {
    if (app.GetProfileInt("PriorFileState", "State", 0)) {
      RestorePriorFileState();
      // RestorePriorFileState has already settled what plays, so 0 is passed where the branch
      // below passes the AutoPlayMusicFiles setting.
      if (m_filePreset) SelectPreset(m_filePreset, 0, 1);
    } else if (m_filePreset) {
      SelectPreset(m_filePreset, app.GetProfileInt("General", "AutoPlayMusicFiles", 0), 0);
    }
    // Nothing queued and nothing chosen: the finder's rows are what plays.
    finder = FinderList();
    if (app.GetPlayQueueCount(1) == 0 && finder && finder->GetSafeHwnd() && finder->GetSelectedCount() == 0) {
      buildSelectedFilePlayList(TRUE, FALSE);
      app.CopySelectionToPlaying();
      RefreshPlayingNow();
    }
    if (app.m_playState == 0 && app.GetProfileInt("General", "AutoPlayMusicFiles", 1) && !m_autoPlay) OnPlayPause();
  }
  UpdatePlayStatus();
  m_playFilesPending = FALSE;
  m_autoPlay = FALSE;
  EndPageSwitch();
}

// A key press and its release, whose code is 32 higher: 19 and 51 for CD, 20 and 52 for web, 21
// and 53 for music files.
void CControlTestDlg::SimulateKeyPair(int press) {
  theApp().SimulateKey(press);
  theApp().SimulateKey(press + 32);
}

// A page the user chose while the link to the radio is down: the radio is told its source once
// the link is back (a page the setter refused is no choice).
void CControlTestDlg::NoteChosenWhileDown(int page) {
  auto& app = theApp();
  if (!app.m_connected && app.m_page == page) SourceRequests().ChosenWhileDown(SourceOfPage(page));
}

// The page is switched first and the radio told afterwards, by key 19 when connected or through
// NoteChosenWhileDown when not. Choosing the page already shown changes nothing in the window, but
// the key is still sent.
void CControlTestDlg::OnModeCd() {
  CommentPrintf("OnModeCd()\n");
  if (m_pageSwitching) return;
  SetCDPage(0, 0);
  if (theApp().m_connected) {
    CommentPrintf("CControlTestDlg::OnModeCd: Simulating CD Mode\n");
    SimulateKeyPair(19);
  }
  NoteChosenWhileDown(kPageCD);
}

// Does the same as OnModeCd; the two differ in what they log.
void CControlTestDlg::OnModeCdA() {
  CommentPrintf("OnModeCdA()\n");
  if (m_pageSwitching) return;
  SetCDPage(0, 0);
  if (theApp().m_connected) {
    CommentPrintf("CControlTestDlg::OnModeCdA: Simulating CD Mode\n");
    SimulateKeyPair(19);
  }
  NoteChosenWhileDown(kPageCD);
}

// Asks the radio for AM and leaves the page alone; a caller that wants the page at once follows
// with SetAMPage, as ShowSourceAfterSetup does. Without a connection nothing is posted.
void CControlTestDlg::OnModeAm() {
  CommentPrintf("OnModeAm()\n");
  if (m_pageSwitching || !theApp().m_connected) return;
  theApp().PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", kSourceAM}}));
}

void CControlTestDlg::OnModeFm() {
  CommentPrintf("OnModeFm()\n");
  if (m_pageSwitching || !theApp().m_connected) return;
  theApp().PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", kSourceFM}}));
}

// Unlike the AM and FM commands, this one sets the page itself, before the radio is asked, and
// does both just with a connection.
void CControlTestDlg::OnAuxMode() {
  CommentPrintf("OnAuxMode()\n");
  if (m_pageSwitching || !theApp().m_connected) return;
  SetAuxPage();
  theApp().PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", kSourceAux}}));
}

void CControlTestDlg::OnModeWebradio() {
  CommentPrintf("OnModeWebradio()\n");
  if (m_pageSwitching) return;
  SetWebPage();
  // m_pageSwitching is tested again after SetWebPage, which can run a dialog, so that no key is
  // sent while a switch is under way.
  if (theApp().m_connected && !m_pageSwitching) {
    CommentPrintf("CControlTestDlg::OnModeWebradio: Simulating WEB Mode\n");
    SimulateKeyPair(20);
  }
  NoteChosenWhileDown(kPageWeb);
}

void CControlTestDlg::OnModeWebradioA() {
  CommentPrintf("OnModeWebradioA()\n");
  if (m_pageSwitching) return;
  SetWebPage();
  if (theApp().m_connected && !m_pageSwitching) {
    CommentPrintf("CControlTestDlg::OnModeWebradioA: Simulating WEB Mode\n");
    SimulateKeyPair(20);
  }
  NoteChosenWhileDown(kPageWeb);
}

void CControlTestDlg::OnModePlayfile() {
  CommentPrintf("OnModePlayfile()\n");
  CommentPrintf("OnModePlayfileDef(noAuto=%d)\n", 0);
  if (m_pageSwitching) return;
  SetPlayfilePage(0);
  if (theApp().m_connected) {
    CommentPrintf("CControlTestDlg::OnModePlayfileDef: Simulating FILE Mode\n");
    SimulateKeyPair(21);
  }
  NoteChosenWhileDown(kPageFiles);
}

void CControlTestDlg::OnModePlayfileA() {
  CommentPrintf("OnModePlayfileA()\n");
  if (m_pageSwitching) return;
  SetPlayfilePage(0);
  if (theApp().m_connected) {
    CommentPrintf("CControlTestDlg::OnModePlayfileA: Simulating FILE Mode\n");
    SimulateKeyPair(21);
  }
  NoteChosenWhileDown(kPageFiles);
}

void CControlTestDlg::OnModePlayfileDef(BOOL noAuto) {
  CommentPrintf("OnModePlayfileDef(noAuto=%d)\n", noAuto);
  if (m_pageSwitching || noAuto) return;
  SetPlayfilePage(0);
  if (theApp().m_connected) SimulateKeyPair(21);
  NoteChosenWhileDown(kPageFiles);
}

// A connected radio gets the key twice, once from OnModePlayfile and once from here: 21, 53, 21,
// 53. OnWebPresets follows the same pattern with 20 and 52.
void CControlTestDlg::OnFilePresets() {
  OnModePlayfile();
  if (theApp().m_connected) {
    CommentPrintf("CControlTestDlg::OnFilePresets: Simulating FILE Mode\n");
    SimulateKeyPair(21);
  } else {
    SetPlayfilePage(0);
  }
}

void CControlTestDlg::OnWebPresets() {
  OnModeWebradio();
  if (theApp().m_connected) {
    CommentPrintf("CControlTestDlg::OnWebPresets: Simulating WEB Mode\n");
    SimulateKeyPair(20);
  } else {
    SetWebPage();
  }
}

// Fetches a newer web station table when the chosen interval has passed. The download goes to a
// file of its own, and the program's table is replaced after that file was read; LastWebUpdateT
// then decides when the next try is due.
void CControlTestDlg::UpdateWebStationTable() {
  auto& app = theApp();
  int interval = app.GetProfileInt("General", "WebUpdateInterval", 2);
  // 0 turns the update off. Below, 1 means a week and 2 means 30 days; another value is put back
  // to 2 and stored.
  if (interval == 0 || m_startup) return;
  if (interval != 1 && interval != 2) {
    interval = 2;
    app.WriteProfileInt("General", "WebUpdateInterval", interval);
  }
  constexpr long long kDay = 86400;
  const long long period = interval == 1 ? 7 * kDay : 30 * kDay;
  const long long now = static_cast<long long>(std::time(nullptr));
  const long long last = std::atoll(app.GetProfileString("General", "LastWebUpdateT", "0").c_str());
  // Nothing is due until last + period lies before now. With the 30-day period a failed try stores
  // now minus 29 days, so the sum is a day ahead and the next try waits that long.
  if (last + period >= now) return;
  const std::string download = app.GetProfileString(
      "Locations", "Download", PathString::join(app.m_programFolder.c_str(), "Download").c_str());
  std::error_code ec;
  // Errors go to ec instead of being thrown, and a folder that already exists is no error.
  std::filesystem::create_directories(download, ec);
  const std::string target = PathString::join(download.c_str(), kWebTableFile);
  CommentPrintf("CControlTestDlg::UpdateWebStationTable: fetching '%s'\n", target.c_str());
  BOOL upToDate = FALSE;
  EnableEditor(FALSE);
  const int result = app.Dialogs().RunWebStationUpdate(target.c_str(), this, TRUE, &upToDate);
  EnableEditor(TRUE);
  // Messages are served while the dialog runs, so the main window may have been destroyed
  // meanwhile.
  if (!GetSafeHwnd()) return;
  strargv lines;
  const bool loaded = result == IDOK && LoadStationTableFile(target, lines);
  // The lines are in memory by now, so the download is deleted, even if it could not be used.
  if (result == IDOK) std::filesystem::remove(target, ec);
  std::string text;
  // The table is written anew from the lines read, with CR LF after each, rather than copied.
  for (int i = 0; i < lines.argc(); ++i) text += std::string(lines.argv(i)) + "\r\n";
  const std::string table = WebStationTableFile(app.m_programFolder);
  if (loaded && SaveFileReplacing(table, text)) {
    const std::time_t when = static_cast<std::time_t>(now);
    std::tm tm{};
    localtime_r(&when, &tm);
    char stamp[256];
    std::strftime(stamp, sizeof stamp, "%A, %B %d, %Y %H:%M:%S", &tm);
    // LastWebUpdate is the date as text, LastWebUpdateT the seconds that the check above compares.
    app.WriteProfileString("General", "LastWebUpdate", stamp);
    app.WriteProfileString("General", "LastWebUpdateT", std::to_string(now).c_str());
    ImportWebStationText(table.c_str());
  } else if (upToDate) {
    // The server had nothing newer: asked again after a whole interval.
    app.WriteProfileString("General", "LastWebUpdateT", std::to_string(now).c_str());
  } else {
    // Tried again a day later.
    app.WriteProfileString("General", "LastWebUpdateT", std::to_string(now - period + kDay).c_str());
    app.WriteProfileInt("General", "WebUpdateInterval", interval);
  }
}

// Reads a station file and hands its lines to the station data, for the table the program came
// with and for a fresh download alike. A null path counts as empty. The wait cursor ends with the
// inner block, before the grid, if it exists, is refreshed.
void CControlTestDlg::ImportWebStationText(const char* path) {
  CommentPrintf("CControlTestDlg::ImportWebStationText: %s\n", path ? path : "");
  {
    CWaitCursor wait;
    strargv lines;
    LoadStationTableFile(path ? path : "", lines);
    theApp().m_stations.UpdateWebStations(lines);
  }
  if (m_webGrid.GetSafeHwnd()) m_webGrid.Refresh(FALSE);
}
