/*
 * Routes what the main window receives and gives its controls one way of being reached by id. The
 * constructor resets the play state kept in theApp() and makes the button, label and edit objects
 * from the id tables; DoDataExchange then ties them to the dialog's controls. Until that is done
 * the lookups treat a control as absent, so the helpers built on them do nothing. Messages and
 * notifications go through the message map, while commands go through OnCommand, which asks the
 * map's update handlers before running one from a menu or key.
 */
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/RadioStations.h"
#include "Halvio/StationWindows/StationWindows.h"

#include "Diag.h"
#include "platform/os/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/MainDlgTables.h"
#include "Halvio/Shell/MainDlgFrame.h"
#include "Halvio/Player/StreamPlayer.h"
#include "VidirIzo/AudioComposer.h"
#include "platform/core/Window.h"
#include "HalvioIds.h"

namespace {
constexpr UINT kDeviceChange = 0x0219;  // WM_DEVICECHANGE
constexpr int kNotifyReturn = -4;             // NM_RETURN
constexpr int kNotifyReleasedCapture = -16;   // NM_RELEASEDCAPTURE
}  // namespace

// A private message whose handler takes no arguments.
#define ON_MESSAGE_CALL(msg, call) HALVIO_ENTRY(Message, msg, 0, 0, 0, HALVIO_SELF->call; *result = 0; return true;)
// Notification codes are negative numbers carried in an unsigned field, hence the cast: -4 becomes
// 0xFFFFFFFC. What the call returns is dropped, and the sender gets 0.
#define ON_NOTIFY_CALL(code, id, call) HALVIO_ENTRY(Notify, WM_NOTIFY, static_cast<UINT>(code), id, id, HALVIO_SELF->call; *result = 0; return true;)

// An entry that returns true ends the handling of its message; the WM_HSCROLL one returns false
// for a bar other than the position slider. The CtlColor entry turns the message number into a
// control kind by its distance from WM_CTLCOLORMSGBOX: WM_CTLCOLOREDIT (0x0133 - 0x0132) gives 1,
// WM_CTLCOLORSTATIC (0x0138 - 0x0132) gives 6. WM_PLAYER_NOTIFY is answered with 0 and starts
// nothing.
BEGIN_MESSAGE_MAP(CControlTestDlg, CBmpDialog)
  ON_WM_DESTROY()
  ON_WM_SETCURSOR()
  HALVIO_ENTRY(CtlColor, 0, 0, 0, 0, *result = reinterpret_cast<LRESULT>(MainDlgCtlColor(*HALVIO_SELF, reinterpret_cast<CDC*>(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), msg_ - WM_CTLCOLORMSGBOX)); return true;)
  HALVIO_ENTRY(Message, WM_NCACTIVATE, 0, 0, 0, *result = MainDlgNcActivate(*HALVIO_SELF, static_cast<BOOL>(wParam)); return true;)
  ON_MESSAGE(WM_SYSCOMMAND, &CControlTestDlg::OnSysCommandMsg)
  ON_MESSAGE(WM_INITMENUPOPUP, &CControlTestDlg::OnInitMenuPopupMsg)
  ON_MESSAGE(WM_AUDIO_NOTIFY, &CControlTestDlg::OnAudioEngineEvent)
  ON_MESSAGE(WM_STREAM_NOTIFY, &CControlTestDlg::OnWebStreamStatus)
  HALVIO_ENTRY(Message, WM_PLAYER_NOTIFY, 0, 0, 0, *result = 0; return true;)
  ON_MESSAGE_CALL(WM_TRACK_END_NOTIFY, OnStopCD())
  ON_MESSAGE_CALL(WM_STATUS_REFRESH_NOTIFY, UpdatePlayStatus())
  HALVIO_ENTRY(Message, WM_DRAGOVER, 0, 0, 0, *result = HALVIO_SELF->OnDragOverPreset(); return true;)
  HALVIO_ENTRY(Message, WM_DRAGDROP, 0, 0, 0, *result = HALVIO_SELF->OnDropOnPreset(); return true;)
  HALVIO_ENTRY(Message, WM_DRAGENTER, 0, 0, 0, *result = HALVIO_SELF->OnDragEnterPreset(); return true;)
  ON_MESSAGE(WM_BUTTON_NOTIFY, &CControlTestDlg::OnButtonProtocol)
  ON_MESSAGE(WM_GRID_SORTED, &CControlTestDlg::OnSortChanged)
  ON_MESSAGE_CALL(WM_COMBO_ENTER, OnSearchEnter())
  ON_MESSAGE_CALL(WM_DELETE_SELECTION, OnDeleteStation())
  ON_MESSAGE(WM_MEDIAFINDER_NOTIFY, &CControlTestDlg::OnMediaFinderNotify)
  HALVIO_ENTRY(Message, kDeviceChange, 0, 0, 0, *result = HALVIO_SELF->OnDeviceChange(wParam, lParam); return true;)
  ON_NOTIFY_CALL(TVN_SELCHANGED, IDC_PLAYLIST_TREE, OnSelchangedPlaylistTree())
  ON_NOTIFY_CALL(NM_DBLCLK, IDC_PLAYLIST_TREE, OnDblclkPlaylistTree())
  ON_NOTIFY_CALL(kNotifyReturn, IDC_PLAYLIST_TREE, OnReturnPlaylistTree())
  ON_NOTIFY_CALL(TVN_SELCHANGED, IDC_DATA_CD_TREE, OnSelchangedDatacdTree())
  ON_NOTIFY_CALL(NM_DBLCLK, IDC_DATA_CD_TREE, OnDblclkDatacdTree())
  ON_NOTIFY_CALL(kNotifyReleasedCapture, IDC_POSITION_SLIDER, OnSliderReleased())
  // The position slider reports like a horizontal scroll bar, with itself as the bar.
  HALVIO_ENTRY(Message, WM_HSCROLL, 0, 0, 0,
               if (!HALVIO_SELF->m_positionSlider.GetSafeHwnd() || reinterpret_cast<HWND>(lParam) != HALVIO_SELF->m_positionSlider.m_hWnd)
                 return false;
               HALVIO_SELF->OnPositionSlider(LOWORD(wParam), HIWORD(wParam), nullptr); *result = 0; return true;)
  ON_UPDATE_COMMAND_UI(ID_SOURCE_CD, &CControlTestDlg::OnUpdateCDSource)
  ON_UPDATE_COMMAND_UI(ID_SOURCE_AM, &CControlTestDlg::OnUpdateRadioSource)
  ON_UPDATE_COMMAND_UI(ID_SOURCE_FM, &CControlTestDlg::OnUpdateRadioSource)
  ON_UPDATE_COMMAND_UI(ID_SOURCE_AUX, &CControlTestDlg::OnUpdateRadioSource)
  ON_UPDATE_COMMAND_UI(ID_SOURCE_WEB_RADIO, &CControlTestDlg::OnUpdateWebSource)
  ON_UPDATE_COMMAND_UI(ID_SOURCE_MUSIC_FILES, &CControlTestDlg::OnUpdateFileSource)
  ON_UPDATE_COMMAND_UI(ID_PLAY, &CControlTestDlg::OnUpdatePlayCommand)
  ON_UPDATE_COMMAND_UI(ID_PAUSE, &CControlTestDlg::OnUpdatePauseCommand)
  ON_UPDATE_COMMAND_UI(ID_STOP, &CControlTestDlg::OnUpdateStopCommand)
  ON_UPDATE_COMMAND_UI(ID_SHOW_PLAYLIST_EDITOR, &CControlTestDlg::OnUpdateShowEditor)
  ON_UPDATE_COMMAND_UI(ID_MENU_PRESET1, &CControlTestDlg::OnUpdateMenuPreset)
  ON_UPDATE_COMMAND_UI(ID_MENU_PRESET2, &CControlTestDlg::OnUpdateMenuPreset)
  ON_UPDATE_COMMAND_UI(ID_MENU_PRESET3, &CControlTestDlg::OnUpdateMenuPreset)
  ON_UPDATE_COMMAND_UI(ID_MENU_PRESET4, &CControlTestDlg::OnUpdateMenuPreset)
  ON_UPDATE_COMMAND_UI(ID_MENU_PRESET5, &CControlTestDlg::OnUpdateMenuPreset)
  ON_UPDATE_COMMAND_UI(ID_MENU_PRESET6, &CControlTestDlg::OnUpdateMenuPreset)
  ON_UPDATE_COMMAND_UI(ID_MUTE, &CControlTestDlg::OnUpdateMute)
  ON_UPDATE_COMMAND_UI(ID_CD_PLAY, &CControlTestDlg::OnUpdateCDPlay)
  ON_UPDATE_COMMAND_UI(ID_CD_STOP, &CControlTestDlg::OnUpdateCDStop)
  ON_UPDATE_COMMAND_UI(ID_CD_PREVIOUS_TRACK, &CControlTestDlg::OnUpdateCDPrevious)
  ON_UPDATE_COMMAND_UI(ID_CD_NEXT_TRACK, &CControlTestDlg::OnUpdateCDNext)
  ON_UPDATE_COMMAND_UI(ID_EXTENDED_INFO, &CControlTestDlg::OnUpdateExtendedInfo)
  ON_UPDATE_COMMAND_UI(ID_FILE_PLAY, &CControlTestDlg::OnUpdateFilePlay)
  ON_UPDATE_COMMAND_UI(ID_FILE_NEXT_TRACK, &CControlTestDlg::OnUpdateFileNext)
  ON_UPDATE_COMMAND_UI(ID_FILE_PREVIOUS_TRACK, &CControlTestDlg::OnUpdateFilePrevious)
  ON_UPDATE_COMMAND_UI(ID_FILE_STOP, &CControlTestDlg::OnUpdateFileStop)
  ON_UPDATE_COMMAND_UI(ID_PLAY_SELECTION, &CControlTestDlg::OnUpdatePlaySelection)
  ON_UPDATE_COMMAND_UI(ID_EDIT_STATION, &CControlTestDlg::OnUpdateStationSelected)
  ON_UPDATE_COMMAND_UI(ID_DELETE_STATION, &CControlTestDlg::OnUpdateStationSelected)
  ON_UPDATE_COMMAND_UI(ID_WEB_EDIT_STATION, &CControlTestDlg::OnUpdateWebEditStation)
  ON_UPDATE_COMMAND_UI(ID_WEB_DELETE_STATION, &CControlTestDlg::OnUpdateWebSelected)
  ON_UPDATE_COMMAND_UI(ID_WEB_ADD_STATION, &CControlTestDlg::OnUpdateAlways)
  ON_UPDATE_COMMAND_UI(ID_WEB_PLAY, &CControlTestDlg::OnUpdateWebPlay)
  ON_UPDATE_COMMAND_UI(ID_WEB_STOP, &CControlTestDlg::OnUpdateWebStop)
  ON_UPDATE_COMMAND_UI(ID_SET_PRESET, &CControlTestDlg::OnUpdateSetPreset)
  ON_UPDATE_COMMAND_UI_RANGE(ID_SORT_FREQUENCY, ID_SORT_TYPE, &CControlTestDlg::OnUpdateStationSort)
  ON_UPDATE_COMMAND_UI_RANGE(ID_WEB_SORT_LOCATION, ID_WEB_SORT_URL, &CControlTestDlg::OnUpdateWebSort)
  ON_UPDATE_COMMAND_UI_RANGE(ID_FINDER_SORT_FIRST, ID_FINDER_SORT_LAST, &CControlTestDlg::OnUpdateFinderSort)
END_MESSAGE_MAP()

CControlTestDlg::CControlTestDlg(CWnd* parent) : CBmpDialog(IDD_MAIN_WINDOW, parent) {
  // These values live in the application object, which outlasts the window, so without the reset a
  // new window would start with the state an earlier one left.
  auto& app = theApp();
  app.m_page = -1;
  app.m_playState = 0;
  app.m_filePlayMode = 0;
  app.m_cdPlayMode = 0;
  // The default of -1 counts as on, since the test is only for not 0; a setting of 0 turns analog
  // play off.
  m_analogCD = app.GetRecordingSetting("PlayUsingAnalog", -1, 0) != 0;
  // The whole || expression is the condition of the ?:, so the display panel and the presets
  // become drop buttons and the rest plain ones. Presets are found by range: a button id numbered
  // between IDC_PRESET1 and IDC_PRESET6 would become a drop button too.
  for (UINT id : mainwnd::ButtonIds()) m_buttons[id] = id == IDC_DISPLAY_PANEL || (id >= IDC_PRESET1 && id <= IDC_PRESET6) ? std::make_unique<CDropButton>()
                                                                                               : std::make_unique<CVlkButton>();
  for (UINT id : mainwnd::LabelIds()) m_labels[id] = std::make_unique<CSkinStatic>();
  for (UINT id : mainwnd::EditIds()) m_edits[id] = std::make_unique<CSkinEdit>();
}

// Takes back the shared pointers only where they still lead to this window or to the application's
// station lists, so that a replacement set by someone else stays. The CD player is closed only if
// the dialog had a window or a timer; one that was merely constructed leaves it alone.
CControlTestDlg::~CControlTestDlg() {
  if (theApp().m_mainDlg == this) theApp().m_mainDlg = nullptr;
  if (&RadioStationTables().Working() == &theApp().m_stations.m_radioZipTable) RadioStationTables().SetWorkingTable(nullptr);
  if (&StationWindowLists() == &theApp().m_stations) SetStationWindowLists(nullptr);
  // The engine reported to this window; it goes with it.
  if (GetSafeHwnd() || m_timerId) theApp().m_cdPlayer.Close();
}

void CControlTestDlg::DoDataExchange(CDataExchange* dx) {
  CBmpDialog::DoDataExchange(dx);
  // The maps supply both id and object, so an id added to the mainwnd tables is bound here without
  // a new line; controls held as single members need their own.
  for (auto& [id, b] : m_buttons) DDX_Control(dx, static_cast<int>(id), *b);
  for (auto& [id, l] : m_labels) DDX_Control(dx, static_cast<int>(id), *l);
  for (auto& [id, e] : m_edits) DDX_Control(dx, static_cast<int>(id), *e);
  DDX_Control(dx, IDC_SEARCH, m_searchBox);
  DDX_Control(dx, IDC_HOME_LINK, m_homeLink);
  DDX_Control(dx, IDC_STATION_INFO_LINK, m_infoLink);
  DDX_Control(dx, IDC_POSITION_SLIDER, m_positionSlider);
  DDX_Control(dx, IDC_DATA_CD_TREE, m_dataCDTree);
  DDX_Control(dx, IDC_PLAYLIST_TREE, m_playlistTree);
  DDX_Control(dx, IDC_TRACK_LIST, m_cdTrackGrid);
  DDX_Control(dx, IDC_STATION_LIST, m_stationGrid);
  DDX_Control(dx, IDC_FINDER_LIST, m_finderGrid);
  DDX_Control(dx, IDC_WEB_LIST, m_webGrid);
}

// Null for an id outside the table and for a button without a window yet. The map keeps ownership.
// It uses find because [] would insert an empty pointer, which the loop in DoDataExchange would
// then dereference.
CVlkButton* CControlTestDlg::Button(UINT id) {
  auto it = m_buttons.find(id);
  return it == m_buttons.end() || !it->second->GetSafeHwnd() ? nullptr : it->second.get();
}

// Accepts null, so the result of Button() can be passed straight in. Both sides are compared as
// true or false, and an unchanged state returns early, which spares a repaint when the same state
// is set again and again.
void CControlTestDlg::SetLit(CVlkButton* b, BOOL lit) {
  if (!b || (b->m_checked != 0) == (lit != 0)) return;
  b->m_checked = lit ? TRUE : FALSE;
  if (b->GetSafeHwnd()) b->Invalidate(FALSE);
}

CSkinStatic* CControlTestDlg::Label(UINT id) {
  auto it = m_labels.find(id);
  return it == m_labels.end() || !it->second->GetSafeHwnd() ? nullptr : it->second.get();
}

// Goes through GetDlgItem and not the maps, so it also reaches the grids, trees and links.
void CControlTestDlg::ShowControl(UINT id, BOOL show) {
  if (CWnd* w = GetDlgItem(static_cast<int>(id))) w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// A button from the map is switched by its own EnableButton and the method ends there;
// EnableWindow is for the other controls.
void CControlTestDlg::EnableControl(UINT id, BOOL enable) {
  if (CVlkButton* b = Button(id)) {
    b->EnableButton(enable);
    return;
  }
  if (CWnd* w = GetDlgItem(static_cast<int>(id))) w->EnableWindow(enable);
}

void CControlTestDlg::SetFieldText(UINT id, const std::string& text) {
  auto it = m_edits.find(id);
  if (it == m_edits.end() || !it->second->GetSafeHwnd()) return;
  it->second->SetWindowText(text);
  // Puts the caret at the start with nothing selected, so that a text longer than the field shows
  // its beginning.
  it->second->SetSel(0, 0);
}

void CControlTestDlg::SetLabelText(UINT id, const std::string& text) {
  if (CSkinStatic* l = Label(id)) l->SetText(text);
}

// Other handlers of this window can run before this returns, so a caller must not rely on state it
// read before the call.
void CControlTestDlg::PumpMessages() { theApp().PumpMessages(); }

BOOL CControlTestDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word is the command id, the high word the notification code, and lParam the control's
  // handle, 0 for a menu or key. A key's code 1 thus becomes 0, while a combo box's CBN_SELCHANGE,
  // also 1, stays 1 because its lParam is set.
  const UINT id = LOWORD(wParam);
  // A key of the accelerator table (code 1, no control) runs its command as the menu item does.
  const UINT code = !lParam && HIWORD(wParam) == 1 ? 0 : HIWORD(wParam);
  // A command from a menu or a key runs only when its update handler leaves it enabled.
  if (!lParam) {
    // The state is asked for afresh because a key can arrive without its menu ever having been
    // opened. A disabled command is swallowed with TRUE; one without an update handler goes on.
    CCmdUI ui;
    ui.m_nID = id;
    if (OnUpdateCommand(&ui) && !ui.m_bEnabled) return TRUE;
  }
  // The command table has the first say, and the base class sees only what it declines.
  if (mainwnd::RunCommand(*this, id, code)) return TRUE;
  return CBmpDialog::OnCommand(wParam, lParam);
}

LRESULT CControlTestDlg::OnSysCommandMsg(WPARAM wParam, LPARAM lParam) {
  // The system uses the low four bits of this wParam itself, and they are passed on unmasked:
  // 0xF012 is still SC_MOVE (0xF010).
  OnSysCommand(static_cast<UINT>(wParam), lParam);
  return 0;
}
