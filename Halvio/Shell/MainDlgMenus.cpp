// The main window's popup menu, its radio-key and preset commands, the About box and help.
#include "Diag.h"
#include "Halvio/Shell/AboutDialog.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/MainDlgTables.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "platform/ui/Help.h"
#include "platform/ui/Menu.h"
#include "HalvioIds.h"

using namespace shell;

// Shows the main window's popup menu, carries out many of its commands and decides how its items
// look. OpenContextMenu sends the chosen command through OnCommand; before a popup appears,
// OnInitMenuPopup fits it to the page and lets the update handlers set each item's state. Those
// handlers keep nothing themselves: they read page, play state, selection and recording each time.
// The sort commands and their check marks use the same column tables, so a change there affects
// both.
void CControlTestDlg::OpenContextMenu(int x, int y) {
  if (!m_contextMenuId) return;
  CMenu menu;
  if (!menu.LoadMenu(m_contextMenuId)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return;
  // TPM_RETURNCMD makes the call return the chosen id instead of sending it, and 0 when the menu
  // is dismissed.
  const UINT command = popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, x, y, this);
  if (command) OnCommand(command, 0);
}

void CControlTestDlg::OnRButtonDown(UINT flags, int x, int y) {
  CPoint p(x, y);
  ClientToScreen(&p);
  CommentPrintf("CControlTestDlg::OnRButtonDown: x=%d, y=%d\n", p.x, p.y);
  // An exact comparison: a right click with Ctrl, Shift or another mouse button held opens no
  // menu.
  if (flags == MK_RBUTTON) OpenContextMenu(p.x, p.y);
}

void CControlTestDlg::OnMenuPopup() {
  CRect r;
  if (CWnd* caption = Button(IDC_CAPTION_BAR)) caption->GetWindowRect(&r);
  CommentPrintf("CControlTestDlg::OnMenuPopup: x=%d, y=%d\n", r.left + 10, r.top + 10);
  OpenContextMenu(r.left + 10, r.top + 10);
}

void CControlTestDlg::OnAbout() {
  auto& app = theApp();
  CAboutDlg about;
  EnableEditor(FALSE);
  // A plain flag, not a counter: it is 0 after the box closes even if OnSysCommand had set it
  // around this call. The editor is locked outside it and released last.
  app.m_inModalDialog = 1;
  about.DoModal();
  app.m_inModalDialog = 0;
  EnableEditor(TRUE);
}

void CControlTestDlg::ShowAboutBox() { OnAbout(); }

// Picks the help page from the page showing, with data CDs and audio CDs told apart; pages without
// a case of their own get the topic on external components.
std::string CControlTestDlg::HelpTopic() const {
  switch (theApp().m_page) {
    case kPageCD: return m_dataCDMode ? "HLVR_Help.chm::/Playing_MP3_CDs.htm>main" : "HLVR_Help.chm::/Playing_audio_CDs.htm>main";
    case kPageAM:
    case kPageFM: return "HLVR_Help.chm::/Listening_to_AM-FM_stations.htm>main";
    case kPageFiles: return "HLVR_Help.chm::/Playing_music_files.htm>main";
    case kPageWeb: return "HLVR_Help.chm::/Playing_a_Web_Radio_station.htm>main";
    default: return "HLVR_Help.chm::/Using_external_components.htm>main";
  }
}

void CControlTestDlg::OnHelp() {
  // A modal dialog of ours is open: its own help answers the key.
  if (!IsWindowEnabled()) return;
  // The editor has answered this key press with its own topic already.
  if (CPlaylistEditor* e = theApp().m_playlistEditor; e && e->m_helpShown) {
    // Used up as it is read, so it silences one key press only; the next one opens the main
    // window's topic.
    e->m_helpShown = FALSE;
    return;
  }
  HtmlHelp(nullptr, HelpTopic().c_str(), HH_DISPLAY_TOPIC, 0);
}

void CControlTestDlg::OnShowPlaylistEditor() { OnEditPlaylists(); }

void CControlTestDlg::OnMenuMute() {
  CommentPrintf("CControlTestDlg::OnMenuMute: Simulating MUTE Key\n");
  SimulateKeyPair(24);
}

void CControlTestDlg::OnTuneDown() {
  CommentPrintf("CControlTestDlg::OnTuneDown: Simulating Tune Down Key\n");
  SimulateKeyPair(14);
}

void CControlTestDlg::OnTuneUp() {
  CommentPrintf("CControlTestDlg::OnTuneUp: Simulating Tune Up Key\n");
  SimulateKeyPair(13);
}

void CControlTestDlg::OnSeekDown() {
  // Both values start from zero for every seek, on the tuner pages too, before the page decides
  // whether the radio or the player does the seeking.
  m_seekPosition = m_seekBase = 0;
  const int page = theApp().m_page;
  if (page == kPageAM || page == kPageFM) theApp().PostRadioMessage(IPCRecord::Build(VM_SeekType, {{"up", 0}}));
  else OnSeekLeftEx(0);
}

void CControlTestDlg::OnSeekUp() {
  m_seekPosition = m_seekBase = 0;
  const int page = theApp().m_page;
  if (page == kPageAM || page == kPageFM) theApp().PostRadioMessage(IPCRecord::Build(VM_SeekType, {{"up", 1}}));
  else OnSeekRightEx(0);
}

void CControlTestDlg::OnMenuPreset(int n) {
  if (n < 1 || n > 6) return;
  CommentPrintf("Simulating PRESET%d key to VKR\n", n);
  auto& app = theApp();
  // Each preset key is sent as two codes 32 apart: preset 3 sends 7 and 39.
  app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 4 + n}}));
  app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 36 + n}}));
  // The preset is selected here as well when no radio is connected, or when the page is one whose
  // presets are not the radio's. On the other pages with a radio connected, only the key messages
  // go out.
  if (!app.m_connected || app.m_page == kPageWeb || app.m_page == kPageFiles) SelectPreset(n, 1, 0);
}

void CControlTestDlg::OnFocusSearch() {
  const int page = theApp().m_page;
  // The CD page and finder views 5 and 6 leave the focus where it is.
  if (page == kPageCD || (page == kPageFiles && (m_finderView == 5 || m_finderView == 6))) return;
  m_searchBox.SetFocus();
}

// ---- links and sort commands ------------------------------------------------------------------

namespace {

// The pages behind the Links items, in command order.
constexpr const char* kLinks[] = {
    "https://halvio.org/",                     // the maker
    "https://gnudb.org/",                      // the CD lookup service
    "https://lame.sourceforge.io/",            // the MP3 codec
    "https://gstreamer.freedesktop.org/",      // the streaming player
    "https://www.radio-browser.info/",         // the web-station directory
};

// The station grid's column of each AM/FM sort command (32824-32831), and the web grid's of
// each web sort command (32842-32847).
constexpr int kStationSortColumns[] = {1, 6, 5, 7, 3, 2, 0, 4};
constexpr int kWebSortColumns[] = {3, 0, 4, 1, 2, 5};

}  // namespace

void CControlTestDlg::OnLink(UINT command) {
  // The offset from the first id indexes kLinks, so the range is checked before the lookup; ids
  // and entries must stay in the same order.
  if (command < ID_LINK_MAKER || command > ID_LINK_VTUNER) return;
  CLinkText(kLinks[command - ID_LINK_MAKER]).Navigate(FALSE);
}

void CControlTestDlg::OnLinkMaker() { OnLink(ID_LINK_MAKER); }

void CControlTestDlg::OnSortStations(UINT command) {
  if (command < ID_SORT_FREQUENCY || command > ID_SORT_TYPE) return;
  // The menu's order differs from the grid's, so the offset goes through the table: the third
  // command has offset 2 and sorts by column 5.
  m_stationGrid.SortByColumn(kStationSortColumns[command - ID_SORT_FREQUENCY], 0, -1, 0);
}

void CControlTestDlg::OnSortWebStations(UINT command) {
  if (command < ID_WEB_SORT_LOCATION || command > ID_WEB_SORT_URL) return;
  m_webGrid.SortByColumn(kWebSortColumns[command - ID_WEB_SORT_LOCATION], 0, -1, 0);
}

void CControlTestDlg::OnSortFinder(UINT command) {
  if (command < ID_FINDER_SORT_FIRST || command > ID_FINDER_SORT_LAST) return;
  // No table is needed here: OnInitMenuPopup gives column i the id ID_FINDER_SORT_FIRST + i, so
  // the offset is the column itself.
  m_finderGrid.SortByColumn(static_cast<int>(command - ID_FINDER_SORT_FIRST), 0, -1, 0);
}

// ---- menu item state --------------------------------------------------------------------------

namespace {

// The update of an entry that opens a submenu, asked through the submenu's first command: that
// command's handler runs, but what it decides belongs to the command, not to the entry, which
// keeps its own name and stays open to the user.
class SubmenuEntryUpdate : public CCmdUI {
 public:
  void Enable(BOOL) override {}
  void SetCheck(int) override {}
  void SetRadio(BOOL) override {}
  void SetText(const std::string&) override {}
};

}  // namespace

LRESULT CControlTestDlg::OnInitMenuPopupMsg(WPARAM wParam, LPARAM lParam) {
  // The message packs two values into lParam: the popup's position in the low word and the system
  // menu flag in the high word.
  OnInitMenuPopup(reinterpret_cast<CMenu*>(wParam), LOWORD(lParam), HIWORD(lParam) != 0);
  return 0;
}

bool CControlTestDlg::HasCommandHandler(UINT id) { return mainwnd::HasCommand(id); }

void CControlTestDlg::OnInitMenuPopup(CMenu* popup, UINT index, BOOL systemMenu) {
  (void)index;
  if (systemMenu || !popup) return;
  const int page = theApp().m_page;
  if (page == kPageFiles) {
    if (m_finderView != 5 && m_finderView != 6) {
      if (CMenu* sort = popup->GetSubMenu(3)) {
        const int headings = static_cast<int>(m_finderGrid.header.columns.headings.size());
        // Column 0, where InitLists puts the playing mark's painter, gets no sort item, and at
        // most 16 columns are listed.
        for (int i = 1; i < headings && i <= 16; ++i) {
          // The first names the owner a drill-down went to, as the user typed it.
          const std::string text = i == 1 ? m_finderGrid.m_caption : m_finderGrid.header.columns.at(i)->key;
          sort->AppendMenu(MF_STRING, ID_FINDER_SORT_FIRST + static_cast<UINT>(i), MenuTextAsTyped(text));
        }
        // The new items were appended behind it, so position 0 is still the item the menu was
        // loaded with.
        sort->RemoveMenu(0, MF_BYPOSITION);
      }
    } else {
      // Position 3 goes before position 2; the other way round, the later items would move up and
      // the wrong one would be removed.
      if (popup->GetSubMenu(3)) popup->RemoveMenu(3, MF_BYPOSITION);
      if (m_finderView == 6 && popup->GetSubMenu(2)) popup->RemoveMenu(2, MF_BYPOSITION);
    }
  } else if (page == kPageCD && m_dataCDMode) {
    if (popup->GetSubMenu(2)) popup->RemoveMenu(2, MF_BYPOSITION);
  }
  // The update pass; handlers may add or remove items on the way.
  for (int i = 0; i < popup->GetMenuItemCount(); ++i) {
    UINT id = popup->GetMenuItemID(i);
    // An id of 0 is a separator, which has no state to update.
    if (id == 0) continue;
    // GetMenuItemID returns -1 for an entry that opens a submenu.
    if (id == static_cast<UINT>(-1)) {
      // A submenu follows its first command and is never disabled for lack of a handler. The
      // entry is not that command's item: no menu for the handler to mark.
      CMenu* sub = popup->GetSubMenu(i);
      id = sub && sub->GetMenuItemCount() > 0 ? sub->GetMenuItemID(0) : 0;
      // An empty submenu, or one that begins with a separator or another submenu, has no command
      // to ask and is left as it is.
      if (id == 0 || id == static_cast<UINT>(-1)) continue;
      SubmenuEntryUpdate entry;
      entry.m_nID = id;
      entry.m_nIndex = static_cast<UINT>(i);
      entry.m_nIndexMax = static_cast<UINT>(popup->GetMenuItemCount());
      entry.DoUpdate(this, FALSE);
      continue;
    }
    CCmdUI ui;
    ui.m_nIndex = static_cast<UINT>(i);
    ui.m_nIndexMax = static_cast<UINT>(popup->GetMenuItemCount());
    ui.m_pMenu = popup;
    ui.m_nID = id;
    ui.DoUpdate(this, FALSE);
    // If no update handler decided, the item is enabled exactly when its command has a handler.
    // Ids from 0xF000 up are system commands and keep their state.
    if (!ui.m_bEnableChanged && id < 0xF000) ui.Enable(HasCommandHandler(id));
  }
}

void CControlTestDlg::OnUpdateRadioSource(CCmdUI* ui) { ui->Enable(theApp().m_connected); }

void CControlTestDlg::OnUpdateWebSource(CCmdUI* ui) {
  const auto& app = theApp();
  // A recording alone does not block the web page; it does so only together with m_analogCD. The
  // file source follows the same rule.
  ui->Enable(!(app.m_recording && m_analogCD) && !app.m_webRadioUnavailable);
}

void CControlTestDlg::OnUpdateFileSource(CCmdUI* ui) { ui->Enable(!(theApp().m_recording && m_analogCD)); }
void CControlTestDlg::OnUpdateCDSource(CCmdUI* ui) { ui->Enable(m_hasCDDrive); }

void CControlTestDlg::OnUpdatePlayCommand(CCmdUI* ui) {
  const auto& app = theApp();
  ui->Enable((app.m_page == kPageCD || app.m_page == kPageFiles) && (app.m_playState == 1 || app.m_playState == 3) &&
             !(app.m_recording && m_analogCD));
}

void CControlTestDlg::OnUpdatePauseCommand(CCmdUI* ui) {
  const auto& app = theApp();
  ui->Enable((app.m_page == kPageCD || app.m_page == kPageFiles) && (app.m_playState == 0 || app.m_playState == 2) &&
             !(app.m_recording && m_analogCD));
}

void CControlTestDlg::OnUpdateStopCommand(CCmdUI* ui) {
  const auto& app = theApp();
  ui->Enable((app.m_page == kPageCD || app.m_page == kPageFiles) && app.m_playState != 0);
}

void CControlTestDlg::OnUpdateShowEditor(CCmdUI* ui) { ui->Enable(theApp().m_page == kPageFiles); }

void CControlTestDlg::OnUpdateMenuPreset(CCmdUI* ui) {
  // The preset commands lie two ids apart: an id 4 above ID_MENU_PRESET1 gives 4 / 2 + 1, preset
  // 3.
  const int n = static_cast<int>(ui->m_nID - ID_MENU_PRESET1) / 2 + 1;
  const std::string text = GetPresetText(n);
  // A preset without a text still shows its number, such as "3:".
  ui->SetText(text.empty() ? std::to_string(n) + ":" : text);
  // Presets count from 1, so on a page without presets the 0 matches none and no item is checked.
  int current = 0;
  switch (theApp().m_page) {
    case kPageAM: current = m_amPreset; break;
    case kPageFM: current = m_fmPreset; break;
    case kPageFiles: current = m_filePreset; break;
    case kPageWeb: current = m_webPreset; break;
    default: break;
  }
  ui->SetCheck(current == n);
}

void CControlTestDlg::OnUpdateMute(CCmdUI* ui) {
  ui->Enable(TRUE);
  CVlkButton* mute = Button(IDC_MUTE);
  ui->SetCheck(IsLit(mute));
}

void CControlTestDlg::OnUpdateCDPlay(CCmdUI* ui) {
  ui->Enable(m_cdState == 1 || m_dataCDMode);
  // One command serves both actions; play state 1 turns its label into Pause.
  ui->SetText(theApp().m_playState == 1 ? "Pause" : "Play");
}

void CControlTestDlg::OnUpdateCDStop(CCmdUI* ui) { ui->Enable((m_cdState == 1 || m_dataCDMode) && theApp().m_playState != 0); }

void CControlTestDlg::OnUpdateCDPrevious(CCmdUI* ui) {
  const bool entries = !m_cdPlayOrder.empty();
  // On an audio CD with a single entry, going back makes sense only while it is not stopped; with
  // two or more entries it is also offered in play state 0. A data CD always offers it.
  ui->Enable(m_dataCDMode || (m_cdState == 1 && entries && (theApp().m_playState != 0 || m_cdPlayOrder.size() > 1)));
}

void CControlTestDlg::OnUpdateCDNext(CCmdUI* ui) {
  // A data CD accepts any state but 0 here, whereas an audio CD needs state 1.
  if (m_dataCDMode) ui->Enable(m_cdState != 0 && !m_dataCDPlayOrder.empty());
  else ui->Enable(m_cdState == 1 && !m_cdPlayOrder.empty());
}

void CControlTestDlg::OnUpdateExtendedInfo(CCmdUI* ui) { ui->Enable(m_cdState == 1); }

void CControlTestDlg::OnUpdateFilePlay(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetText(theApp().m_playState == 1 ? "Pause" : "Play");
}

void CControlTestDlg::OnUpdateFileNext(CCmdUI* ui) { ui->Enable(theApp().GetPlayQueueCount(1) > 0); }

void CControlTestDlg::OnUpdateFilePrevious(CCmdUI* ui) {
  auto& app = theApp();
  const int index = app.GetPlayQueueIndex(1);
  const int mode = app.m_filePlayMode;
  // In play state 0 something must lie behind the current point: an earlier entry, more than 2.0
  // played of the first one, or a play mode from 2 to 4. Index 0 at position 1.5 in mode 1 is
  // disabled; in mode 2 it is enabled.
  ui->Enable(app.GetPlayQueueCount(1) > 0 &&
             (app.m_playState != 0 || index > 0 || (index == 0 && m_playPosition > 2.0) || (mode >= 2 && mode <= 4)));
}

void CControlTestDlg::OnUpdateFileStop(CCmdUI* ui) { ui->Enable(theApp().m_playState != 0); }

void CControlTestDlg::OnUpdatePlaySelection(CCmdUI* ui) {
  const auto& app = theApp();
  BOOL on = FALSE;
  switch (app.m_page) {
    case kPageCD:
      // The tree has no selection count like the grids, so its selected item is asked for instead,
      // and only once its window exists.
      if (m_dataCDMode) on = m_dataCDTree.GetSafeHwnd() && m_dataCDTree.GetSelectedItem() != nullptr;
      else on = m_cdTrackGrid.GetSelectedCount() > 0 && !(app.m_recording && m_analogCD);
      break;
    case kPageAM:
    case kPageFM: on = m_stationGrid.GetSelectedCount() > 0; break;
    case kPageFiles:
      if (m_finderView == 5) on = m_playlistTree.GetSafeHwnd() && m_playlistTree.GetSelectedItem() != nullptr;
      else on = m_finderGrid.GetSelectedCount() > 0;
      break;
    case kPageWeb: on = m_webGrid.GetSelectedCount() > 0; break;
    default: break;
  }
  ui->Enable(on);
}

void CControlTestDlg::OnUpdateStationSelected(CCmdUI* ui) {
  ui->Enable((theApp().m_page == kPageWeb ? m_webGrid.GetSelectedCount() : m_stationGrid.GetSelectedCount()) > 0);
}

void CControlTestDlg::OnUpdateWebEditStation(CCmdUI* ui) {
  auto* station = dynamic_cast<CWebStationRecord*>(m_webGrid.RowRecord(m_webGrid.currentRow));
  // Only a station with an empty supplier can be edited. Without a station record in the current
  // row the cast gives null and the item is disabled.
  ui->Enable(station && station->supplier.empty());
}

void CControlTestDlg::OnUpdateWebSelected(CCmdUI* ui) { ui->Enable(m_webGrid.GetSelectedCount() > 0); }
void CControlTestDlg::OnUpdateAlways(CCmdUI* ui) { ui->Enable(TRUE); }
// Play and Stop are exact opposites: any id from 0 up means a station is playing, and -1 means
// none.
void CControlTestDlg::OnUpdateWebPlay(CCmdUI* ui) { ui->Enable(m_playingWebStation < 0); }
void CControlTestDlg::OnUpdateWebStop(CCmdUI* ui) { ui->Enable(m_playingWebStation >= 0); }

void CControlTestDlg::OnUpdateSetPreset(CCmdUI* ui) {
  const int page = theApp().m_page;
  // The range test treats the page constants from kPageAM to kPageWeb as one run, so their order
  // matters. A preset must also be chosen on the page before the selection is looked at.
  BOOL on = page >= kPageAM && page <= kPageWeb && GetPagePreset() > 0;
  if (on) {
    if (page == kPageAM || page == kPageFM) on = m_stationGrid.GetSelectedCount() > 0;
    else if (page == kPageFiles) on = m_finderView == 5 || m_finderGrid.GetSelectedCount() > 0;
    else on = m_webGrid.GetSelectedCount() > 0;
  }
  ui->Enable(on);
}

void CControlTestDlg::MarkSortItem(CCmdUI* ui, const ObjGrid& grid, int column) {
  ui->Enable(TRUE);
  // A submenu's entry is updated through its first command and carries no menu, so the handler
  // stops here instead of marking it.
  if (!ui->m_pMenu || grid.sortColumn != column) return;
  // The first bitmap shows while the item is unchecked, the second while it is checked. The check
  // below is set for an ascending sort, which therefore shows the up arrow, and a descending one
  // shows the down arrow.
  ui->m_pMenu->SetMenuItemBitmaps(ui->m_nIndex, MF_BYPOSITION, &m_sortDownBitmap, &m_sortUpBitmap);
  ui->SetCheck(!grid.descending);
}

// The id indexes the table without a range check, so this handler may be bound only to the station
// sort commands; the web handler below has the same condition for its own ids.
void CControlTestDlg::OnUpdateStationSort(CCmdUI* ui) { MarkSortItem(ui, m_stationGrid, kStationSortColumns[ui->m_nID - ID_SORT_FREQUENCY]); }
void CControlTestDlg::OnUpdateWebSort(CCmdUI* ui) { MarkSortItem(ui, m_webGrid, kWebSortColumns[ui->m_nID - ID_WEB_SORT_LOCATION]); }
void CControlTestDlg::OnUpdateFinderSort(CCmdUI* ui) { MarkSortItem(ui, m_finderGrid, static_cast<int>(ui->m_nID - ID_FINDER_SORT_FIRST)); }
