// The radio's events from the tray monitor, the connection change, the choice of a source on
// the radio or locally, and the volume buttons.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Diag.h"
#include "Halvio/Controls/ControlMessages.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/RadioRules.h"
#include "Halvio/Shell/SourceRequests.h"
#include "HalvioIds.h"

using namespace shell;

namespace {

// Carries radio events into the window, and the user's source and volume choices back to the
// radio. Records enter through notify, which switches on their type and passes two values, words
// 12 and 16, to the display or to a handler below. In the other direction, SelectSource and the
// volume handlers post records or simulated keys. With a connection, SelectSource only tells the
// radio; without one it changes the page itself and notes the choice. On reconnection notify
// starts the key holdoff that OnRadioKey obeys, refreshes the controls, and then tells the radio
// of the noted choice.
int Value1(const IPCRecord* r) { return static_cast<int>(r->Word(12)); }
int Value2(const IPCRecord* r) { return static_cast<int>(r->Word(16)); }

}  // namespace

void CControlTestDlg::SetTransientCaption(const std::string& text) {
  SetWindowText(text);
  // Each call starts the count again at 36, so a newer message replaces an older one and gets its
  // full time.
  m_captionTicks = 36;
}

LONG CControlTestDlg::notify(IPCRecord* record) {
  auto& app = theApp();
  // Read once for the whole record. Station and preset records are dropped while the window is
  // disabled, but volume, mute and connection changes are still taken, so the display keeps up
  // behind a dialog.
  const BOOL enabled = IsWindowEnabled();
  switch (record->type()) {
    case VM_NewFilesType:
      if (enabled && !app.m_inModalDialog && !m_pageSwitching) {
        CommentPrintf("CControlTestDlg::notify: New files reported by MiniApp.\n");
        // Only a flag is set here; the files themselves are fetched later by NewMiniAppFilesStep,
        // not inside the notification.
        m_newFilesPending = TRUE;
      }
      return 0;
    case VM_ConnectionChangeType: {
      // The application has taken the new state already; the edge is against the one before.
      const bool back = !app.m_previousConnected && Value1(record);
      // True only on the step from down to up: before 0 and now 1 starts the holdoff, before 1 and
      // now 1 does not. While the count is above zero, OnRadioKey swallows the radio's keys.
      if (back) m_keyHoldoffTicks = 18;
      CommentPrintf("CControlTestDlg::notify: VM_ConnectionChangeType %d,%d\n", Value2(record), Value1(record));
      // This reads app.m_connected and not the record, so it relies on the application having
      // stored the new state first.
      OnConnectionChange();
      // What the user chose while the radio could not hear it stands: the radio is told now.
      if (back) RetellUnheardSource(app);
      return 0;
    }
    case VM_PresetChangeType:
      if (enabled) OnRadioPresetProgrammed(record);
      return 0;
    case VM_StationChangeType:
      if (!enabled) return 0;
      // The station is shown for the band whose page is open, 0 for AM and 1 for FM. On other
      // pages the record is answered but shows nothing.
      if (app.m_page == kPageAM) {
        CommentPrintf("CControlTestDlg::notify: VKR: AM Station changed to %d\n", Value1(record));
        ShowStation(0, Value1(record), 0);
      } else if (app.m_page == kPageFM) {
        CommentPrintf("CControlTestDlg::notify: VKR: FM Station changed to %d\n", Value1(record));
        ShowStation(1, Value1(record), 0);
      }
      return 0;
    case VM_SourceChangeType:
      return OnRadioSource(Value1(record));
    case VM_VolumeChangeType:
      OnRadioVolume(Value1(record));
      return 0;
    case VM_MuteChangeType:
      OnRadioMute(Value1(record));
      return 0;
    case VM_KeyType:
      return OnRadioKey(Value1(record));
    case VM_StereoChangeType:
      if (app.m_page == kPageFM) {
        CommentPrintf("CControlTestDlg::notify: VKR: Stero changed to %d\n", Value1(record));
        m_stereo = Value1(record) ? TRUE : FALSE;
        SetLabelText(IDC_PLAY_STATUS, m_stereo ? "Stereo" : "Mono");
      } else if (app.m_page == kPageAM) {
        // On the AM page the label is emptied whatever the value, and m_stereo keeps what the FM
        // page last set.
        SetLabelText(IDC_PLAY_STATUS, "");
      }
      return 0;
    case VM_SignalStrengthType:
      if (app.m_page == kPageAM || app.m_page == kPageFM) {
        CommentPrintf("CControlTestDlg::notify: VKR: Signal Strength for %d changed to %d\n", Value2(record), Value1(record));
        OnStationSignal(Value2(record), Value1(record));
      }
      return 0;
    case VM_OnOffChangeType:
      if (!enabled || app.m_inModalDialog) return 1;
      CommentPrintf("CControlTestDlg::notify: VKR: On/OFF to %d\n", Value1(record));
      // Posted, not called, so that notify returns before the window handles the close. A non-zero
      // value closes nothing.
      if (!Value1(record)) PostMessage(WM_COMMAND, IDC_CLOSE, 0);
      return 0;
    case VM_PresetSelectedType:
      if (enabled) CommentPrintf("CControlTestDlg::notify: VKR: Preset %d selected\n", Value1(record));
      return 0;
    case VM_MonitorExitType:
      // Also with a modal dialog of our own in front: the exit waits for it, so that the
      // station edits and tag writes of the exit are not lost.
      if (!enabled || app.m_inModalDialog) {
        CommentPrintf("Radio turned off - ignored due to modal dialog.\n");
        app.m_exitPending = 1;
        return 0;
      }
      // The answers differ: 0 when the exit was put off, 1 when the close has been posted.
      PostMessage(WM_COMMAND, IDC_CLOSE, 0);
      return 1;
    case VM_USBDongleArrivedType:
    case VM_USBDongleRemovedType:
      return 0;
    default:
      return 1;
  }
}
// The radio stored a preset: the page's preset takes it.
void CControlTestDlg::OnRadioPresetProgrammed(IPCRecord* record) {
  auto& app = theApp();
  // A negative result means the number was refused, and the method leaves before a preset or a
  // setting is touched.
  const int preset = radiorules::CheckedPreset(static_cast<int>(record->Word(12)), false);
  CommentPrintf("CControlTestDlg::notify: VKR: Preset %d programmed to %d\n", Value1(record), Value2(record));
  if (preset < 0) {
    CommentPrintf("CControlTestDlg::notify: preset %d refused\n", Value1(record));
    return;
  }
  switch (app.m_page) {
    case kPageAM:
    case kPageFM: {
      // With the FM page open, preset 3 and station 1017 give band 1: the station is stored under
      // (1, 3), m_fmPreset becomes 3 and "FMPreset" is written as 3. The presets are read again
      // only after the store, so that they include it.
      const int band = app.m_page == kPageFM ? 1 : 0;
      StoreRadioPreset(band, preset, Value2(record));
      (band ? m_fmPreset : m_amPreset) = preset;
      app.WriteProfileInt("Settings", band ? "FMPreset" : "AMPreset", preset);
      ReadRadioPresets(0);
      break;
    }
    case kPageFiles:
      m_filePreset = preset;
      app.WriteProfileInt("Settings", "PlayfilePreset", preset);
      // For files and web the record's second value is not stored: OnSetPreset2 gets only the
      // preset number.
      OnSetPreset2(preset, 0);
      break;
    case kPageWeb:
      m_webPreset = preset;
      app.WriteProfileInt("Settings", "WebPreset", preset);
      OnSetPreset2(preset, 0);
      break;
    default:
      break;
  }
}

void CControlTestDlg::OnRadioVolume(int volume) {
  m_volume = volume;
  CommentPrintf("CControlTestDlg::notify: VKR: Volume changed to %d\n", m_volume);
  char text[32];
  // The display pads to two digits and the caption does not: volume 7 shows as "07" and as "Volume
  // 7".
  std::snprintf(text, sizeof text, "%02d", m_volume);
  if (CWnd* w = Button(IDC_VOLUME_DISPLAY)) w->SetWindowText(text);
  std::snprintf(text, sizeof text, "Volume %d", m_volume);
  SetTransientCaption(text);
}

void CControlTestDlg::OnRadioMute(int value) {
  const int muted = value ? 1 : 0;
  if (CVlkButton* mute = Button(IDC_MUTE)) {
    // The mirrored press and the light are separate states: the press is released first, then the
    // light follows the reported mute.
    mute->SetIPCPressed(0);
    SetLit(mute, muted);
  }
  CommentPrintf("VKR: Mute changed to %d\n", value);
  SetTransientCaption(muted ? "Muted" : "Unmuted");
}


LONG CControlTestDlg::OnRadioSource(int source) {
  auto& app = theApp();
  // A refused change returns before m_radioSource is set, so that field keeps the last source that
  // got past this check.
  if (app.m_inModalDialog || m_pageSwitching) return 1;
  // Stored before the window state is looked at, so it can differ from the open page when the
  // window is disabled or the source is not one of those below.
  app.m_radioSource = source;
  const BOOL enabled = IsWindowEnabled();
  switch (source) {
    case kSourceAux:
    case kSourceWeb:
    case kSourceFile:
      CommentPrintf("CControlTestDlg::notify: VKR: Source changed to %s\n",
                    source == kSourceAux ? "AUX" : source == kSourceWeb ? "Web" : "File");
      // A recording from an analog CD, or a disabled window, keeps the page where it is; the user
      // hears a beep and the radio still gets 0.
      if ((app.m_recording && m_analogCD) || !enabled) {
        MessageBeep(0);
      } else if (source == kSourceAux) {
        SetAuxPage();
      } else if (source == kSourceWeb) {
        SetWebPage();
      } else {
        SetPlayfilePage(0);
      }
      return 0;
    case kSourceFM:
    case kSourceAM:
      CommentPrintf("CControlTestDlg::notify: VKR: Source changed to %s\n", source == kSourceFM ? "FM" : "AM");
      if (enabled) source == kSourceFM ? SetFMPage() : SetAMPage();
      return 0;
    case kSourceCD:
      CommentPrintf("CControlTestDlg::notify: VKR: Source changed to CD\n");
      // When the CD page is already open nothing is set up again. Otherwise the page opens even
      // with m_cdState at 0, with a beep first unless the program is still starting.
      if (enabled && app.m_page != kPageCD) {
        if (m_cdState == 0 && !m_startup) MessageBeep(0);
        SetCDPage(0, 0);
        EnableCDTransport();
      }
      return 0;
    default:
      CommentPrintf("CControlTestDlg::notify: VKR: Source %d ignored\n", source);
      return 0;
  }
}

LONG CControlTestDlg::OnRadioKey(int key) {
  auto& app = theApp();
  // Both checks come before the message to the buttons, so a key that is held off or comes during
  // startup is not mirrored on screen either.
  if (m_keyHoldoffTicks > 0) return 0;
  if (m_startup) return 1;
  // Each button mirrors the presses of its own radio key.
  SendMessageToDescendants(WM_RADIO_KEY_NOTIFY, 0, static_cast<LPARAM>(key), FALSE);
  // A control that does not exist counts as disabled, so its key ends in a beep.
  auto enabled = [&](UINT id) {
    CWnd* w = GetDlgItem(static_cast<int>(id));
    return w && w->IsWindowEnabled();
  };
  switch (key) {
    case 4:
      if (app.m_inModalDialog) return 1;
      CommentPrintf("CControlTestDlg::notify: VKR: Source changed to AUX\n");
      SetAuxPage();
      return 0;
    case 13:
    case 14:
      return app.m_inModalDialog ? 1 : 0;
    case 22:
      if (app.m_inModalDialog) return 1;
      // The radio's key obeys the state of the button on screen: what cannot be clicked now cannot
      // be started from the radio either. The web page has its own pair of buttons.
      if (app.m_page == kPageWeb) {
        if (enabled(IDC_WEB_PLAY)) OnWebPlay();
        else MessageBeep(0);
      } else if (enabled(IDC_PLAY_PAUSE)) {
        OnPlayPause();
      } else {
        MessageBeep(0);
      }
      return 0;
    case 23:
      // Unlike key 22, this one has no check for a modal dialog, so playing can be stopped while
      // one is open.
      if (app.m_page == kPageWeb) {
        if (enabled(IDC_WEB_STOP)) StopWebStream();
        else MessageBeep(0);
      } else if (enabled(IDC_STOP)) {
        StopPlay(0, 0);
      } else {
        MessageBeep(0);
      }
      return 0;
    default:
      return 0;
  }
}

void CControlTestDlg::SelectSource(int source, int pageArg) {
  auto& app = theApp();
  // With a connection the page is not changed here: it follows when the radio reports its new
  // source to OnRadioSource. pageArg is used only without a connection.
  if (app.m_connected) {
    // A key is sent as press and release, the release being the press plus 32: for the CD, 19 and
    // then 51.
    auto keys = [&](int press) {
      app.SimulateKey(press);
      app.SimulateKey(press + 32);
    };
    switch (source) {
      case kSourceAux: keys(4); break;
      case kSourceFM:
      case kSourceAM: app.PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", source}})); break;
      case kSourceCD: keys(19); break;
      case kSourceWeb: keys(20); break;
      case kSourceFile: keys(21); break;
      default: break;
    }
    return;
  }
  switch (source) {
    case kSourceAux: SetAuxPage(); break;
    case kSourceFM: SetFMPage(); break;
    case kSourceAM: SetAMPage(); break;
    case kSourceCD: SetCDPage(pageArg, 0); break;
    case kSourceWeb: SetWebPage(); break;
    case kSourceFile: SetPlayfilePage(pageArg); break;
    default: return;
  }
  // Unknown sources have returned above, so only a page that was really opened is noted for the
  // next connection.
  NoteChosenWhileDown(PageOfSource(source));
}

void CControlTestDlg::OnConnectionChange() {
  auto& app = theApp();
  const BOOL connected = app.m_connected;
  EnableControl(IDC_SOURCE_AM, connected);
  EnableControl(IDC_SOURCE_FM, connected);
  // The preset ids lie two apart: n = 3 gives IDC_PRESET1 + 4. The mirrored presses are cleared on
  // either change, so that no button stays down when its release got lost with the connection.
  for (int n = 1; n <= 6; ++n)
    if (CVlkButton* b = Button(IDC_PRESET1 + 2 * (n - 1))) b->SetIPCPressed(0);
  if (app.m_page == kPageAM || app.m_page == kPageFM) {
    for (int n = 1; n <= 6; ++n) EnableControl(IDC_PRESET1 + 2 * (n - 1), connected);
    for (UINT id : {IDC_SEEK_DOWN, IDC_SEEK_UP, IDC_TUNE_DOWN, IDC_TUNE_UP}) EnableControl(id, connected);
    const int selected = StationSelectionCount();
    EnableControl(IDC_SET_PRESET, connected && GetPagePreset() > 0 && selected > 0);
    EnableControl(IDC_PLAY_SELECTION, connected && selected > 0);
    if (connected) ReadRadioPresets(0);
  }
  // The rest asks the radio. On a lost connection the country code and the firmware flag keep
  // their last values.
  if (!connected) return;
  IPCRecord config(VM_GetConfigurationType);
  // After a failed request the record is replaced by a fresh one, so nothing of a partial reply is
  // read below.
  if (app.SendRadioMessage(&config, nullptr) != S_OK) config = IPCRecord(VM_GetConfigurationType);
  const std::string text = config.GetText("version");
  // A version text marks a usable reply. Its country code is saved, and that saved code, or 1 if
  // there is none, serves when a later reply has no version.
  if (!text.empty()) {
    const int code = static_cast<int>(config.Get("configuration"));
    CommentPrintf("VM_GetConfiguration returns %s, %d\n", text.c_str(), code);
    app.m_countryCode = code;
    app.WriteProfileInt("General", "CountryCode", code);
  } else {
    app.m_countryCode = app.GetProfileInt("General", "CountryCode", 1);
  }
  app.m_newFirmware = IsNewFirmware(text) ? 1 : 0;
  if (app.GetProfileInt("General", "SyncVKRCLock", 1)) app.SyncRadioClock();
}

void CControlTestDlg::OnVolumeDown() {
  auto& app = theApp();
  if (app.m_connected) {
    CommentPrintf("Sending StepVolume 0.\n");
    app.PostRadioMessage(IPCRecord::Build(VM_IncVolumeType, {{"up", 0}}));
  } else {
    CommentPrintf("Simulating key down = %d\n", 16);
    app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 16}}));
  }
}

void CControlTestDlg::OnVolumeUp() {
  auto& app = theApp();
  // Turning the volume up ends a lit mute first; turning it down leaves the mute alone.
  if (IsLit(Button(IDC_MUTE))) OnMenuMute();
  if (app.m_connected) {
    CommentPrintf("Sending StepVolume 1.\n");
    app.PostRadioMessage(IPCRecord::Build(VM_IncVolumeType, {{"up", 1}}));
  } else {
    CommentPrintf("Simulating key down = %d\n", 15);
    app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 15}}));
  }
}

void CControlTestDlg::OnVolumeUpKey() { OnSimulateVolume(TRUE); }

void CControlTestDlg::OnVolumeDownKey() { OnSimulateVolume(FALSE); }

void CControlTestDlg::OnSimulateVolume(BOOL up) {
  auto& app = theApp();
  CommentPrintf(up ? "Simulating Volume Up\n" : "Simulating Volume Down\n");
  // The press must go before its release: up posts 15 and then 47, down posts 16 and then 48.
  const int key = up ? 15 : 16;
  app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", key}}));
  app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", key + 32}}));
}
