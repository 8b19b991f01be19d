/*
 * Turns a command's id and notification code into a call on the main window, by way of one
 * constant table of small functions. RunCommand and HasCommand both search that table through
 * FindCommand, so for code 0 what is reported as present and what can be run agree. The id lists
 * and ViewOfButton stand beside it as plain data, and share their ids and view numbers with the
 * table's entries. The lists and the table are built on first use and not changed afterwards.
 * Handlers get the dialog by reference, so the window's state stays in the dialog and none of it
 * is kept here.
 */
#include "Halvio/Shell/MainDlgTables.h"

#include "Diag.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/ControlMessages.h"
#include "Halvio/Controls/GridEngine.h"
#include "platform/ui/Help.h"
#include "platform/ui/Messages.h"
#include "HalvioIds.h"

namespace mainwnd {

// The list is a function-local static: it is built once, on the first call, and the reference
// stays good until the program's statics are destroyed. Callers can keep the reference instead of
// copying the vector.
const std::vector<UINT>& ButtonIds() {
  // Membership here does not give an id a command. IDC_CAPTION_BAR, IDC_DISPLAY_PANEL,
  // IDC_VOLUME_DISPLAY and IDC_FINDER_LEGEND have no entry of their own in Commands(), and
  // IDC_MUTE has one with an empty body. A new button that should react to a click therefore needs
  // both a place in this list and an entry there.
  static const std::vector<UINT> ids = {IDC_CLOSE, IDC_CONTEXT_HELP, IDC_MINIMIZE, IDC_TOGGLE_EXPANDED, IDC_CAPTION_BAR, IDC_DISPLAY_PANEL, IDC_SETUP, IDC_SOURCE_CD, IDC_SOURCE_AM, IDC_SOURCE_FM, IDC_SOURCE_WEB_RADIO, IDC_SOURCE_MUSIC_FILES,
                                        IDC_VOLUME_UP, IDC_VOLUME_DOWN, IDC_VOLUME_DISPLAY, IDC_MUTE, IDC_PLAY_PAUSE, IDC_STOP, IDC_PREVIOUS, IDC_NEXT, IDC_SEEK_DOWN, IDC_SEEK_UP, IDC_TUNE_DOWN, IDC_TUNE_UP,
                                        IDC_REWIND, IDC_FAST_FORWARD, IDC_WEB_PLAY, IDC_WEB_STOP, IDC_PLAY_MODE, IDC_EJECT, IDC_PRESET1, IDC_PRESET2, IDC_PRESET3, IDC_PRESET4, IDC_PRESET5, IDC_PRESET6,
                                        IDC_SHOW_ALL, IDC_FINDER_LEGEND, IDC_VIEW_PLAYLISTS, IDC_VIEW_TYPES, IDC_VIEW_ARTISTS, IDC_VIEW_COMPOSERS, IDC_VIEW_ALBUMS, IDC_VIEW_TRACKS, IDC_VIEW_PLAYING_NOW, IDC_UNCHECK_ALL, IDC_DELETE_ITEM, IDC_DELETE_STATION,
                                        IDC_EDIT_STATION, IDC_RECORD_CD, IDC_GET_TRACK_INFO, IDC_EDIT_PLAYLISTS, IDC_SET_PRESET, IDC_PLAY_SELECTION};
  return ids;
}

// Built on the first call and shared by reference, as with ButtonIds. None of these ids is in the
// button or edit list, so an id belongs to one kind only; keep that when adding one.
const std::vector<UINT>& LabelIds() {
  static const std::vector<UINT> ids = {IDC_DISPLAY_ALBUM, IDC_DISPLAY_LEGEND, IDC_DISPLAY_TRACK, IDC_TRACK_COUNTER, IDC_ELAPSED_TIME, IDC_TOTAL_TIME, IDC_PLAY_STATUS, IDC_ALBUM_TOTAL, IDC_RECORD_STATUS,
                                        IDC_RECORD_STATUS_TEXT, IDC_TYPE_LABEL, IDC_ARTIST_LABEL, IDC_COMPOSER_LABEL, IDC_ALBUM_LABEL, IDC_SEARCH_LABEL, IDC_VIEWS_LABEL};
  return ids;
}

const std::vector<UINT>& EditIds() {
  // These four fields each have an EN_KILLFOCUS entry in Commands(), so a field's handler runs
  // when the focus leaves it. IDC_SEARCH is not among them: its entries use combo box codes
  // instead.
  static const std::vector<UINT> ids = {IDC_TYPE_EDIT, IDC_ARTIST_EDIT, IDC_COMPOSER_EDIT, IDC_ALBUM_EDIT};
  return ids;
}

// The numbers must agree with the first argument of ShowFinderView in the command table:
// IDC_VIEW_ALBUMS gives 3 here and runs ShowFinderView(3, 0) there. PlayingNowShown also compares
// against 6, so renumbering a view means changing all of these places together.
int ViewOfButton(UINT id) {
  switch (id) {
    case IDC_VIEW_TYPES: return 0;
    case IDC_VIEW_ARTISTS: return 1;
    case IDC_VIEW_COMPOSERS: return 2;
    case IDC_VIEW_ALBUMS: return 3;
    case IDC_VIEW_TRACKS: return 4;
    case IDC_VIEW_PLAYLISTS: return 5;
    case IDC_VIEW_PLAYING_NOW: return 6;
    // View 0 is a real view, so callers have to test for a negative result and not for zero.
    default: return -1;
  }
}

namespace {

// Has the value of the Win32 code CBN_KILLFOCUS. It must stay different from CBN_SELCHANGE and
// CBN_EDITCHANGE, because the three entries of IDC_SEARCH are told apart by their code alone.
constexpr UINT kComboKillFocus = 4;

// One command (a control's notification code, 0 for clicks, menu items and keys) and its handler.
struct Command {
  // Both ends belong to the range. An entry for a single command has the same id in both, so one
  // comparison serves both sorts of entry.
  UINT id, idLast;
  UINT code;
  // A plain function pointer, which a lambda converts to only when it captures nothing. A handler
  // therefore works solely with the dialog and the id it is given.
  void (*run)(CControlTestDlg& d, UINT id);
};

// The lambda's parameter is called id_ because id is the macro's own parameter and would be
// replaced by the argument. An empty body leaves a lone semicolon: the command is found and counts
// as handled, but does nothing. The void casts keep bodies that use neither parameter free of
// warnings. A comma in a body has to stand inside parentheses, or the preprocessor takes it for
// the next macro argument.
#define CMD(id, body) Command{id, id, 0, [](CControlTestDlg& d, UINT id_) { (void)d; (void)id_; body; }}
// For entries that answer a particular notification. The same id can appear several times with
// different codes, as IDC_PREVIOUS does for a click and for its repeat codes.
#define CMD_CODE(id, code, body) Command{id, id, code, [](CControlTestDlg& d, UINT id_) { (void)d; (void)id_; body; }}
// For a run of consecutive ids with one handler. The body needs id_ to know which of them came, as
// in OnLink(id_) and the sort handlers.
#define CMD_RANGE(id, idLast, body) Command{id, idLast, 0, [](CControlTestDlg& d, UINT id_) { (void)d; (void)id_; body; }}

// The order of entries matters only where two match the same id and code: the search stops at the
// first, so the later one would never run. Check the id ranges before adding an entry, since an id
// that falls inside an earlier range with code 0 is already taken.
const std::vector<Command>& Commands() {
  // Static, so that the pointers FindCommand returns into the vector stay valid after the call.
  // The vector is const and cannot reallocate under them.
  static const std::vector<Command> table = {
      // Finder views.
      CMD(IDC_VIEW_ALBUMS, d.ShowFinderView(3, 0)), CMD(IDC_VIEW_ARTISTS, d.ShowFinderView(1, 0)), CMD(IDC_VIEW_TYPES, d.ShowFinderView(0, 0)),
      CMD(IDC_VIEW_COMPOSERS, d.ShowFinderView(2, 0)), CMD(IDC_VIEW_TRACKS, d.ShowFinderView(4, 0)), CMD(IDC_VIEW_PLAYLISTS, d.ShowFinderView(5, 0)),
      CMD(IDC_VIEW_PLAYING_NOW, d.ShowFinderView(6, 0)),
      // Buttons.
      CMD(IDC_UNCHECK_ALL, d.OnCdCheckAll()), CMD(IDC_GET_TRACK_INFO, d.OnCdGetTrackInfo()), CMD(IDC_PLAY_SELECTION, d.OnPlaySelection()), CMD(IDC_RECORD_CD, d.OnCdRecord()),
      CMD(IDC_SHOW_ALL, d.OnShowAll()), CMD(IDC_CLOSE, d.OnExit()), CMD(ID_IGNORED_1069, ), CMD(IDC_CONTEXT_HELP, d.OnHelpCommand()), CMD(IDC_DELETE_STATION, d.OnDeleteStation()),
      CMD(IDC_DELETE_ITEM, d.OnDeleteItems()), CMD(IDC_EDIT_PLAYLISTS, d.OnEditPlaylists()), CMD(ID_KEY_EDIT_PLAYLISTS, d.OnEditPlaylists()), CMD(IDC_EDIT_STATION, d.OnEditStation()),
      CMD(IDC_EJECT, d.OnEject()), CMD(IDC_MINIMIZE, d.OnMinimizeButton()), CMD(IDC_TOGGLE_EXPANDED, d.OnToggleExpanded()), CMD(ID_KEY_TOGGLE_EXPANDED, d.OnToggleExpanded()),
      CMD(IDC_SOURCE_AM, d.OnModeAm()), CMD(IDC_SOURCE_CD, d.OnModeCd()), CMD(ID_KEY_SOURCE_CD, d.OnModeCdA()), CMD(IDC_SOURCE_FM, d.OnModeFm()),
      CMD(IDC_SOURCE_MUSIC_FILES, d.OnModePlayfile()), CMD(ID_KEY_SOURCE_MUSIC_FILES, d.OnModePlayfileA()), CMD(IDC_SOURCE_WEB_RADIO, d.OnModeWebradio()),
      CMD(ID_KEY_SOURCE_WEB_RADIO, d.OnModeWebradioA()), CMD(IDC_MUTE, ), CMD(IDC_PLAY_PAUSE, d.OnPlayPause()), CMD(IDC_STOP, d.OnStop()),
      CMD(IDC_PRESET1, d.OnPreset(1)), CMD(IDC_PRESET2, d.OnPreset(2)), CMD(IDC_PRESET3, d.OnPreset(3)), CMD(IDC_PRESET4, d.OnPreset(4)),
      CMD(IDC_PRESET5, d.OnPreset(5)), CMD(IDC_PRESET6, d.OnPreset(6)),
      CMD(ID_MENU_PRESET1, d.OnMenuPreset(1)), CMD(ID_MENU_PRESET2, d.OnMenuPreset(2)), CMD(ID_MENU_PRESET3, d.OnMenuPreset(3)), CMD(ID_MENU_PRESET4, d.OnMenuPreset(4)),
      CMD(ID_MENU_PRESET5, d.OnMenuPreset(5)), CMD(ID_MENU_PRESET6, d.OnMenuPreset(6)),
      CMD(ID_MODE_MENU_BUTTON, ), CMD(IDC_PLAY_MODE, d.OnMode()), CMD(ID_IGNORED_1226, ),
      CMD(IDC_PREVIOUS, d.OnPreviousClick()), CMD(IDC_SEEK_DOWN, d.OnSeekDownClick()), CMD(IDC_NEXT, d.OnNextClick()), CMD(IDC_SEEK_UP, d.OnSeekUpClick()),
      CMD(IDC_REWIND, d.OnRewind()), CMD(IDC_TUNE_DOWN, d.OnTuneDownButton()), CMD(IDC_FAST_FORWARD, d.OnFastForward()), CMD(IDC_TUNE_UP, d.OnTuneUpButton()),
      CMD(IDC_SET_PRESET, d.OnSetPreset()), CMD(ID_KEY_FOCUS_SEARCH, d.OnFocusSearch()), CMD(IDC_SETUP, d.OnSetup()), CMD(IDC_UPDATE_MUSIC_FILES, d.OnUpdateMusicFiles()),
      CMD(IDC_UPDATE_STATION_LIST, d.OnUpdateStationList()), CMD(IDC_VOLUME_DOWN, d.OnVolumeDown()), CMD(ID_KEY_VOLUME_DOWN, d.OnVolumeDownKey()),
      CMD(IDC_VOLUME_UP, d.OnVolumeUp()), CMD(ID_KEY_VOLUME_UP, d.OnVolumeUpKey()), CMD(IDC_WEB_PLAY, d.OnWebPlay()), CMD(IDC_WEB_STOP, d.StopWebStream()),
      // Held and mirrored presses of the transport buttons.
      CMD_CODE(IDC_PREVIOUS, VLK_LONG_REPEAT, d.OnPreviousTrackLong()), CMD_CODE(IDC_PREVIOUS, VLK_REMOTE_REPEAT, d.OnPreviousTrack()),
      CMD_CODE(IDC_PREVIOUS, VLK_REMOTE_LONG_REPEAT, d.OnPreviousTrackHeld()), CMD_CODE(IDC_PREVIOUS, 0x300, ),
      CMD_CODE(IDC_NEXT, VLK_LONG_REPEAT, d.OnNextTrackLong()), CMD_CODE(IDC_NEXT, VLK_REMOTE_REPEAT, d.OnNextTrack()),
      CMD_CODE(IDC_NEXT, VLK_REMOTE_LONG_REPEAT, d.OnNextTrackHeld()), CMD_CODE(IDC_NEXT, 0x300, ),
      CMD_CODE(IDC_REWIND, VLK_LONG_REPEAT, d.OnRewindLong()), CMD_CODE(IDC_FAST_FORWARD, VLK_LONG_REPEAT, d.OnFastForwardLong()),
      CMD_CODE(IDC_TUNE_DOWN, VLK_LONG_REPEAT, d.OnTuneDownButton()), CMD_CODE(IDC_TUNE_DOWN, VLK_REMOTE_REPEAT, d.OnTuneDownButton()),
      CMD_CODE(IDC_TUNE_DOWN, VLK_REMOTE_LONG_REPEAT, d.OnTuneDownButton()), CMD_CODE(IDC_TUNE_UP, VLK_LONG_REPEAT, d.OnTuneUpButton()),
      CMD_CODE(IDC_TUNE_UP, VLK_REMOTE_REPEAT, d.OnTuneUpButton()), CMD_CODE(IDC_TUNE_UP, VLK_REMOTE_LONG_REPEAT, d.OnTuneUpButton()),
      // Search box and album fields.
      CMD_CODE(IDC_SEARCH, CBN_SELCHANGE, d.OnSelchangeSearchCombo()), CMD_CODE(IDC_SEARCH, kComboKillFocus, d.OnKillfocusSearchCombo()),
      CMD_CODE(IDC_SEARCH, CBN_EDITCHANGE, d.OnEditchangeSearchCombo()), CMD_CODE(IDC_ALBUM_EDIT, EN_KILLFOCUS, d.OnKillfocusStaticAlbum()),
      CMD_CODE(IDC_ARTIST_EDIT, EN_KILLFOCUS, d.OnKillfocusStaticArtist()), CMD_CODE(IDC_TYPE_EDIT, EN_KILLFOCUS, d.OnKillfocusStaticCategory()),
      CMD_CODE(IDC_COMPOSER_EDIT, EN_KILLFOCUS, d.OnKillfocusStaticComposer()),
      // The lists (an edited cell arrives with code 0, like a click).
      CMD(IDC_STATION_LIST, d.OnGridEdited()), CMD(IDC_WEB_LIST, d.OnGridEdited()), CMD(IDC_FINDER_LIST, d.OnGridEdited()), CMD(IDC_TRACK_LIST, d.OnGridEdited()),
      CMD_CODE(IDC_TRACK_LIST, GRID_NOTIFY_SELCHANGE, d.OnSelchangeTrackList()), CMD_CODE(IDC_STATION_LIST, GRID_NOTIFY_SELCHANGE, d.OnSelchangeStationList()),
      CMD_CODE(IDC_WEB_LIST, GRID_NOTIFY_SELCHANGE, d.OnSelchangeWebList()), CMD_CODE(IDC_FINDER_LIST, GRID_NOTIFY_SELCHANGE, d.OnSelchangeFinderList()),
      CMD_CODE(IDC_TRACK_LIST, GRID_NOTIFY_DBLCLK, d.OnDblclkTrackList()), CMD_CODE(IDC_STATION_LIST, GRID_NOTIFY_DBLCLK, d.OnDblclkStationList()),
      CMD_CODE(IDC_WEB_LIST, GRID_NOTIFY_DBLCLK, d.OnDblclkWebList()), CMD_CODE(IDC_FINDER_LIST, GRID_NOTIFY_DBLCLK, d.OnDblclkFinderList()),
      // Menu items and keys (the menu's previous and next track are plain skips).
      CMD(ID_ABOUT, d.OnAbout()), CMD(ID_ADD_STATION, d.OnCdCheckAll()), CMD(ID_SOURCE_AM, d.OnMenuAm()), CMD(ID_SOURCE_AUX, d.OnAuxMode()),
      CMD(ID_CDDB_REGISTRATION, d.CreateCDDBControl()), CMD(ID_EJECT_CD, d.OnEject()), CMD(ID_EXTENDED_INFO, d.OnExtendedInformation()),
      CMD(ID_SOURCE_CD, d.OnMenuCd()), CMD(ID_MUSIC_BROWSER, d.OnMusicBrowser()), CMD(ID_CD_NEXT_TRACK, d.SkipTrackCommand(1)), CMD(ID_CD_PLAY, d.OnPlayPause()),
      CMD(ID_CD_PREVIOUS_TRACK, d.SkipTrackCommand(-1)), CMD(ID_CD_STOP, d.OnStop()), CMD(ID_DELETE_STATION, d.OnDeleteStation()), CMD(ID_EDIT_STATION, d.OnEditStation()),
      CMD(ID_FILE_NEXT_TRACK, d.SkipTrackCommand(1)), CMD(ID_FILE_PLAY, d.OnPlayPause()), CMD(ID_SOURCE_MUSIC_FILES, d.OnFilePresets()), CMD(ID_FILE_PREVIOUS_TRACK, d.SkipTrackCommand(-1)),
      CMD(ID_FILE_STOP, d.OnStop()), CMD(ID_SOURCE_FM, d.OnMenuFm()), CMD_RANGE(ID_LINK_MAKER, ID_LINK_VTUNER, d.OnLink(id_)), CMD(ID_MENU_POPUP, d.OnMenuPopup()),
      CMD(ID_MUTE, d.OnMenuMute()), CMD(ID_PLAY, d.OnPlayPause()), CMD(ID_PAUSE, d.OnPlayPause()), CMD(ID_PLAY_SELECTION, d.OnPlaySelection()),
      CMD(ID_SHOW_PLAYLIST_EDITOR, d.OnShowPlaylistEditor()), CMD(ID_SETUP, d.OnSetup()), CMD(ID_MODE_MENU, ), CMD(ID_MODE, d.OnMode()),
      CMD(ID_SEEK_DOWN, d.OnSeekDown()), CMD(ID_SEEK_UP, d.OnSeekUp()), CMD(ID_SET_PRESET, d.OnSetPreset()), CMD(ID_HELP_COMMAND, d.OnHelpCommand()),
      CMD(ID_IGNORED_32823, ), CMD_RANGE(ID_SORT_FREQUENCY, ID_SORT_TYPE, d.OnSortStations(id_)), CMD(ID_STOP, d.OnStop()), CMD(ID_TUNE_DOWN, d.OnTuneDown()),
      CMD(ID_TUNE_UP, d.OnTuneUp()), CMD(ID_WEB_ADD_STATION, d.OnCdCheckAll()), CMD(ID_WEB_DELETE_STATION, d.OnDeleteStation()), CMD(ID_WEB_EDIT_STATION, d.OnEditStation()),
      CMD(ID_NEXT_STATION, d.OnNextStation()), CMD(ID_WEB_PLAY, d.OnWebPlay()), CMD(ID_SOURCE_WEB_RADIO, d.OnWebPresets()), CMD(ID_PREVIOUS_STATION, d.OnPreviousStation()),
      CMD_RANGE(ID_WEB_SORT_LOCATION, ID_WEB_SORT_URL, d.OnSortWebStations(id_)), CMD(ID_WEB_STOP, d.StopWebStream()),
      CMD_RANGE(ID_FINDER_SORT_FIRST, ID_FINDER_SORT_LAST, d.OnSortFinder(id_)), CMD(ID_GRID_PLAY_SELECTION, d.OnPlaySelection()), CMD(ID_TREE_EXPORT_PLAYLIST, d.OnExportPlaylist()),
      CMD(ID_SWITCH_TO_EDITOR, d.OnSwitchToEditor()), CMD(ID_NEXT_LIST, d.OnNextList()), CMD(ID_CONTEXT_HELP, d.OnHelpCommand()), CMD(ID_HELP, d.OnHelp()),
      // A control clicked in help mode that the help's map does not name: the page's topic.
      CMD(ID_DEFAULT_HELP, HtmlHelp(nullptr, d.HelpTopic(), HH_DISPLAY_TOPIC, 0)),
  };
  return table;
}

#undef CMD
#undef CMD_CODE
#undef CMD_RANGE

// A linear search from the top of the table. The code has to match exactly and there is no falling
// back to the click entry: a notification without its own entry is reported as not found even when
// the same id has one for code 0.
const Command* FindCommand(UINT id, UINT code) {
  for (const Command& c : Commands())
    if (id >= c.id && id <= c.idLast && c.code == code) return &c;
  return nullptr;
}

}  // namespace

// The result tells whether an entry was found, not whether its handler achieved anything. An entry
// with an empty body also gives true, for example IDC_NEXT with code 0x300, so the caller can tell
// a command that is deliberately ignored from an unknown one.
bool RunCommand(CControlTestDlg& d, UINT id, UINT code) {
  const Command* c = FindCommand(id, code);
  if (!c) return false;
  // Passes on the id that arrived and not c->id. For a range entry c->id is only the first of the
  // range, and each sort command or link would otherwise act as that first one. The handler
  // finishes before this function returns.
  c->run(d, id);
  return true;
}

// Looks for code 0 only, so an entry made with a notification code does not count. Entries with an
// empty body do count, as in RunCommand.
bool HasCommand(UINT id) { return FindCommand(id, 0) != nullptr; }

}  // namespace mainwnd
