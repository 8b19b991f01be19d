#include "Halvio/Shell/MainDlgTables.h"

#include "Diag.h"
#include "Halvio/Shell/ControlTestDlg.h"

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

bool RunCommand(CControlTestDlg& d, UINT id, UINT code) {
  (void)code;
  if (const int view = ViewOfButton(id); view >= 0) {
    d.ShowFinderView(view, TRUE);
    return true;
  }
  if (id >= 32824 && id <= 32831) {
    d.OnSortStations();
    return true;
  }
  if (id >= 32842 && id <= 32847) {
    d.OnSortWebStations(id);
    return true;
  }
  if (id >= 32900 && id <= 32916) {
    d.OnSortFinder(id);
    return true;
  }
  switch (id) {
    case 1063: d.OnExit(); return true;
    case 1071:
    case 57669:
    case 32822: d.OnHelpCommand(); return true;
    case 1150: d.OnMinimizeButton(); return true;
    case 1151: d.OnToggleExpanded(); return true;
    case 1153: d.OnModeCd(); return true;
    case 1154: d.OnModeCdA(); return true;
    case 1152: d.OnModeAm(); return true;
    case 1155: d.OnModeFm(); return true;
    case 1158: d.OnModeWebradio(); return true;
    case 1159: d.OnModeWebradioA(); return true;
    case 1156: d.OnModePlayfile(); return true;
    case 1157: d.OnModePlayfileA(); return true;
    case 32774: d.OnAuxMode(); return true;
    case 32778: d.OnMenuCd(); return true;
    case 32791: d.OnMenuFm(); return true;
    case 32773: d.OnMenuAm(); return true;
    case 32788: d.OnFilePresets(); return true;
    case 32840: d.OnWebPresets(); return true;
    case 1106:
    case 1421: d.OnEditPlaylists(); return true;
    case 1245: d.OnSetup(); return true;
    case 1175: d.OnPlayPause(); return true;
    case 1366: d.OnStop(); return true;
    case 1225: d.OnMode(); return true;
    case 1109: d.OnEject(); return true;
    case 1408:
    case 32839: d.OnWebPlay(); return true;
    case 1412:
    case 32848: d.StopWebStream(); return true;
    case 1033: d.OnPlaySelection(); return true;
    case 1058: d.OnShowAll(); return true;
    case 1085: d.OnDeleteItems(); return true;
    case 1084: d.OnDeleteStation(); return true;
    case 1107: d.OnEditStation(); return true;
    case 1035: d.OnCdRecord(); return true;
    case 1032: d.OnCdGetTrackInfo(); return true;
    case 1242: d.OnSetPreset(); return true;
    case 1189:
    case 1191:
    case 1193:
    case 1195:
    case 1197:
    case 1199: d.OnPreset(static_cast<int>(id - 1189) / 2 + 1); return true;
    case 1403: d.OnVolumeUp(); return true;
    case 1400: d.OnVolumeDown(); return true;
    case 1164: d.OnMenuMute(); return true;
    case 1236: d.OnPreviousTrack(); return true;
    case 1238: d.OnNextTrack(); return true;
    case 1378: d.OnRewind(); return true;
    case 1381: d.OnFastForward(); return true;
    case 1379: d.OnTuneDown(); return true;
    case 1382: d.OnTuneUp(); return true;
    case 1237: d.OnSeekDown(); return true;
    case 1239: d.OnSeekUp(); return true;
    case 1069:
    case 32823: return true;
    case 32797: d.OnMenuPopup(); return true;
    case 32771: d.OnAbout(); return true;
    case 57670: d.OnHelp(); return true;
    case 32809: d.OnShowPlaylistEditor(); return true;
    case 32799:
    case 32800:
    case 32781:
    case 32787: d.OnPlayPause(); return true;
    case 32810: d.OnSetup(); return true;
    case 32818: d.OnMode(); return true;
    case 32832:
    case 32783:
    case 32790: d.OnStop(); return true;
    case 32782:
    case 32789: d.OnPreviousTrack(); return true;
    case 32780:
    case 32786: d.OnNextTrack(); return true;
    case 32801:
    case 32918: d.OnPlaySelection(); return true;
    case 32776: d.OnEject(); return true;
    case 32785:
    case 32837: d.OnEditStation(); return true;
    case 32784:
    case 32836: d.OnDeleteStation(); return true;
    case 32772:
    case 32835: d.OnCdCheckAll(); return true;
    case 32798: d.OnMenuMute(); return true;
    case 32819: d.OnSeekDown(); return true;
    case 32820: d.OnSeekUp(); return true;
    case 32833: d.OnTuneDown(); return true;
    case 32834: d.OnTuneUp(); return true;
    case 32838: d.OnNextStation(); return true;
    case 32841: d.OnPreviousStation(); return true;
    case 32779: d.OnMusicBrowser(); return true;
    case 32777: d.OnExtendedInformation(); return true;
    case 32775: d.CreateCDDBControl(); return true;
    case 32792:
    case 32793:
    case 32794:
    case 32795:
    case 32796: d.OnLinkMaker(); return true;
    case 32940: d.OnExportPlaylist(); return true;
    case 1387: d.OnUpdateMusicFiles(); return true;
    case 1243: d.OnFocusSearch(); return true;
    case 32941: d.OnSwitchToEditor(); return true;
    case 32943: d.OnNextList(); return true;
    case 32821: d.OnSetPreset(); return true;
    case 1031: d.OnCdCheckAll(); return true;
    case 1190:
    case 1192:
    case 1194:
    case 1196:
    case 1198:
    case 1200: d.OnMenuPreset(static_cast<int>(id - 1188) / 2); return true;
    default: return false;
  }
}

}  // namespace mainwnd
