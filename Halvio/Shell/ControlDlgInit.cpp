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
#include "Halvio/Shell/ShellServices.h"
#include "platform/core/Window.h"

namespace {

// Four-image faces: pressed, disabled, normal, focus from `first`.
void Faces4(CVlkButton* b, UINT first) {
  if (!b) return;
  b->SetBitmaps(first + 2, first, first + 3, first + 1, 0, 0);
  b->SizeToContent();
}
// Two-image faces: pressed, normal.
void Faces2(CVlkButton* b, UINT first) {
  if (!b) return;
  b->SetBitmaps(first + 1, first, 0, 0, 0, 0);
  b->SizeToContent();
}
void Face1(CVlkButton* b, UINT id) {
  if (!b) return;
  b->SetBitmaps(id, 0, 0, 0, 0, 0);
  b->SizeToContent();
}
void Codes(CVlkButton* b, int down, int up, int pressed, int released) {
  if (!b) return;
  b->m_downKey = down;
  b->m_upKey = up;
  b->m_pressedCode = pressed;
  b->m_releasedCode = released;
}
void Timing(CVlkButton* b, int delay, int interval, int longPress) {
  if (!b) return;
  b->m_delay = delay;
  b->m_repeat_delay = interval;
  b->m_longPress = longPress;
}

}  // namespace

void CControlTestDlg::ConfigureButtons() {
  Faces2(Button(1063), 312);
  Faces2(Button(1071), 327);
  Faces2(Button(1150), 347);
  Faces2(Button(1151), 540);
  Faces4(Button(1408), 600);
  Faces4(Button(1412), 604);
  Face1(Button(1299), 336);
  Face1(Button(1136), 509);
  Face1(Button(1358), 508);
  Face1(Button(1249), 510);
  for (UINT id : {1066u, 1010u, 1008u, 1377u, 1028u})
    if (auto* b = Button(id)) SkinViewButton(*b, TRUE);
  if (auto* b = Button(1176)) SkinSourceButton(*b, TRUE);
  if (auto* b = Button(1247)) SkinWideButton(*b, TRUE);
  if (auto* b = Button(1153)) SkinWideButton(*b, TRUE);
  if (auto* b = Button(1156)) SkinSourceButton(*b, TRUE);
  if (auto* b = Button(1158)) SkinViewButton(*b, TRUE);
  if (auto* b = Button(1152)) SkinAMButton(*b, TRUE);
  if (auto* b = Button(1155)) SkinFMButton(*b, TRUE);
  Faces4(Button(1109), 470);
  for (UINT id : {1106u, 1058u, 1242u, 1084u, 1032u, 1035u, 1031u, 1085u, 1107u, 1033u})
    if (auto* b = Button(id)) SkinPushButton(*b, FALSE);
  Faces4(Button(1403), 474);
  Timing(Button(1403), 2, 2, 10000);
  Codes(Button(1403), 0, 0, 15, 47);
  Faces4(Button(1400), 478);
  Timing(Button(1400), 2, 2, 10000);
  Codes(Button(1400), 0, 0, 16, 48);
  if (auto* b = Button(1164)) SkinSmallButton(*b, TRUE);
  Codes(Button(1164), 24, 56, 24, 56);
  Faces4(Button(1175), 367);
  Codes(Button(1175), 22, 54, 22, 54);
  Faces4(Button(1366), 512);
  Codes(Button(1366), 23, 55, 23, 55);
  Faces4(Button(1236), 516);
  Faces4(Button(1238), 520);
  Faces4(Button(1378), 525);
  Faces4(Button(1381), 413);
  Faces4(Button(1379), 447);
  Faces4(Button(1382), 459);
  Faces4(Button(1237), 529);
  Faces4(Button(1239), 608);
  for (UINT id : {1378u, 1381u, 1379u, 1382u, 1236u, 1238u, 1237u, 1239u}) Timing(Button(id), 12, 5, 91);
  if (auto* b = Button(1225)) SkinSmallButton(*b, TRUE);
  SetRecordButtonText(0);
  if (auto* b = Button(1245)) SkinSetupButton(*b, FALSE);
  for (int n = 1; n <= 6; ++n)
    if (auto* b = Button(1187 + 2 * n)) SkinPresetButton(*b, static_cast<char>('0' + n), 4 + n, 36 + n, 4 + n, 36 + n);
}

BOOL CControlTestDlg::OnInitDialog() {
  auto& app = theApp();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // The sound card: the default output as the sound server names it.
  app.m_soundDeviceName = shell::GetDefaultSoundDevice();
  m_outputDeviceId = 0;
  m_mixerId = 0;
  CommentPrintf("CControlTestDlg::OnInitDialog: output %d, mixer %d: '%s'\n", m_outputDeviceId, m_mixerId,
                app.m_soundDeviceName.c_str());
  app.WriteProfileInt("SoundCard", "SelectedDeviceID", m_mixerId);
  app.WriteProfileInt("SoundCard", "SelectedWaveID", m_outputDeviceId);

  for (int n = 1; n <= 6; ++n) {
    const std::string key = "Preset" + std::to_string(n);
    m_amPresets[n - 1] = app.GetProfileInt("AmPresets", key.c_str(), 0);
    m_fmPresets[n - 1] = app.GetProfileInt("FmPresets", key.c_str(), 0);
    m_filePresets[n - 1] = {app.GetProfileInt("FilePresetType", key.c_str(), 0),
                            app.GetProfileInt("FilePresetValue", key.c_str(), 0),
                            app.GetProfileInt("FilePresetMode", key.c_str(), 0),
                            app.GetProfileInt("FileShuffleMode", key.c_str(), 0)};
    m_webPresets[n - 1] = {app.GetProfileInt("WebPresetType", key.c_str(), 0),
                           app.GetProfileInt("WebPresetValue", key.c_str(), 0)};
  }

  CBmpDialog::OnInitDialog();
  SetBackground(344, &app.m_dialogBrush, nullptr);
  m_height = 461;
  m_altHeight = 185;
  m_width = m_altWidth = 0;
  LoadAccelerators("93");
  for (auto& [id, l] : m_labels) l->SetFont(&app.m_smallFont, FALSE);
  app.m_mainDlg = this;
  m_caption = "Halvio";
  SetWindowText(m_caption);

  CommentPrintf("VMT_GetVolume...");
  {
    IPCRecord rec(VM_GetVolumeType);
    int reply = 0;
    if (app.SendRadioMessage(&rec, &reply) == S_OK && reply >= 0) m_volume = reply;
    if (auto* b = Button(1358)) b->SetWindowText(std::to_string(m_volume));
  }
  CommentPrintf("Done\n");

  LoadLayout(10026, "Ctrl_Coords.Dat");
  ConfigureButtons();
  m_homeLink.SetWindowText("Halvio\u2122 Home");
  for (UINT id : {1301u, 1296u, 1305u, 1291u}) SetDlgItemText(static_cast<int>(id), "");

  {
    IPCRecord rec(VM_GetMuteType);
    int reply = 0;
    if (app.SendRadioMessage(&rec, &reply) == S_OK)
      if (auto* b = Button(1164)) b->SetCheck(reply ? 1 : 0);
  }

  m_windowPos.x = app.GetProfileInt("Settings", "WindowPosX", 0);
  m_windowPos.y = app.GetProfileInt("Settings", "WindowPosY", 0);
  if (m_windowPos.x == 3000 && m_windowPos.y == 3000) m_windowPos = {20, 20};
  SizeToBackground(m_windowPos.x, m_windowPos.y, TRUE);

  m_timerId = SetTimer(0x1234, 50);
  if (auto* b = Button(1358)) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", m_volume);
    b->SetWindowText(text);
  }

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

  {
    IPCRecord rec(VM_GetConnectedType);
    int reply = 0;
    app.SendRadioMessage(&rec, &reply);
    app.m_connected = reply != 0;
    m_rememberedPreset = shell::RememberedPresetFromReply(static_cast<std::uint32_t>(reply));
    if (m_rememberedPreset) CommentPrintf("FAKING PRESET SETTING FOR FM = %d\n", m_rememberedPreset);
    CommentPrintf("CControlTestDlg::OnInitDialog: lres = 0x%08x\n", static_cast<unsigned>(reply));
    if (reply) app.m_connectionType = (static_cast<unsigned>(reply) >> 16) & 0xFF;
    EnableControl(1152, app.m_connected);
    EnableControl(1155, app.m_connected);
    CommentPrintf("theApp.m_connected=%d\n", app.m_connected);
  }
  if (app.GetProfileInt("General", "SyncVKRCLock", 1)) app.SyncRadioClock();
  app.m_cdPlayMode = app.GetProfileInt("General", "CDPlayMode", 0);
  app.m_filePlayMode = app.GetProfileInt("General", "PlayMode", 0);
  ShowPlayModeText();
  EnableControl(1158, app.GetProfileInt("Internet", "ConnectOption", 0) != 2 && !app.m_webRadioUnavailable);

  if (app.m_setupMode) {
    app.PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", 1}}));
    CommentPrintf("Selecting Preset 1 by fake key presses\n");
    app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 5}}));
    app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 37}}));
    m_rememberedPreset = 0;
    app.SetRadioMute(0);
  }

  app.m_cdDriveLetters.clear();
  for (const auto& d : shell::CdDriveNodes()) app.m_cdDriveLetters.add(d.c_str());
  if (app.m_selectedDrive.empty() && app.m_cdDriveLetters.argc() > 0) app.m_selectedDrive = app.m_cdDriveLetters.argv(0);
  m_hasCDDrive = app.m_cdDriveLetters.argc() > 0;
  EnablePageControls();

  ChooseStartPage();

  EnableControl(1153, m_hasCDDrive);
  int offset = 0;
  CRect client;
  GetClientOffset(&client, FALSE);
  m_expanded = app.GetProfileInt("Settings", "Expanded", 1) != 0;
  m_expandedSize = {574, app.GetProfileInt("Settings", "WindowHeight", 461 - offset)};
  ResizeForPage();
  EnablePageControls();

  if (m_positionRestored || app.GetProfileInt("Settings", "IsMinimized", 0)) {
    RestoreWindowPosition();
    ShowWindow(SW_MINIMIZE);
  }
  return TRUE;
}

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
  for (int i = 1; i < app.m_argv.argc(); ++i) in.args.push_back(app.m_argv.argv(i));
  for (int i = 0; i < app.m_cdDriveLetters.argc(); ++i) in.drives.push_back(app.m_cdDriveLetters.argv(i));
  in.selectedDrive = app.m_selectedDrive;
  const shell::StartChoice c = shell::ChooseStartSource(in);
  if (app.m_setupMode) {
    app.m_setupMode = 0;
    m_rememberedPreset = 0;
  }
  m_playFilesPending = c.playFilesPending;
  m_startTrack = c.startTrack;
  for (const auto& f : c.playFiles) app.m_shellFiles.add(f.c_str());
  if (!c.selectDrive.empty()) {
    CommentPrintf("Drive selection changed by /Play\n");
    app.m_selectedDrive = c.selectDrive;
    m_cdState = 0;
  }
  int source = c.source;
  if (source != shell::kSourceFile) {
    m_finderView = -1;
    ShowFinderView(app.GetProfileInt("Finder", "MainFinderMode", 4), TRUE);
  }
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
    default:
      CommentPrintf("VKR Source is PC\n");
      app.PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", 1}}));
      SetFMPage();
      break;
  }
}
