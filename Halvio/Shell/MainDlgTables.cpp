#include "Halvio/Shell/MainDlgTables.h"

#include "Diag.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Controls/ControlMessages.h"
#include "Halvio/Controls/GridEngine.h"
#include "platform/ui/Messages.h"

namespace mainwnd {

const std::vector<UINT>& ButtonIds() {
  static const std::vector<UINT> ids = {1063, 1071, 1150, 1151, 1299, 1136, 1245, 1153, 1152, 1155, 1158, 1156,
                                        1403, 1400, 1358, 1164, 1175, 1366, 1236, 1238, 1237, 1239, 1379, 1382,
                                        1378, 1381, 1408, 1412, 1225, 1109, 1189, 1191, 1193, 1195, 1197, 1199,
                                        1058, 1249, 1247, 1028, 1010, 1066, 1008, 1377, 1176, 1031, 1085, 1084,
                                        1107, 1035, 1032, 1106, 1242, 1033};
  return ids;
}

const std::vector<UINT>& LabelIds() {
  static const std::vector<UINT> ids = {1294, 1316, 1352, 1350, 1311, 1349, 1321, 1348, 1336,
                                        1337, 1302, 1297, 1306, 1292, 1340, 1356};
  return ids;
}

const std::vector<UINT>& EditIds() {
  static const std::vector<UINT> ids = {1301, 1296, 1305, 1291};
  return ids;
}

int ViewOfButton(UINT id) {
  switch (id) {
    case 1028: return 0;
    case 1010: return 1;
    case 1066: return 2;
    case 1008: return 3;
    case 1377: return 4;
    case 1247: return 5;
    case 1176: return 6;
    default: return -1;
  }
}

namespace {

constexpr UINT kComboKillFocus = 4;

// One command (a control's notification code, 0 for clicks, menu items and keys) and its handler.
struct Command {
  UINT id, idLast;
  UINT code;
  void (*run)(CControlTestDlg& d, UINT id);
};

#define CMD(id, body) Command{id, id, 0, [](CControlTestDlg& d, UINT id_) { (void)d; (void)id_; body; }}
#define CMD_CODE(id, code, body) Command{id, id, code, [](CControlTestDlg& d, UINT id_) { (void)d; (void)id_; body; }}
#define CMD_RANGE(id, idLast, body) Command{id, idLast, 0, [](CControlTestDlg& d, UINT id_) { (void)d; (void)id_; body; }}

const std::vector<Command>& Commands() {
  static const std::vector<Command> table = {
      // Finder views.
      CMD(1008, d.ShowFinderView(3, 0)), CMD(1010, d.ShowFinderView(1, 0)), CMD(1028, d.ShowFinderView(0, 0)),
      CMD(1066, d.ShowFinderView(2, 0)), CMD(1377, d.ShowFinderView(4, 0)), CMD(1247, d.ShowFinderView(5, 0)),
      CMD(1176, d.ShowFinderView(6, 0)),
      // Buttons.
      CMD(1031, d.OnCdCheckAll()), CMD(1032, d.OnCdGetTrackInfo()), CMD(1033, d.OnPlaySelection()), CMD(1035, d.OnCdRecord()),
      CMD(1058, d.OnShowAll()), CMD(1063, d.OnExit()), CMD(1069, ), CMD(1071, d.OnHelpCommand()), CMD(1084, d.OnDeleteStation()),
      CMD(1085, d.OnDeleteItems()), CMD(1106, d.OnEditPlaylists()), CMD(1421, d.OnEditPlaylists()), CMD(1107, d.OnEditStation()),
      CMD(1109, d.OnEject()), CMD(1150, d.OnMinimizeButton()), CMD(1151, d.OnToggleExpanded()), CMD(1160, d.OnToggleExpanded()),
      CMD(1152, d.OnModeAm()), CMD(1153, d.OnModeCd()), CMD(1154, d.OnModeCdA()), CMD(1155, d.OnModeFm()),
      CMD(1156, d.OnModePlayfile()), CMD(1157, d.OnModePlayfileA()), CMD(1158, d.OnModeWebradio()),
      CMD(1159, d.OnModeWebradioA()), CMD(1164, ), CMD(1175, d.OnPlayPause()), CMD(1366, d.OnStop()),
      CMD(1189, d.OnPreset(1)), CMD(1191, d.OnPreset(2)), CMD(1193, d.OnPreset(3)), CMD(1195, d.OnPreset(4)),
      CMD(1197, d.OnPreset(5)), CMD(1199, d.OnPreset(6)),
      CMD(1190, d.OnMenuPreset(1)), CMD(1192, d.OnMenuPreset(2)), CMD(1194, d.OnMenuPreset(3)), CMD(1196, d.OnMenuPreset(4)),
      CMD(1198, d.OnMenuPreset(5)), CMD(1200, d.OnMenuPreset(6)),
      CMD(1218, ), CMD(1225, d.OnMode()), CMD(1226, ),
      CMD(1236, d.OnPreviousClick()), CMD(1237, d.OnSeekDownClick()), CMD(1238, d.OnNextClick()), CMD(1239, d.OnSeekUpClick()),
      CMD(1378, d.OnRewind()), CMD(1379, d.OnTuneDownButton()), CMD(1381, d.OnFastForward()), CMD(1382, d.OnTuneUpButton()),
      CMD(1242, d.OnSetPreset()), CMD(1243, d.OnFocusSearch()), CMD(1245, d.OnSetup()), CMD(1387, d.OnUpdateMusicFiles()),
      CMD(1389, d.OnUpdateStationList()), CMD(1400, d.OnVolumeDown()), CMD(1401, d.OnVolumeDownKey()),
      CMD(1403, d.OnVolumeUp()), CMD(1404, d.OnVolumeUpKey()), CMD(1408, d.OnWebPlay()), CMD(1412, d.StopWebStream()),
      // Held and mirrored presses of the transport buttons.
      CMD_CODE(1236, VLK_LONG_REPEAT, d.OnPreviousTrackLong()), CMD_CODE(1236, VLK_REMOTE_REPEAT, d.OnPreviousTrack()),
      CMD_CODE(1236, VLK_REMOTE_LONG_REPEAT, d.OnPreviousTrackHeld()), CMD_CODE(1236, 0x300, ),
      CMD_CODE(1238, VLK_LONG_REPEAT, d.OnNextTrackLong()), CMD_CODE(1238, VLK_REMOTE_REPEAT, d.OnNextTrack()),
      CMD_CODE(1238, VLK_REMOTE_LONG_REPEAT, d.OnNextTrackHeld()), CMD_CODE(1238, 0x300, ),
      CMD_CODE(1378, VLK_LONG_REPEAT, d.OnRewindLong()), CMD_CODE(1381, VLK_LONG_REPEAT, d.OnFastForwardLong()),
      CMD_CODE(1379, VLK_LONG_REPEAT, d.OnTuneDownButton()), CMD_CODE(1379, VLK_REMOTE_REPEAT, d.OnTuneDownButton()),
      CMD_CODE(1379, VLK_REMOTE_LONG_REPEAT, d.OnTuneDownButton()), CMD_CODE(1382, VLK_LONG_REPEAT, d.OnTuneUpButton()),
      CMD_CODE(1382, VLK_REMOTE_REPEAT, d.OnTuneUpButton()), CMD_CODE(1382, VLK_REMOTE_LONG_REPEAT, d.OnTuneUpButton()),
      // Search box and album fields.
      CMD_CODE(1124, CBN_SELCHANGE, d.OnSelchangeSearchCombo()), CMD_CODE(1124, kComboKillFocus, d.OnKillfocusSearchCombo()),
      CMD_CODE(1124, CBN_EDITCHANGE, d.OnEditchangeSearchCombo()), CMD_CODE(1291, EN_KILLFOCUS, d.OnKillfocusStaticAlbum()),
      CMD_CODE(1296, EN_KILLFOCUS, d.OnKillfocusStaticArtist()), CMD_CODE(1301, EN_KILLFOCUS, d.OnKillfocusStaticCategory()),
      CMD_CODE(1305, EN_KILLFOCUS, d.OnKillfocusStaticComposer()),
      // The lists (an edited cell arrives with code 0, like a click).
      CMD(1361, d.OnGridEdited()), CMD(1406, d.OnGridEdited()), CMD(1128, d.OnGridEdited()), CMD(1376, d.OnGridEdited()),
      CMD_CODE(1376, GRID_NOTIFY_SELCHANGE, d.OnSelchangeTrackList()), CMD_CODE(1361, GRID_NOTIFY_SELCHANGE, d.OnSelchangeStationList()),
      CMD_CODE(1406, GRID_NOTIFY_SELCHANGE, d.OnSelchangeWebList()), CMD_CODE(1128, GRID_NOTIFY_SELCHANGE, d.OnSelchangeFinderList()),
      CMD_CODE(1376, GRID_NOTIFY_DBLCLK, d.OnDblclkTrackList()), CMD_CODE(1361, GRID_NOTIFY_DBLCLK, d.OnDblclkStationList()),
      CMD_CODE(1406, GRID_NOTIFY_DBLCLK, d.OnDblclkWebList()), CMD_CODE(1128, GRID_NOTIFY_DBLCLK, d.OnDblclkFinderList()),
      // Menu items and keys (the menu's previous and next track are plain skips).
      CMD(32771, d.OnAbout()), CMD(32772, d.OnCdCheckAll()), CMD(32773, d.OnMenuAm()), CMD(32774, d.OnAuxMode()),
      CMD(32775, d.CreateCDDBControl()), CMD(32776, d.OnEject()), CMD(32777, d.OnExtendedInformation()),
      CMD(32778, d.OnMenuCd()), CMD(32779, d.OnMusicBrowser()), CMD(32780, d.SkipTrackCommand(1)), CMD(32781, d.OnPlayPause()),
      CMD(32782, d.SkipTrackCommand(-1)), CMD(32783, d.OnStop()), CMD(32784, d.OnDeleteStation()), CMD(32785, d.OnEditStation()),
      CMD(32786, d.SkipTrackCommand(1)), CMD(32787, d.OnPlayPause()), CMD(32788, d.OnFilePresets()), CMD(32789, d.SkipTrackCommand(-1)),
      CMD(32790, d.OnStop()), CMD(32791, d.OnMenuFm()), CMD_RANGE(32792, 32796, d.OnLink(id_)), CMD(32797, d.OnMenuPopup()),
      CMD(32798, d.OnMenuMute()), CMD(32799, d.OnPlayPause()), CMD(32800, d.OnPlayPause()), CMD(32801, d.OnPlaySelection()),
      CMD(32809, d.OnShowPlaylistEditor()), CMD(32810, d.OnSetup()), CMD(32817, ), CMD(32818, d.OnMode()),
      CMD(32819, d.OnSeekDown()), CMD(32820, d.OnSeekUp()), CMD(32821, d.OnSetPreset()), CMD(32822, d.OnHelpCommand()),
      CMD(32823, ), CMD_RANGE(32824, 32831, d.OnSortStations(id_)), CMD(32832, d.OnStop()), CMD(32833, d.OnTuneDown()),
      CMD(32834, d.OnTuneUp()), CMD(32835, d.OnCdCheckAll()), CMD(32836, d.OnDeleteStation()), CMD(32837, d.OnEditStation()),
      CMD(32838, d.OnNextStation()), CMD(32839, d.OnWebPlay()), CMD(32840, d.OnWebPresets()), CMD(32841, d.OnPreviousStation()),
      CMD_RANGE(32842, 32847, d.OnSortWebStations(id_)), CMD(32848, d.StopWebStream()),
      CMD_RANGE(32900, 32916, d.OnSortFinder(id_)), CMD(32918, d.OnPlaySelection()), CMD(32940, d.OnExportPlaylist()),
      CMD(32941, d.OnSwitchToEditor()), CMD(32943, d.OnNextList()), CMD(57669, d.OnHelpCommand()), CMD(57670, d.OnHelp()),
  };
  return table;
}

#undef CMD
#undef CMD_CODE
#undef CMD_RANGE

const Command* FindCommand(UINT id, UINT code) {
  for (const Command& c : Commands())
    if (id >= c.id && id <= c.idLast && c.code == code) return &c;
  return nullptr;
}

}  // namespace

bool RunCommand(CControlTestDlg& d, UINT id, UINT code) {
  const Command* c = FindCommand(id, code);
  if (!c) return false;
  c->run(d, id);
  return true;
}

bool HasCommand(UINT id) { return FindCommand(id, 0) != nullptr; }

}  // namespace mainwnd
