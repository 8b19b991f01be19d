// The radio's events relayed to the main program, and the start of the main program.
#include <ctime>
#include <thread>

#include "CommAPI/VLKTormaRadio.h"
#include "Diag.h"
#include "FilePath.h"
#include "HalvioMonitor/MiniApp.h"
#include "HalvioMonitor/MiniAppWin.h"
#include "HalvioMonitor/VolumePopup.h"
#include "platform/core/Sync.h"
#include "platform/os/Process.h"
#include "platform/os/Profile.h"

namespace {

// One radio button that needs no handling of its own: the message it arrives as, the key codes
// passed on for press and release, and whether the button also starts the main program.
struct KeyCodes {
  UINT message;
  int press, release;
  bool launches;
};
// Each release code is its press code plus 32, such as 21 and 53, and the handlers below that send
// their own codes keep the same distance (11 and 43, 15 and 47). A new button needs a row here, or
// OnPlainKey swallows its message.
constexpr KeyCodes kPlainKeys[] = {
    {WM_RADIO_FILE_BUTTON, 21, 53, true},          {WM_RADIO_CD_BUTTON, 19, 51, true},
    {WM_RADIO_AMFM_BUTTON, 3, 35, true},           {WM_RADIO_WEB_BUTTON, 20, 52, true},
    {WM_RADIO_PLAYPAUSE_BUTTON, 22, 54, false},    {WM_RADIO_STOP_ALARMOFF_BUTTON, 23, 55, false},
    {WM_RADIO_NEXT_BUTTON, 13, 45, false},         {WM_RADIO_PREV_BUTTON, 14, 46, false},
    {WM_RADIO_MUTE_SNOOZE_BUTTON, 24, 56, false},  {WM_RADIO_ALARMMODE_BUTTON, 2, 34, false},
    {WM_RADIO_AUX_BUTTON, 4, 36, false},           {WM_RADIO_CLOCKSET_BUTTON, 18, 50, false},
    {WM_RADIO_SLEEPSNOOZE_BUTTON, 12, 44, false},
};

}  // namespace

// Each pair is an offset in the record and the value stored there. The handlers below put their
// first value at 12 and a second one at 16, so the receiver can read both by fixed position.
void CMiniAppWin::SendEvent(std::uint32_t type, std::initializer_list<std::pair<std::size_t, int>> words) {
  IPCRecord record(type);
  for (auto [offset, value] : words) record.SetWord(offset, static_cast<std::uint32_t>(value));
  App()->SendToMainProgram(record);
}

// Looks the message up in kPlainKeys and relays one key code. A message without a row sends
// nothing, and so does a press value other than 0 or 1; the result is 0 in all cases.
LRESULT CMiniAppWin::OnPlainKey(UINT message, WPARAM press) {
  for (const auto& k : kPlainKeys) {
    if (k.message != message) continue;
    // This stands before the test of press, so the release asks for the start as well;
    // LaunchHalvio just returns 1 when it finds the mutex taken.
    if (k.launches) LaunchHalvio();
    if (press == 1) SendKey(k.press);
    else if (press == 0) SendKey(k.release);
    break;
  }
  return 0;
}

// On a new connection the radio's state is read into the app's cached fields first, and only then
// are the events sent, so the main program is told values that are already stored.
LRESULT CMiniAppWin::OnConnectionStatus(WPARAM status, LPARAM port) {
  CMiniApp* app = App();
  VLKTormaRadio* radio = app->m_radio;
  // Inside another handler's wait the radio is busy with that handler's command, and a
  // read-out now would come back empty: the timer reports the connection at the outer level.
  if (!AtOutermostLevel()) {
    // The newest status replaces the one before, while the port of the first loss is kept apart. A
    // loss on port 3 followed by a connection on port 4 leaves {1, 4} here and 3 as the loss port,
    // so the reconnection does not hide the loss.
    m_deferredConnection = {static_cast<int>(status), static_cast<int>(port)};
    if (status != 1 && !m_deferredLossPort) m_deferredLossPort = static_cast<int>(port);
    return 0;
  }
  m_deferredConnection.reset();
  m_deferredLossPort.reset();
  m_port = static_cast<int>(port);
  // Switched on again just before the final return. A new early return between the two must
  // restore it as well.
  radio->SetPumpMessages(false);
  const int wasConnected = app->m_connected;
  // Nothing else on the loss path touches m_connected, so the connection event further down relies
  // on this reset for the value it reports.
  if (status != 1) app->ResetRadioState();
  // Runs only when the link changes from down to up. A repeated status 1 skips the full read-out
  // but still refreshes volume, mute and the events below.
  if (!wasConnected && status == 1) {
    int prev = 0;
    radio->SetMasterOutputMute(&prev, 0);
    radio->SetWaveOutMute(&prev, 0);
    unsigned char unit[8] = {};
    if (radio->GetUnitStatus(unit)) app->m_onOff = unit[0] & 1;
    int source = -1;
    if (radio->GetSource(&source)) {
      // Only sources 1 and 2 have a tuner frequency to read. A number outside 0 to 6 leaves
      // m_source as it was.
      if (source == 0 || (source >= 3 && source <= 6)) {
        app->m_source = source;
      } else if (source == 1 || source == 2) {
        app->m_source = source;
        int khz = 0;
        if (radio->GetTunerFreq(source, &khz)) app->m_tunerFreq = khz;
      }
    }
    int presets[6] = {};
    // The caches count from 1 as the buttons do: presets[0] goes to slot 1 and presets[5] to slot
    // 6. A failed read leaves the earlier values in place.
    if (radio->GetAllAmPresets(presets)) std::copy(presets, presets + 6, app->m_amPresets + 1);
    else CommentPrintf("OnConnectionStatus: AM presets not read\n");
    if (radio->GetAllFmPresets(presets)) std::copy(presets, presets + 6, app->m_fmPresets + 1);
    else CommentPrintf("OnConnectionStatus: FM presets not read\n");
    int gain = -1;
    if (radio->GetGainState(&gain)) app->m_gainState = gain;
    if (app->m_gainState != 1) {
      radio->SetGainState(1);
      app->m_gainState = 1;
    }
    radio->InitHiddenWindow();
    app->m_connected = 1;
  }
  int volume = -1;
  if (radio->GetVolume(&volume)) app->m_volume = volume;
  int mute = -1;
  if (radio->GetMute(&mute) == 1) app->m_mute = mute;
  // A value of -1 means not known yet, and no event is sent for it.
  if (app->m_volume != -1) SendEvent(VM_VolumeChangeType, {{12, app->m_volume}});
  if (app->m_mute != -1) SendEvent(VM_MuteChangeType, {{12, app->m_mute}});
  // The popup chooses which mute state to read from m_connected while it is being built, so an
  // open one is closed and requested anew after the link has changed.
  if (app->m_popup) {
    app->CloseVolumePopup();
    app->RequestVolumePopup();
  }
  SendEvent(VM_ConnectionChangeType, {{12, app->m_connected}, {16, static_cast<int>(port)}});
  if (GetPrivateProfileInt("General", "SyncVKRCLock", 1, app->m_iniPath.c_str()) != 0) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    radio->SetTOD(local.tm_hour, local.tm_min, local.tm_sec);
  }
  m_tipOverride.clear();
  RefreshTrayIcon();
  SendEvent(VM_SourceChangeType, {{12, app->m_source}});
  radio->SetPumpMessages(true);
  return 0;
}

LRESULT CMiniAppWin::OnPresetChange(WPARAM preset, LPARAM frequency) {
  CMiniApp* app = App();
  const int n = static_cast<int>(preset);
  // Preset numbers outside 1-6 are passed on but never cached.
  if (n >= 1 && n <= 6) {
    // The message does not name the band. The current source decides which cache is filled, so
    // m_source must be up to date by now.
    if (app->m_source == 1) app->m_fmPresets[n] = static_cast<int>(frequency);
    if (app->m_source == 2) app->m_amPresets[n] = static_cast<int>(frequency);
  }
  SendEvent(VM_PresetChangeType, {{12, n}, {16, static_cast<int>(frequency)}});
  return 0;
}

LRESULT CMiniAppWin::OnStationChange(WPARAM frequency, LPARAM) {
  CMiniApp* app = App();
  // With another source playing, the frequency is neither cached nor sent on.
  if (app->m_source != 1 && app->m_source != 2) return -1;
  app->m_tunerFreq = static_cast<int>(frequency);
  SendEvent(VM_StationChangeType, {{12, app->m_tunerFreq}});
  return 0;
}

LRESULT CMiniAppWin::OnVolumeChange(WPARAM volume, LPARAM) {
  CMiniApp* app = App();
  app->m_volume = static_cast<int>(volume);
  // The popup sets m_popup to null when it closes, so the pointer has to be tested at each use.
  if (app->m_popup) app->m_popup->OnVolumeChange(app->m_volume);
  SendEvent(VM_VolumeChangeType, {{12, app->m_volume}});
  return 0;
}

LRESULT CMiniAppWin::OnSourceChange(WPARAM source, LPARAM) {
  App()->m_source = static_cast<int>(source);
  SendEvent(VM_SourceChangeType, {{12, App()->m_source}});
  return 0;
}

LRESULT CMiniAppWin::OnFMStereoChange(WPARAM stereo, LPARAM) {
  App()->m_stereo = stereo == 1 ? 1 : 0;
  SendEvent(VM_StereoChangeType, {{12, App()->m_stereo}});
  return 0;
}

LRESULT CMiniAppWin::OnAlarmTriggered(WPARAM, LPARAM) {
  SendEvent(VM_AlarmType);
  return 0;
}

LRESULT CMiniAppWin::OnTodChange(WPARAM time, LPARAM) {
  SendEvent(VM_TimeOfDayType, {{12, static_cast<int>(time)}});
  return 0;
}

LRESULT CMiniAppWin::OnOnoffChange(WPARAM on, LPARAM) {
  CMiniApp* app = App();
  // OnOnoffButton sets m_onOff to 1 itself at the press. The radio's own "on" that follows finds
  // it set and is dropped here, without a second launch or event. An "off" is not held back.
  if (on == 1 && app->m_onOff != 0) {
    CommentPrintf("Eating late ON/OFF change message from VKR.\n");
    return 0;
  }
  app->m_onOff = on ? 1 : 0;
  if (app->m_onOff) LaunchHalvio();
  else app->m_pendingPresetKey = 0;
  SendEvent(VM_OnOffChangeType, {{12, app->m_onOff ? 1 : 0}});
  return 0;
}

LRESULT CMiniAppWin::OnPresetSelected(WPARAM preset, LPARAM) {
  App()->m_selectedPreset = static_cast<int>(preset);
  SendEvent(VM_PresetSelectedType, {{12, App()->m_selectedPreset}});
  return 0;
}

LRESULT CMiniAppWin::OnMuteChange(WPARAM mute, LPARAM) {
  CMiniApp* app = App();
  app->m_mute = mute ? 1 : 0;
  if (app->m_popup) app->m_popup->OnMuteChange(app->m_mute);
  SendEvent(VM_MuteChangeType, {{12, app->m_mute}});
  return 0;
}

LRESULT CMiniAppWin::OnSignalStrengthChange(WPARAM flag, LPARAM) {
  // The flag is turned round: 0 from the radio becomes 1 in m_signal.
  App()->m_signal = flag == 0 ? 1 : 0;
  SendEvent(VM_SignalStrengthType, {{12, App()->m_signal}, {16, App()->m_tunerFreq}});
  return 0;
}

LRESULT CMiniAppWin::OnMasterVolumeChange(WPARAM level, LPARAM) {
  WritePrivateProfileString("SoundCardVolume", "VolumeSetting", std::to_string(static_cast<int>(level)).c_str(),
                            App()->m_iniPath.c_str());
  return 0;
}

LRESULT CMiniAppWin::OnWaveoutVolumeChange(WPARAM level, LPARAM) {
  WritePrivateProfileString("SoundCardVolume", "WavOutVolumeSetting", std::to_string(static_cast<int>(level)).c_str(),
                            App()->m_iniPath.c_str());
  return 0;
}

LRESULT CMiniAppWin::OnUSBDongleArrived(WPARAM, LPARAM) {
  SendEvent(VM_USBDongleArrivedType);
  return 0;
}

LRESULT CMiniAppWin::OnUSBDongleRemoved(WPARAM, LPARAM) {
  SendEvent(VM_USBDongleRemovedType);
  return 0;
}

LRESULT CMiniAppWin::OnOnoffButton(WPARAM press, LPARAM) {
  CMiniApp* app = App();
  app->CloseVolumePopup();
  if (press == 1) {
    SendKey(11);
    if (app->m_onOff == 0) {
      LaunchHalvio();
      app->m_onOff = 1;
    }
  } else if (press == 0) {
    SendKey(43);
  }
  return 0;
}

LRESULT CMiniAppWin::OnPresetButton(WPARAM press, LPARAM presetParam) {
  CMiniApp* app = App();
  int preset = static_cast<int>(presetParam);
  if (app->m_onOff == 0) {
    // A number with bits in its second byte is not kept as a pending preset: 3 stays 3, while
    // 0x0103 becomes 0.
    const int pending = (preset & 0xFF00) ? 0 : preset;
    // With the radio off, sources 0 and 4 are switched to 1, the FM tuner; sources 5 and 6 stay
    // and only note the preset.
    if (app->m_source == 4 || app->m_source == 0) {
      app->m_source = 1;
      m_pendingPreset = pending;
    } else if (app->m_source == 6 || app->m_source == 5) {
      m_pendingPreset = pending;
    }
  }
  LaunchHalvio();
  // Preset 1 gives the codes 5 and 37, preset 6 gives 10 and 42.
  if (preset >= 1 && preset <= 6) {
    if (press == 1) {
      SendKey(4 + preset);
      app->m_pendingPresetKey = preset;
    } else if (press == 0) {
      SendKey(36 + preset);
    }
  }
  return 0;
}

LRESULT CMiniAppWin::OnMoreVolButton(WPARAM press, LPARAM) {
  CMiniApp* app = App();
  // A volume key still marked as held is let go first, with its release code 47 or 48. Without
  // this the radio could get a new press while the old key still counts as down. OnLessVolButton
  // does the same in the other order.
  if (app->m_volUpHeld) {
    app->m_volUpHeld = 0;
    app->m_radio->SimulateKey(47);
  }
  if (app->m_volDownHeld) {
    app->m_volDownHeld = 0;
    app->m_radio->SimulateKey(48);
  }
  if (press == 1) SendKey(15);
  else if (press == 0) SendKey(47);
  if (app->m_popup && (press == 0 || press == 1)) app->m_popup->ShowHeld(true, press == 1);
  return 0;
}

LRESULT CMiniAppWin::OnLessVolButton(WPARAM press, LPARAM) {
  CMiniApp* app = App();
  if (app->m_volDownHeld) {
    app->m_volDownHeld = 0;
    app->m_radio->SimulateKey(48);
  }
  if (app->m_volUpHeld) {
    app->m_volUpHeld = 0;
    app->m_radio->SimulateKey(47);
  }
  if (press == 1) SendKey(16);
  else if (press == 0) SendKey(48);
  if (app->m_popup && (press == 0 || press == 1)) app->m_popup->ShowHeld(false, press == 1);
  return 0;
}

// Returns 1 when the main program runs already or was started, 0 when the start has to wait or
// failed.
int CMiniAppWin::LaunchHalvio() {
  if (!TaskbarExists()) {
    CommentPrintf("LaunchHalvio: no taskbar yet, the start waits\n");
    m_delayedLaunch = 1;
    return 0;
  }
  {
    // A mutex that cannot be locked is taken as a running main program. The inner block ends the
    // probe before the start below, so the monitor is not holding the mutex while the new process
    // comes up.
    platform::NamedMutex probe("SintorAppMutex");
    if (!probe.TryLock()) {
      m_tipOverride.clear();
      RefreshTrayIcon();
      return 1;
    }
  }
  const std::string program = FullPathOf(PathString::join(CMiniApp::InstallFolder().c_str(), "Halvio").c_str());
  std::string error;
  if (platform::StartProcess({program}, {}, &error) < 0) {
    CommentPrintf("LaunchHalvio: %s: %s\n", program.c_str(), error.c_str());
    // The text must be set before the refresh, which follows it in each branch here.
    m_tipOverride = "Velk Halvio - Unable to Launch Program";
    RefreshTrayIcon();
    return 0;
  }
  m_tipOverride.clear();
  RefreshTrayIcon();
  return 1;
}

// The sleep blocks this thread, so the window handles no messages for that second and the busy
// icon stays until LaunchHalvio refreshes it.
void CMiniAppWin::OnStartHalvio() {
  m_trayIcon.set(m_iconBusy, "Velk Halvio - Busy");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  m_tipOverride.clear();
  LaunchHalvio();
}
