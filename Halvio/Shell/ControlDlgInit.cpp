// The main window's initialisation: skin, controls, radio state, window place, timer and the
// first page.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Diag.h"
#include "platform/os/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/Shell/ShellServices.h"
#include "Halvio/Shell/SourceRequests.h"
#include "platform/core/Window.h"
#include "Halvio/Shell/MainDlgTables.h"
#include "platform/ui/AppPreTranslate.h"
#include "HalvioIds.h"

namespace {

// How a button of the window looks: images from `bitmap` on (pressed, normal, focus, disabled
// as the skin orders them), or one of the skin's own button kinds.
enum class Face { One, Two, Four, View, Source, Wide, AM, FM, Push, Small, Setup };
// The face decides which other fields count: `bitmap` is read only for One, Two and Four, and
// `sticky` is passed on only to the skin's own kinds. Setting `sticky` on an image row, or a
// bitmap number on a Push row, therefore has no effect.
struct ButtonLook {
  UINT id;
  Face face;
  UINT bitmap;
  BOOL sticky;
};
// An image row owns a run of consecutive bitmap numbers starting at its own: one for One, two for
// Two, four for Four. IDC_WEB_PLAY at 600 uses 600 to 603 and IDC_WEB_STOP follows at 604, so a
// new row has to leave the whole run free.
constexpr ButtonLook kButtonLooks[] = {
    {IDC_CLOSE, Face::Two, 312, FALSE},     {IDC_CONTEXT_HELP, Face::Two, 327, FALSE},     {IDC_MINIMIZE, Face::Two, 347, FALSE},
    {IDC_TOGGLE_EXPANDED, Face::Two, 540, FALSE},     {IDC_WEB_PLAY, Face::Four, 600, FALSE},    {IDC_WEB_STOP, Face::Four, 604, FALSE},
    {IDC_CAPTION_BAR, Face::One, 336, FALSE},     {IDC_DISPLAY_PANEL, Face::One, 509, FALSE},     {IDC_VOLUME_DISPLAY, Face::One, 508, FALSE},
    {IDC_FINDER_LEGEND, Face::One, 510, FALSE},     {IDC_VIEW_COMPOSERS, Face::View, 0, TRUE},       {IDC_VIEW_ARTISTS, Face::View, 0, TRUE},
    {IDC_VIEW_ALBUMS, Face::View, 0, TRUE},       {IDC_VIEW_TRACKS, Face::View, 0, TRUE},       {IDC_VIEW_TYPES, Face::View, 0, TRUE},
    {IDC_VIEW_PLAYING_NOW, Face::Source, 0, TRUE},     {IDC_VIEW_PLAYLISTS, Face::Wide, 0, TRUE},       {IDC_SOURCE_CD, Face::Wide, 0, TRUE},
    {IDC_SOURCE_MUSIC_FILES, Face::Source, 0, TRUE},     {IDC_SOURCE_WEB_RADIO, Face::View, 0, TRUE},       {IDC_SOURCE_AM, Face::AM, 0, TRUE},
    {IDC_SOURCE_FM, Face::FM, 0, TRUE},         {IDC_EJECT, Face::Four, 470, FALSE},    {IDC_EDIT_PLAYLISTS, Face::Push, 0, FALSE},
    {IDC_SHOW_ALL, Face::Push, 0, FALSE},      {IDC_SET_PRESET, Face::Push, 0, FALSE},      {IDC_DELETE_STATION, Face::Push, 0, FALSE},
    {IDC_GET_TRACK_INFO, Face::Push, 0, FALSE},      {IDC_RECORD_CD, Face::Push, 0, FALSE},      {IDC_UNCHECK_ALL, Face::Push, 0, FALSE},
    {IDC_DELETE_ITEM, Face::Push, 0, FALSE},      {IDC_EDIT_STATION, Face::Push, 0, FALSE},      {IDC_PLAY_SELECTION, Face::Push, 0, FALSE},
    {IDC_VOLUME_UP, Face::Four, 474, FALSE},    {IDC_VOLUME_DOWN, Face::Four, 478, FALSE},    {IDC_MUTE, Face::Small, 0, TRUE},
    {IDC_PLAY_PAUSE, Face::Four, 367, FALSE},    {IDC_STOP, Face::Four, 612, FALSE},    {IDC_PREVIOUS, Face::Four, 516, FALSE},
    {IDC_NEXT, Face::Four, 520, FALSE},    {IDC_REWIND, Face::Four, 525, FALSE},    {IDC_FAST_FORWARD, Face::Four, 413, FALSE},
    {IDC_TUNE_DOWN, Face::Four, 447, FALSE},    {IDC_TUNE_UP, Face::Four, 459, FALSE},    {IDC_SEEK_DOWN, Face::Four, 529, FALSE},
    {IDC_SEEK_UP, Face::Four, 608, FALSE},    {IDC_PLAY_MODE, Face::Small, 0, TRUE},      {IDC_SETUP, Face::Setup, 0, FALSE},
};

// Auto-repeat in button ticks (delay, interval, long press; 10000 never) and radio key codes
// (sent on press and release, and mirrored from the radio's keys).
struct ButtonKeys {
  UINT id;
  int delay, interval, longPress;
  // In the rows that set them, the release code is the press code plus 32, as with 15 and 47 for
  // volume up or 24 and 56 for mute. ConfigureButtons gives the presets their codes by the same
  // step.
  int down, up, pressed, released;
};
// Marks a group of values that ConfigureButtons leaves as the button has them. Only `delay` is
// tested for the three repeat values and only `down` for the four key codes, so a row must fill a
// group completely or not at all; a lone kKeep in `interval` would be stored as -1.
constexpr int kKeep = -1;
constexpr ButtonKeys kButtonKeys[] = {
    {IDC_VOLUME_UP, 2, 2, 10000, 0, 0, 15, 47},
    {IDC_VOLUME_DOWN, 2, 2, 10000, 0, 0, 16, 48},
    {IDC_MUTE, kKeep, kKeep, kKeep, 24, 56, 24, 56},
    {IDC_PLAY_PAUSE, kKeep, kKeep, kKeep, 22, 54, 22, 54},
    {IDC_STOP, kKeep, kKeep, kKeep, 23, 55, 23, 55},
    {IDC_REWIND, 12, 5, 91, kKeep, kKeep, kKeep, kKeep},
    {IDC_FAST_FORWARD, 12, 5, 91, kKeep, kKeep, kKeep, kKeep},
    {IDC_TUNE_DOWN, 12, 5, 91, kKeep, kKeep, kKeep, kKeep},
    {IDC_TUNE_UP, 12, 5, 91, kKeep, kKeep, kKeep, kKeep},
    {IDC_PREVIOUS, 12, 5, 91, kKeep, kKeep, kKeep, kKeep},
    {IDC_NEXT, 12, 5, 91, kKeep, kKeep, kKeep, kKeep},
    {IDC_SEEK_DOWN, 12, 5, 91, kKeep, kKeep, kKeep, kKeep},
    {IDC_SEEK_UP, 12, 5, 91, kKeep, kKeep, kKeep, kKeep},
};

}  // namespace

// Applies the two tables and then dresses the presets by formula. A row whose control the window
// doesn't have is skipped, so the tables may name more controls than exist. The controls must have
// been created before this runs, otherwise the settings are silently lost.
void CControlTestDlg::ConfigureButtons() {
  for (const ButtonLook& look : kButtonLooks) {
    CVlkButton* b = Button(look.id);
    if (!b) continue;
    const UINT f = look.bitmap;
    switch (look.face) {
      case Face::One: b->SetBitmaps(f, 0, 0, 0, 0, 0); break;
      // The higher number goes in first: a row with 312 passes 313 and then 312.
      case Face::Two: b->SetBitmaps(f + 1, f, 0, 0, 0, 0); break;
      // The images are not stored in argument order. For 367 the call gets 369, 367, 370 and 368,
      // so replacing artwork means keeping that order within the run.
      case Face::Four: b->SetBitmaps(f + 2, f, f + 3, f + 1, 0, 0); break;
      case Face::View: SkinViewButton(*b, look.sticky); break;
      case Face::Source: SkinSourceButton(*b, look.sticky); break;
      case Face::Wide: SkinWideButton(*b, look.sticky); break;
      case Face::AM: SkinAMButton(*b, look.sticky); break;
      case Face::FM: SkinFMButton(*b, look.sticky); break;
      case Face::Push: SkinPushButton(*b, look.sticky); break;
      case Face::Small: SkinSmallButton(*b, look.sticky); break;
      case Face::Setup: SkinSetupButton(*b, look.sticky); break;
    }
    // Only the faces that take their images from the table are fitted to them here; for the other
    // kinds any sizing is left to the skin functions.
    if (look.face == Face::One || look.face == Face::Two || look.face == Face::Four) b->SizeToContent();
  }
  if (CVlkButton* volume = Button(IDC_VOLUME_DISPLAY)) volume->m_textColor = kDisplayTextColor;  // on the dark display
  for (const ButtonKeys& k : kButtonKeys) {
    CVlkButton* b = Button(k.id);
    if (!b) continue;
    if (k.delay != kKeep) {
      b->m_delay = k.delay;
      b->m_repeat_delay = k.interval;
      b->m_longPress = k.longPress;
    }
    // Zero is a real value here and is written: the volume buttons get 0 as down and up key but
    // still carry 15/47 and 16/48 as pressed and released codes.
    if (k.down != kKeep) {
      b->m_downKey = k.down;
      b->m_upKey = k.up;
      b->m_pressedCode = k.pressed;
      b->m_releasedCode = k.released;
    }
  }
  SetRecordButtonText(0);
  // Preset control ids lie two apart, and the press and release codes follow from n. For n = 3 the
  // control is IDC_PRESET1 + 4, its face shows '3' and its codes are 7 and 39. Renumbering the ids
  // in the resource header would break this.
  for (int n = 1; n <= 6; ++n)
    if (auto* b = Button(IDC_PRESET1 + 2 * (n - 1))) SkinPresetButton(*b, static_cast<char>('0' + n), 4 + n, 36 + n, 4 + n, 36 + n);
}

// The display's lines in their fonts; the field labels with their texts over the skin; the
// album fields in the grid font, 17 pixels high, with their tooltips.
void CControlTestDlg::ConfigureTexts() {
  auto& app = theApp();
  // Sets font and colour together, and passes over a label the window doesn't have.
  auto font = [&](UINT id, CFont& f) {
    if (CSkinStatic* l = Label(id)) {
      l->SetFont(&f, TRUE);
      l->m_textColor = kDisplayTextColor;  // the display panel is dark
    }
  };
  font(IDC_DISPLAY_ALBUM, app.m_titleFont);
  for (UINT id : {IDC_DISPLAY_LEGEND, IDC_DISPLAY_TRACK, IDC_TRACK_COUNTER}) font(id, app.m_largeBoldFont2);
  for (UINT id : {IDC_PLAY_STATUS, IDC_RECORD_STATUS, IDC_RECORD_STATUS_TEXT, IDC_ALBUM_TOTAL}) font(id, app.m_gridFont);
  for (UINT id : {IDC_ELAPSED_TIME, IDC_TOTAL_TIME}) font(id, app.m_mainListFont);
  const std::pair<UINT, const char*> labels[] = {{IDC_SEARCH_LABEL, "&Search:"}, {IDC_VIEWS_LABEL, "Views "},     {IDC_TYPE_LABEL, "Type:"},
                                                 {IDC_ARTIST_LABEL, "Artist:"},   {IDC_COMPOSER_LABEL, "Composer:"}, {IDC_ALBUM_LABEL, "Album:"}};
  for (auto [id, text] : labels) {
    SetControlFontFilled(Label(id), &app.m_smallBoldFont);
    // The window's own skin shows through: a flat fill would box each label in another blue.
    if (CSkinStatic* l = Label(id)) l->m_fill = FALSE;
    SetLabelText(id, text);
  }
  const std::pair<UINT, const char*> fields[] = {{IDC_ALBUM_EDIT, "Identifies the album"},
                                                 {IDC_ARTIST_EDIT, "Identifies artist of album"},
                                                 {IDC_TYPE_EDIT, "Identifies format of album"},
                                                 {IDC_COMPOSER_EDIT, "Identifies composer of album"}};
  for (auto [id, tip] : fields) {
    // Looked up with find, since indexing the map would add an empty entry for a missing field.
    // The handle is tested as well because an entry can exist without a window, and the calls
    // below need one.
    auto it = m_edits.find(id);
    if (it == m_edits.end() || !it->second->GetSafeHwnd()) continue;
    CSkinEdit& e = *it->second;
    e.SetFont(&app.m_gridFont, TRUE);
    e.SetWindowText("");
    e.m_tooltip = tip;
    CRect r;
    e.GetWindowRect(&r);
    // GetWindowRect answers in screen coordinates while MoveWindow takes the parent's client
    // coordinates. Without the conversion each field would be shifted by the window's own place on
    // the screen.
    ScreenToClient(&r);
    // Only the height is changed; left, top and width are those the field has at this moment, so
    // anything that places the fields has to run before this method.
    e.MoveWindow(r.left, r.top, r.Width(), 17, TRUE);
  }
}

// Runs as one long sequence in which later steps use what earlier ones stored: the radio's answers
// and the drive list must be there before ChooseStartPage, and the page before the window gets its
// final size. Returns FALSE, without choosing a page, when the CD player can't start.
BOOL CControlTestDlg::OnInitDialog() {
  auto& app = theApp();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  SelectSoundCard();
  ReadStoredPresets();

  CBmpDialog::OnInitDialog();
  InitLists();
  SetBackground(344, &app.m_dialogBrush, nullptr);
  m_height = 461;
  m_altHeight = 185;
  m_width = m_altWidth = 0;
  LoadAccelerators("93");
  // A common font for all labels first; ConfigureTexts later replaces it on the display lines and
  // field labels, so the two must not change places.
  for (auto& [id, l] : m_labels) l->SetFont(&app.m_smallFont, FALSE);
  app.m_mainDlg = this;
  platform::SetAppPreTranslate(&mainwnd::OfferKeyFromOtherWindow);
  m_caption = "Halvio";
  SetWindowText(m_caption);
  ShowLists();

  AskRadioVolume();

  LoadLayout(IDR_MAIN_WINDOW_LAYOUT, "Ctrl_Coords.Dat");
  // Enter in the search box's field tells the window, which plays or tunes to the first match.
  m_searchBox.m_subclassEdit = TRUE;
  m_searchBox.SubclassEdit();
  ConfigureButtons();
  // The finder's legend and the preset buttons name the user's artists, albums, playlists and
  // stations.
  if (CVlkButton* legend = Button(IDC_FINDER_LEGEND)) ShowCaptionAsTyped(*legend);
  for (int n = 1; n <= 6; ++n)
    if (CVlkButton* preset = PresetButton(n)) ShowCaptionAsTyped(*preset);
  m_homeLink.SetWindowText("Halvio\u2122 Home");
  ConfigureTexts();

  {
    IPCRecord rec(VM_GetMuteType);
    int reply = 0;
    // If the radio doesn't answer, the mute button keeps the state it has instead of being shown
    // as unmuted.
    if (app.SendRadioMessage(&rec, &reply) == S_OK)
      SetLit(Button(IDC_MUTE), reply != 0);
  }

  m_windowPos.x = app.GetProfileInt("Settings", "WindowPosX", 0);
  m_windowPos.y = app.GetProfileInt("Settings", "WindowPosY", 0);
  // Both coordinates have to match: 3000, 3000 becomes 20, 20, but a stored 3000, 100 is used as
  // it is.
  if (m_windowPos.x == 3000 && m_windowPos.y == 3000) m_windowPos = {20, 20};
  SizeToBackground(m_windowPos.x, m_windowPos.y, TRUE);

  // The interval is in milliseconds, so the timer asks for about 20 ticks a second.
  m_timerId = SetTimer(0x1234, 50);
  if (auto* b = Button(IDC_VOLUME_DISPLAY)) {
    char text[16];
    // Writes the number AskRadioVolume stored again, now with at least two digits: 5 shows as
    // "05", 100 as "100". The longest int with its sign and terminator takes 12 characters, so the
    // buffer holds any value.
    std::snprintf(text, sizeof text, "%02d", m_volume);
    b->SetWindowText(text);
  }

  ReadFinderHistory();

  // Sets app.m_connected, which ChooseStartPage reads to decide whether to ask the radio for its
  // source.
  AskRadioConnection();
  if (app.GetProfileInt("General", "SyncVKRCLock", 1)) app.SyncRadioClock();
  app.m_cdPlayMode = app.GetProfileInt("General", "CDPlayMode", 0);
  app.m_filePlayMode = app.GetProfileInt("General", "PlayMode", 0);
  ShowPlayModeText();
  // Web radio is offered unless the profile's option is 2 or the application has marked it
  // unavailable; a missing key reads as 0 and leaves it on.
  EnableControl(IDC_SOURCE_WEB_RADIO, app.GetProfileInt("Internet", "ConnectOption", 0) != 2 && !app.m_webRadioUnavailable);

  // Has to come before ChooseStartPage, which clears m_setupMode once it has used it.
  if (app.m_setupMode) SelectFirstPresetForSetup();

  // Fills the drive list and m_hasCDDrive, both of which ChooseStartPage passes on as inputs.
  if (!StartCDPlayer()) return FALSE;
  EnablePageControls();

  ChooseStartPage();

  EnableControl(IDC_SOURCE_CD, m_hasCDDrive);
  int offset = 0;
  CRect client;
  GetClientOffset(&client, FALSE);
  m_expanded = app.GetProfileInt("Settings", "Expanded", 1) != 0;
  // The width is fixed and only the height is remembered. ResizeForPage comes after this and after
  // the page choice, so that it finds both the page and the stored size.
  m_expandedSize = {574, app.GetProfileInt("Settings", "WindowHeight", 461 - offset)};
  ResizeForPage();
  EnablePageControls();

  // Nothing queued yet: the finder's selection is what Play, Next and the slider work on.
  if (app.GetPlayQueueCount(1) == 0 && FinderList()) {
    buildSelectedFilePlayList(FALSE, FALSE);
    app.SetPlayQueueIndex(-1, 1);
    app.CopySelectionToPlaying();
    EnableFileTransport();
    RefreshPlayingNow();
  }

  // Either condition is enough. The profile key covers a window that was minimised last time, and
  // the flag is tested first, so the key isn't read when the flag is set.
  if (m_positionRestored || app.GetProfileInt("Settings", "IsMinimized", 0)) {
    RestoreWindowPosition();
    ShowWindow(SW_MINIMIZE);
  }
  // The application puts off making the playlist editor until the main window is on the screen, so
  // the pointer can still be null here.
  if (!m_minimized && app.GetProfileInt("Settings", "EditorIsVisible", 0) && app.m_playlistEditor &&
      app.m_playlistEditor->GetSafeHwnd())
    app.m_playlistEditor->ShowWindow(SW_SHOW);
  return TRUE;
}

// The sound card: the default output as the sound server names it.
void CControlTestDlg::SelectSoundCard() {
  // Both ids are fixed at 0, and only the device name comes from the system. The ids are still
  // written to the profile when the stored values differ.
  auto& app = theApp();
  app.m_soundDeviceName = shell::GetDefaultSoundDevice();
  m_outputDeviceId = 0;
  m_mixerId = 0;
  CommentPrintf("CControlTestDlg::OnInitDialog: output %d, mixer %d: '%s'\n", m_outputDeviceId, m_mixerId,
                app.m_soundDeviceName.c_str());
  // Each profile write rewrites and syncs the whole file: the usual start changes neither key.
  app.KeepProfileInt("SoundCard", "SelectedDeviceID", m_mixerId);
  app.KeepProfileInt("SoundCard", "SelectedWaveID", m_outputDeviceId);
}

// The presets of every page as the profile keeps them.
void CControlTestDlg::ReadStoredPresets() {
  auto& app = theApp();
  for (int n = 1; n <= 6; ++n) {
    // Slot n is kept at index n - 1 but under the key "Preset" plus n, so "Preset1" fills element
    // 0. A missing key reads as 0.
    const std::string key = "Preset" + std::to_string(n);
    m_amPresets[n - 1] = app.GetProfileInt("AmPresets", key.c_str(), 0);
    m_fmPresets[n - 1] = app.GetProfileInt("FmPresets", key.c_str(), 0);
    // One file preset is spread over four sections under the same key, and the order here must
    // match the order of the struct's members.
    m_filePresets[n - 1] = {app.GetProfileInt("FilePresetType", key.c_str(), 0),
                            app.GetProfileInt("FilePresetValue", key.c_str(), 0),
                            app.GetProfileInt("FilePresetMode", key.c_str(), 0),
                            app.GetProfileInt("FileShuffleMode", key.c_str(), 0)};
    // The value is read as a signed int and cast back to unsigned with its bits kept: a value read
    // as -1 becomes 4294967295.
    m_webPresets[n - 1] = {app.GetProfileInt("WebPresetType", key.c_str(), 0),
                           static_cast<std::uint32_t>(app.GetProfileInt("WebPresetValue", key.c_str(), 0))};
  }
}

// The radio's volume on the volume display.
void CControlTestDlg::AskRadioVolume() {
  auto& app = theApp();
  CommentPrintf("VMT_GetVolume...");
  IPCRecord rec(VM_GetVolumeType);
  int reply = 0;
  // A failed request or a negative reply leaves m_volume as it was, and the display then shows
  // that older value.
  if (app.SendRadioMessage(&rec, &reply) == S_OK && reply >= 0) m_volume = reply;
  if (auto* b = Button(IDC_VOLUME_DISPLAY)) b->SetWindowText(std::to_string(m_volume));
  CommentPrintf("Done\n");
}

// The finder's search histories and last searches of each page.
void CControlTestDlg::ReadFinderHistory() {
  auto& app = theApp();
  // Keys are the section's own name plus a digit, such as FinderAMHistory0 to FinderAMHistory9.
  // Empty ones are skipped, so the lists close up: with only 0 and 2 filled, the entries land at
  // positions 0 and 1. The music files' history isn't read here, since the application loads it
  // itself in LoadSearchHistory.
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    auto add = [&](const char* section, strargv& list) {
      const std::string v = app.GetProfileString(section, (std::string(section) + n).c_str());
      if (!v.empty()) list.add(v.c_str());
    };
    add("FinderAMHistory", m_amHistory);
    add("FinderFMHistory", m_fmHistory);
    add("FinderWebHistory", m_webHistory);
  }
  m_finderAMString = app.GetProfileString("General", "FinderAMString");
  m_finderFMString = app.GetProfileString("General", "FinderFMString");
  m_finderFileString = app.GetProfileString("General", "FinderFileString");
  m_finderWebString = app.GetProfileString("General", "FinderWebString");
}

// Whether the radio is connected, how, and the preset it remembers.
void CControlTestDlg::AskRadioConnection() {
  // A single reply carries several facts: nonzero means connected, bits 16 to 23 are the
  // connection type, and the remembered preset is worked out from the same number.
  auto& app = theApp();
  IPCRecord rec(VM_GetConnectedType);
  // The result of the request isn't tested, so this 0 is what stands for "not connected" when no
  // answer is written.
  int reply = 0;
  app.SendRadioMessage(&rec, &reply);
  app.m_connected = reply != 0;
  m_rememberedPreset = shell::RememberedPresetFromReply(static_cast<std::uint32_t>(reply));
  if (m_rememberedPreset) CommentPrintf("FAKING PRESET SETTING FOR FM = %d\n", m_rememberedPreset);
  CommentPrintf("CControlTestDlg::OnInitDialog: lres = 0x%08x\n", static_cast<unsigned>(reply));
  // For a reply of 0x00020001 the shift and mask give 2. With a reply of 0 the previous type is
  // kept.
  if (reply) app.m_connectionType = (static_cast<unsigned>(reply) >> 16) & 0xFF;
  EnableControl(IDC_SOURCE_AM, app.m_connected);
  EnableControl(IDC_SOURCE_FM, app.m_connected);
  CommentPrintf("theApp.m_connected=%d\n", app.m_connected);
}

// The first-run setup starts on the tuner's first preset, by fake key presses.
void CControlTestDlg::SelectFirstPresetForSetup() {
  // The source is requested before the key, so that the preset key is meant for the tuner. The
  // messages are posted and no reply is read.
  auto& app = theApp();
  app.PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", 1}}));
  CommentPrintf("Selecting Preset 1 by fake key presses\n");
  app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 5}}));
  // The release belonging to key 5, again 32 higher; these are the codes ConfigureButtons gives
  // the first preset button.
  app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 37}}));
  // Drops the preset AskRadioConnection took from the radio's reply, as preset 1 has just been
  // chosen.
  m_rememberedPreset = 0;
  app.SetRadioMute(0);
}

// The CD player on the drives found, and the drives' media changes heard (FALSE: the player
// can't start).
BOOL CControlTestDlg::StartCDPlayer() {
  // Needs the window to exist, because the player is given its handle for WM_AUDIO_NOTIFY. Finding
  // no drive is not a failure: the method still returns TRUE, and the CD source is merely
  // disabled.
  auto& app = theApp();
  if (!app.m_cdPlayer.Init(GetSafeHwnd(), WM_AUDIO_NOTIFY)) {
    CommentPrintf("CControlTestDlg::OnInitDialog: the CD player can't start\n");
    return FALSE;
  }
  app.m_cdPlayer.SetAnalogPlayback(m_analogCD);
  // Cleared first, so that running this again doesn't list the drives twice.
  app.m_cdDriveLetters.clear();
  for (const auto& d : shell::CdDriveNodes()) app.m_cdDriveLetters.add(d.c_str());
  // A drive chosen earlier is kept; the first one found is taken only when none is set. With no
  // drives the selection stays empty.
  if (app.m_selectedDrive.empty() && app.m_cdDriveLetters.argc() > 0) app.m_selectedDrive = app.m_cdDriveLetters.argv(0);
  if (app.m_cdDriveLetters.argc() > 0) theApp().m_cdPlayer.SelectCDDrive(app.GetSelectedCDDrive());
  m_hasCDDrive = app.m_cdDriveLetters.argc() > 0;
  // The selected drive's own setting, now that the drives are known.
  m_analogCD = app.GetRecordingSetting("PlayUsingAnalog", -1, 0) != 0;
  // Given to the player a second time because the value may have changed: the call after Init used
  // the window's earlier setting, this one the selected drive's.
  app.m_cdPlayer.SetAnalogPlayback(m_analogCD);
  StartDriveNotices();
  return TRUE;
}

// Gathers the start's facts into one struct, lets ChooseStartSource decide, and then applies its
// choice: pending files, start track, drive, radio source and page. Keeping the decision apart
// means a new rule belongs there, while this method only supplies inputs and carries out the
// result.
void CControlTestDlg::ChooseStartPage() {
  auto& app = theApp();
  shell::StartInputs in;
  in.connected = app.m_connected;
  if (app.m_connected) {
    IPCRecord rec(VM_GetSourceType);
    int reply = 0;
    app.SendRadioMessage(&rec, &reply);
    in.radioSource = reply;
    CommentPrintf("VKR connected: source=%d\n", reply);
  }
  in.lastUsedSource = app.GetProfileInt("General", "LastUsedSource", 0);
  in.hasCDDrive = m_hasCDDrive;
  in.setupSwitch = app.m_setupMode;
  in.playSwitch = app.m_playSwitch;
  in.playArgument = app.m_playArgument;
  in.isDefaultCDPlayer = app.GetProfileInt("General", "IsDefaultCDPlayer", 1) != 0;
  // Starts at 1 to leave out the program's own name. File arguments were already made absolute by
  // the application before it changed its working folder.
  for (int i = 1; i < app.m_argv.argc(); ++i) in.args.push_back(app.m_argv.argv(i));
  for (int i = 0; i < app.m_cdDriveLetters.argc(); ++i) in.drives.push_back(app.m_cdDriveLetters.argv(i));
  in.selectedDrive = app.m_selectedDrive;
  const shell::StartChoice c = shell::ChooseStartSource(in);
  if (app.m_setupMode) {
    // Cleared only after the choice has seen it, so the setup rule applies to this one start.
    app.m_setupMode = 0;
    m_rememberedPreset = 0;
  }
  m_playFilesPending = c.playFilesPending;
  m_startTrack = c.startTrack;
  for (const auto& f : c.playFiles) app.m_shellFiles.add(f.c_str());
  if (!c.selectDrive.empty()) {
    CommentPrintf("Drive selection changed by /Play\n");
    app.m_selectedDrive = c.selectDrive;
    // The CD state is reset along with the drive, since what was known belonged to the previous
    // one.
    m_cdState = 0;
  }
  int source = c.source;
  // The file source shows the finder view in its own case below, just before its page is set, so
  // it is left out here to avoid filling the finder twice.
  if (source != shell::kSourceFile) {
    m_finderView = -1;
    ShowFinderView(app.GetProfileInt("Finder", "MainFinderMode", 4), TRUE);
  }
  // The radio is asked for the start's source every time, also where it already plays it: it
  // may have been switched while nothing listened, and a file or disc given to play needs it.
  // Any other source is the PC's, which starts on FM.
  const bool known = source == shell::kSourceAux || source == shell::kSourceFM || source == shell::kSourceAM ||
                     source == shell::kSourceCD || source == shell::kSourceWeb || source == shell::kSourceFile;
  // Does nothing when the radio isn't connected. AUX, FM and AM go out as a set-source request;
  // the others as a key press and its release, for example 19 and 51 for CD. The result isn't
  // used, so the page is shown whether or not the radio agreed.
  shell::RequestStartSource(app, known ? source : shell::kSourceFM);
  switch (source) {
    case shell::kSourceAux:
      CommentPrintf("VKR Source is AUX\n");
      SetAuxPage();
      break;
    case shell::kSourceFM:
      CommentPrintf("VKR Source is FM\n");
      SetFMPage();
      break;
    case shell::kSourceAM:
      CommentPrintf("VKR Source is AM\n");
      SetAMPage();
      break;
    case shell::kSourceCD:
      CommentPrintf("VKR Source is CD\n");
      // Track 0 counts as a given start track; only a negative number means none.
      SetCDPage(m_startTrack >= 0);
      break;
    case shell::kSourceWeb:
      CommentPrintf("VKR Source is Web\n");
      SetWebPage();
      break;
    case shell::kSourceFile:
      CommentPrintf("VKR Source is File\n");
      m_finderView = -1;
      ShowFinderView(app.GetProfileInt("Finder", "MainFinderMode", 4), TRUE);
      SetPlayfilePage(FALSE);
      break;
    // Reached by the same values for which `known` is false, so page and radio both end on FM. A
    // source added to the switch has to be added to `known` too, or the radio would be sent to FM
    // while another page is shown.
    default:
      CommentPrintf("VKR Source is PC\n");
      SetFMPage();
      break;
  }
}
