/*
 * Runs the monitor's never-shown window, which owns the radio link, the tray icon and a 100 ms
 * timer. Messages enter through WindowProc, which counts how deeply they nest, because handlers
 * may pump messages while they wait. An exit or a deferred connection change has to wait for the
 * outermost level and is picked up by the timer. Requests from the main program enter at
 * OnIPCRequest, which offers them to four handlers in turn; the state they read and change is the
 * cache in CMiniApp. Creation makes the radio link, and destruction switches the radio off before
 * it deletes the link.
 */
#include "HalvioMonitor/MiniAppWin.h"

#include <malloc.h>

#include <QGuiApplication>
#include <algorithm>
#include <csignal>
#include <cstring>

#include "CommAPI/RadioProtocol.h"
#include "CommAPI/VLKTormaRadio.h"
#include "Diag.h"
#include "HalvioMonitor/MiniApp.h"
#include "HalvioMonitor/VolumePopup.h"
#include "platform/core/Window.h"
#include "platform/os/Profile.h"
#include "platform/ui/Menu.h"

namespace {

// Registered messages get numbers of the range Windows hands out, in order of first use.
UINT RegisteredMessage(const char* name) {
  // Kept inside the function so that the list exists when the globals below are initialised. A
  // name's position gives its number: "TaskbarCreated" comes first and gets 0xC000, "SysTrayMsg"
  // gets 0xC001, and asking again for either returns the same number.
  static std::vector<std::string> names;
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) it = names.insert(names.end(), name);
  return 0xC000 + static_cast<UINT>(it - names.begin());
}
const UINT g_taskbarCreated = RegisteredMessage("TaskbarCreated");
const UINT g_sysTrayMsg = RegisteredMessage("SysTrayMsg");

// Record words are unsigned, so a negative value travels as its 32-bit pattern: -1 is stored as
// 0xFFFFFFFF and read back as -1.
int Int(const IPCRecord* r, std::size_t offset) { return static_cast<int>(r->Word(offset)); }
void SetInt(IPCRecord* r, std::size_t offset, int value) { r->SetWord(offset, static_cast<std::uint32_t>(value)); }
// Accepts any non-zero result, whereas OneOrFail accepts only 1: a result of 2 gives 0 here and -1
// there. The two are not interchangeable.
int OkOrFail(int ok) { return ok ? 0 : -1; }
int OneOrFail(int ok) { return ok == 1 ? 0 : -1; }

}  // namespace

namespace {
// These have the one type a signal handler may portably write, and the timer does the real work of
// ending later.
volatile std::sig_atomic_t g_exitRequested = 0;
// The signal that asked for the exit, 0 when none did: told in the log, where an exit nobody
// chose is looked into.
volatile std::sig_atomic_t g_exitSignal = 0;
}

void RequestMonitorExit(int signal) {
  // Stored before the request flag, so that the number is there once a tick sees the request. A
  // zero leaves an earlier number in place.
  if (signal) g_exitSignal = signal;
  g_exitRequested = 1;
}

UINT SysTrayMessage() { return g_sysTrayMsg; }
UINT TaskbarCreatedMessage() { return g_taskbarCreated; }

bool TaskbarExists() {
  // The main program needs a desktop, not a notification area: many desktops have none, and
  // one that starts late must not hold back a radio key. The desktop is there once this
  // program's own connection to it is.
  return QGuiApplication::instance() != nullptr;
}

BEGIN_MESSAGE_MAP(CMiniAppWin, CWnd)
ON_MESSAGE(WM_CREATE, &CMiniAppWin::OnCreateMsg)
ON_MESSAGE(WM_DESTROY, &CMiniAppWin::OnDestroyMsg)
ON_MESSAGE(WM_TIMER, &CMiniAppWin::OnTimerMsg)
ON_MESSAGE(WM_CLOSE, &CMiniAppWin::OnIgnore)
ON_COMMAND(ID_START_HALVIO, &CMiniAppWin::OnStartHalvio)
ON_COMMAND(ID_APP_EXIT_MONITOR, &CMiniAppWin::OnExit)
ON_MESSAGE(g_sysTrayMsg, &CMiniAppWin::OnSysTrayMsg)
ON_MESSAGE(g_taskbarCreated, &CMiniAppWin::OnTaskbarCreated)
ON_MESSAGE(WM_RADIO_CONNECTION_STATUS, &CMiniAppWin::OnConnectionStatus)
ON_MESSAGE(WM_RADIO_PRESET_CHANGE, &CMiniAppWin::OnPresetChange)
ON_MESSAGE(WM_RADIO_STATION_CHANGE, &CMiniAppWin::OnStationChange)
ON_MESSAGE(WM_RADIO_VOLUME_CHANGE, &CMiniAppWin::OnVolumeChange)
ON_MESSAGE(WM_RADIO_SOURCE_CHANGE, &CMiniAppWin::OnSourceChange)
ON_MESSAGE(WM_RADIO_FM_STEREO_CHANGE, &CMiniAppWin::OnFMStereoChange)
ON_MESSAGE(WM_RADIO_ALARM_TRIGGERED, &CMiniAppWin::OnAlarmTriggered)
ON_MESSAGE(WM_RADIO_TOD_CHANGE, &CMiniAppWin::OnTodChange)
ON_MESSAGE(WM_RADIO_ONOFF_CHANGE, &CMiniAppWin::OnOnoffChange)
ON_MESSAGE(WM_RADIO_PRESET_SELECTED, &CMiniAppWin::OnPresetSelected)
ON_MESSAGE(WM_RADIO_MUTE_CHANGE, &CMiniAppWin::OnMuteChange)
ON_MESSAGE(WM_RADIO_FILE_BUTTON, &CMiniAppWin::OnKeyMsg)
ON_MESSAGE(WM_RADIO_CD_BUTTON, &CMiniAppWin::OnKeyMsg)
ON_MESSAGE(WM_RADIO_AMFM_BUTTON, &CMiniAppWin::OnKeyMsg)
ON_MESSAGE(WM_RADIO_WEB_BUTTON, &CMiniAppWin::OnKeyMsg)
ON_MESSAGE(WM_RADIO_PLAYPAUSE_BUTTON, &CMiniAppWin::OnKeyMsg)
ON_MESSAGE(WM_RADIO_STOP_ALARMOFF_BUTTON, &CMiniAppWin::OnKeyMsg)
ON_MESSAGE(WM_RADIO_PRESET_BUTTON, &CMiniAppWin::OnPresetButton)
ON_MESSAGE(WM_RADIO_MOREVOL_BUTTON, &CMiniAppWin::OnMoreVolButton)
ON_MESSAGE(WM_RADIO_LESSVOL_BUTTON, &CMiniAppWin::OnLessVolButton)
ON_MESSAGE(WM_RADIO_NEXT_BUTTON, &CMiniAppWin::OnKeyMsg)
ON_MESSAGE(WM_RADIO_PREV_BUTTON, &CMiniAppWin::OnKeyMsg)
ON_MESSAGE(WM_RADIO_MUTE_SNOOZE_BUTTON, &CMiniAppWin::OnKeyMsg)
ON_MESSAGE(WM_RADIO_ONOFF_BUTTON, &CMiniAppWin::OnOnoffButton)
ON_MESSAGE(WM_RADIO_ALARMMODE_BUTTON, &CMiniAppWin::OnKeyMsg)
ON_MESSAGE(WM_RADIO_AUX_BUTTON, &CMiniAppWin::OnKeyMsg)
ON_MESSAGE(WM_RADIO_CLOCKSET_BUTTON, &CMiniAppWin::OnKeyMsg)
ON_MESSAGE(WM_RADIO_SLEEPSNOOZE_BUTTON, &CMiniAppWin::OnKeyMsg)
ON_MESSAGE(WM_RADIO_SIGNAL_STRENGTH_CHANGE, &CMiniAppWin::OnSignalStrengthChange)
ON_MESSAGE(WM_MASTER_VOLUME_CHANGE, &CMiniAppWin::OnMasterVolumeChange)
ON_MESSAGE(WM_WAVEOUT_VOLUME_CHANGE, &CMiniAppWin::OnWaveoutVolumeChange)
ON_MESSAGE(WM_RADIO_USB_ARRIVED, &CMiniAppWin::OnUSBDongleArrived)
ON_MESSAGE(WM_RADIO_USB_REMOVED, &CMiniAppWin::OnUSBDongleRemoved)
ON_MESSAGE(WM_MP3_FILE_CREATION, &CMiniAppWin::OnMP3FileCreation)
END_MESSAGE_MAP()

CMiniAppWin::CMiniAppWin() {
  // The icons, the reset cache and the install folder must be ready before CreateEx, which runs
  // OnCreateMsg before it returns; that handler already shows an icon and opens the radio link.
  m_iconConnected = LoadIconResource(129);
  m_iconNotConnected = LoadIconResource(130);
  m_iconMessage = LoadIconResource(131);
  m_iconBusy = LoadIconResource(132);
  m_tipOverride.clear();
  App()->ResetRadioState();
  m_installDir = CMiniApp::InstallFolder();
  // Never shown: the window only owns the link, the tray icon and the timer.
  m_created = CreateEx(WS_EX_TOOLWINDOW, "", "", WS_POPUP, CRect(-10000, -10000, -9995, -9995), nullptr, 0);
}

CMiniAppWin::~CMiniAppWin() {
  // Runs OnDestroyMsg while this object is still whole; after an earlier DestroyWindow there is no
  // handle and nothing is left to do.
  if (m_hWnd) DestroyWindow();
}

// Does not delete the object: CMiniApp owns it and deletes it itself. WindowProc also still lowers
// m_depth after a handler has destroyed the window, so the object must outlive that call.
void CMiniAppWin::PostNcDestroy() {}

// Returning -1 makes the window's creation fail. The radio pointer is nulled first, because
// InitInstance and the request handlers take a non-null one for a working link.
LRESULT CMiniAppWin::OnCreateMsg(WPARAM, LPARAM) {
  CMiniApp* app = App();
  LoadAndPrune();
  m_trayIcon.setSlot(m_hWnd, g_sysTrayMsg, kTrayIconId);
  app->m_radio = new VLKTormaRadio();
  app->m_radio->SetBoundedEvents(true);  // every radio event passes WindowProc
  if (app->m_radio->Create(m_hWnd, m_installDir.c_str()) == 0) {
    app->m_radio->Destroy();
    delete app->m_radio;
    app->m_radio = nullptr;
    CommentPrintf("CMiniAppWin::OnCreate: the radio link could not be created\n");
    return -1;
  }
  RefreshTrayIcon();
  m_clickDeadline = 0;
  SetTimer(kMonitorTimer, 100);
  StartWatch();
  return 0;
}

// The monitor's heartbeat. It can run nested, inside the popup's loop or a wait that pumps, so
// steps that tear things down or change the connection ask AtOutermostLevel first.
LRESULT CMiniAppWin::OnTimerMsg(WPARAM id, LPARAM) {
  CMiniApp* app = App();
  if (id != kMonitorTimer) return Default();
  if (g_exitRequested) {
    if (AtOutermostLevel()) {
      g_exitRequested = 0;
      OnExit();
      // Nothing below may run after the exit: the window is destroyed and m_radio is already null.
      return 0;
    }
    // Inside a pumped wait: the handler below finishes first; a popup that holds the
    // outermost level is closed so that the exit can come.
    if (app->m_popup) app->m_popup->EndDialog(IDOK);
  }
  if (m_firstTick) {
    // Cleared before the calls, so that a tick arriving during them does not repeat the set-up.
    m_firstTick = false;
    app->m_radio->CreateHiddenWindow();
    app->m_radio->InitHiddenWindow();
  }
  if (app->m_popupRequest == 1) {
    // DoModal runs its own message loop, so ticks go on arriving while the popup is open. The
    // value -1 keeps them from opening a second one and makes RequestVolumePopup ignore further
    // requests.
    app->m_popupRequest = -1;
    CVolume2 popup(this);
    app->m_popup = &popup;
    const int end = popup.DoModal();
    CommentPrintf("Volume popup ended with %d\n", end);
    // The popup lives on this stack frame, so the pointer has to be cleared before the block ends.
    app->m_popup = nullptr;
    app->m_popupRequest = 0;
    popup.DestroyWindow();
  }
  app->PollIPC();
  if (m_deferredConnection && AtOutermostLevel()) {
    // Copied out of the member, so the handlers called below may change or clear it while these
    // values stay valid.
    const auto [status, port] = *m_deferredConnection;
    // A link lost and found again meanwhile is reported as both, so that the cache of the
    // radio as it was is dropped and read afresh.
    if (status == 1 && m_deferredLossPort && app->m_connected == 1) OnConnectionStatus(0, *m_deferredLossPort);
    OnConnectionStatus(static_cast<WPARAM>(status), port);
  }
  // The signed difference stays right when the tick counter wraps. With a deadline of 0x100, the
  // time 0xFFFFFF00 gives -512 and keeps waiting, while 0x101 gives 1 and fires.
  if (m_clickDeadline != 0 && static_cast<int>(GetTickCount() - m_clickDeadline) > 0) {
    m_clickDeadline = 0;
    CommentPrintf("Tray click deadline passed at %u\n", static_cast<unsigned>(GetTickCount()));
    app->RequestVolumePopup();
  }
  // After a flood of radio events or records has passed (drops seen, then a quiet tick) the
  // memory its queues took goes back to the system.
  const std::uint64_t drops = VLKTormaRadio::DroppedRadioEvents() + app->m_sender.DroppedCount();
  if (drops != m_dropsSeen) {
    // A tick that sees new drops only arms the trim. It happens on a later tick without further
    // drops and with an empty send queue, once for each flood.
    m_dropsSeen = drops;
    m_trimPending = true;
  } else if (m_trimPending && app->m_sender.QueuedCount() == 0) {
    m_trimPending = false;
    malloc_trim(0);
  }
  // The counter runs from 0 to 18 and then restarts, so new files are looked for every 19 ticks,
  // about every 1.9 seconds. The tray test below passes at 0 and 10, roughly once a second.
  const int old = m_tickCount;
  m_tickCount = old + 1;
  if (old >= 18) {
    m_tickCount = 0;
    CheckNewFiles();
  }
  // A notification area that comes up after the monitor gets the icon then.
  if (m_tickCount % 10 == 0 && m_trayIcon.waitingForTray() && IsTrayAvailable() && m_trayIcon.addPending())
    CommentPrintf("The notification area is there now: icon added\n");
  if (m_delayedLaunch && TaskbarExists()) {
    // Cleared before the launch, so that a tick arriving during it does not launch again.
    m_delayedLaunch = 0;
    LaunchHalvio();
  }
  return 0;
}

// The returned number is the answer to the sender. A handler returns nullopt for a type it does
// not know, which passes the record on; -1 is an answer, a refusal, and ends the search.
int CMiniAppWin::OnIPCRequest(IPCRecord* r) {
  CMiniApp* app = App();
  // The link is gone once the window has been taken down, and the handlers use the pointer without
  // testing it.
  if (!app->m_radio) return -1;
  const std::uint32_t type = r->type();
  // These are refused here while no radio is connected, before a handler can answer them with a
  // stale cached value.
  static const std::uint32_t kNeedsConnection[] = {
      VM_GetSourceType,     VM_SetSourceType,    VM_GetTunerFreqType,     VM_SetTunerFreqType,
      VM_GetFMPresetsType,  VM_GetAMPresetsType, VM_SetAMPresetType,      VM_GetGainStateType,
      VM_GetSignalStrengthType, VM_SeekType};
  if (!app->m_connected && std::find(std::begin(kNeedsConnection), std::end(kNeedsConnection), type) != std::end(kNeedsConnection))
    return -1;
  if (auto result = RadioStateRequest(r)) return *result;
  if (auto result = RadioCommandRequest(r)) return *result;
  if (auto result = MixerRequest(r)) return *result;
  if (auto result = MonitorRequest(r)) return *result;
  return -1;
}

// The radio's state: answered from the cache, which a set request changes only once the radio
// took the value.
std::optional<int> CMiniAppWin::RadioStateRequest(IPCRecord* r) {
  // A cached value of -1 means unknown and is returned as it is, so the caller cannot tell it from
  // a refusal.
  CMiniApp* app = App();
  VLKTormaRadio* radio = app->m_radio;
  const std::uint32_t type = r->type();
  // The parameters are 32-bit words from byte 12 on: the first at 12, the second at 16.
  const int p12 = Int(r, 12), p16 = Int(r, 16);
  // Keeps the index inside the seven-entry preset arrays, whose entry 0 is not used.
  auto preset = [](int n) { return n >= 1 && n <= 6; };
  switch (type) {
    case VM_GetSourceType: return app->m_source;
    case VM_SetSourceType:
      if (!radio->SetSource(p12)) return -1;
      app->m_source = p12;
      return app->m_source;
    case VM_GetVolumeType:
      // The radio is asked only while the value is unknown. A failed read leaves -1 in the cache,
      // so the next request tries again; muting works the same way.
      if (app->m_volume == -1) {
        int v = -1;
        if (radio->GetVolume(&v)) app->m_volume = v;
      }
      return app->m_volume;
    case VM_SetVolumeType:
      if (!radio->SetVolume(p12)) return -1;
      app->m_volume = p12;
      return app->m_volume;
    case VM_GetTunerFreqType: return app->m_tunerFreq;
    case VM_SetTunerFreqType:
      // The cached source goes along with the frequency, so the cache must match the radio's real
      // source for the value to be understood.
      if (!radio->SetTunerFreq(app->m_source, p12)) return -1;
      app->m_tunerFreq = p12;
      return p12;
    case VM_GetFMPresetsType:
    case VM_GetAMPresetsType: {
      const int* presets = type == VM_GetFMPresetsType ? app->m_fmPresets : app->m_amPresets;
      // Preset 1 goes to byte 12 and preset 6 to byte 32.
      for (int i = 1; i <= 6; ++i) SetInt(r, 12 + 4 * (i - 1), presets[i]);
      return 0;
    }
    case VM_SetFMPresetType:
      // A preset the radio cannot hold is refused; a valid one is kept even while the radio
      // is away, as the main program's preset buttons show it.
      if (!preset(p12) || !radio::FreqInBand(radio::kBandFM, p16)) return -1;
      app->m_fmPresets[p12] = p16;
      radio->SetFmPreset(p12, p16);
      return p16;
    case VM_SetAMPresetType:
      if (!preset(p12) || !radio::FreqInBand(radio::kBandAM, p16)) return -1;
      app->m_amPresets[p12] = p16;
      radio->SetAmPreset(p12, p16);
      return p16;
    case VM_GetMuteType:
      if (app->m_mute == -1) {
        int m = -1;
        if (radio->GetMute(&m) == 1) app->m_mute = m;
      }
      return app->m_mute;
    case VM_SetMuteType:
      if (!radio->SetMute(p12)) return -1;
      app->m_mute = p12;
      return app->m_mute;
    case VM_GetGainStateType: return app->m_gainState;
    case VM_SetGainStateType:
      if (!radio->SetGainState(p12)) return -1;
      app->m_gainState = p12;
      return app->m_gainState;
    case VM_GetSignalStrengthType: return app->m_signal;
    case VM_GetConnectedType:
      // Packs the port above bit 16. On port 3 with preset 2 pending the answer is 0x30102; when
      // merely connected it is 0x30001. A pending preset comes first and is reported until
      // HalvioAwake clears it.
      if (m_pendingPreset > 0) return (m_port << 16) | 0x100 | m_pendingPreset;
      return app->m_connected ? ((m_port << 16) | 1) : 0;
    case VM_GetOnOffType: return app->m_onOff;
    default: return std::nullopt;
  }
}

// The radio's commands and queries that pass the cache.
std::optional<int> CMiniAppWin::RadioCommandRequest(IPCRecord* r) {
  CMiniApp* app = App();
  VLKTormaRadio* radio = app->m_radio;
  const std::uint32_t type = r->type();
  const int p12 = Int(r, 12), p16 = Int(r, 16);
  switch (type) {
    case VM_GetTODType: {
      int h = 0, m = 0, s = 0;
      if (!radio->GetTOD(&h, &m, &s)) return -1;
      // The time travels as three single bytes, not as words; VM_SetTODType reads the same three.
      r->data()[12] = static_cast<std::uint8_t>(h);
      r->data()[13] = static_cast<std::uint8_t>(m);
      r->data()[14] = static_cast<std::uint8_t>(s);
      return 0;
    }
    case VM_SetTODType: return OkOrFail(radio->SetTOD(r->data()[12], r->data()[13], r->data()[14]));
    case VM_BeepType: return radio->Beep();
    case VM_SimulateKeyType:
      // Follows the volume keys as held or let go. The code for letting go is the pressing code
      // plus 32: 15 and 47 for up, 16 and 48 for down.
      if (p12 == 15) app->m_volUpHeld = 1;
      if (p12 == 16) app->m_volDownHeld = 1;
      if (p12 == 47) app->m_volUpHeld = 0;
      if (p12 == 48) app->m_volDownHeld = 0;
      radio->SimulateKey(p12);
      return 0;
    case VM_GetAlarm1StateType:
    case VM_GetAlarm2StateType: {
      int v[5] = {};
      const int ok = radio->GetAlarmState(type == VM_GetAlarm1StateType ? 1 : 2, &v[0], &v[1], &v[2], &v[3], &v[4]);
      // The five values fill the words at bytes 12 to 28, the same places the set request reads.
      // On failure the record keeps what it held.
      if (ok)
        for (int i = 0; i < 5; ++i) SetInt(r, 12 + 4 * i, v[i]);
      return OkOrFail(ok);
    }
    case VM_SetAlarm1StateType:
    case VM_SetAlarm2StateType:
      return OkOrFail(radio->SetAlarmState(type == VM_SetAlarm1StateType ? 1 : 2, p12, p16, Int(r, 20), Int(r, 24), Int(r, 28)));
    case VM_GetConfigurationType: {
      char text[5] = {};
      int code = 0;
      const int ok = GetConfiguration(text, &code);
      if (ok) {
        // The five text bytes take bytes 12 to 16 and the code sits apart at 268; both are written
        // only on success.
        std::memcpy(r->data() + 12, text, sizeof text);
        SetInt(r, 268, code);
      }
      return OkOrFail(ok);
    }
    case VM_SeekType: return OkOrFail(p12 ? radio->SeekUp() : radio->SeekDown());
    case VM_BuzzerType: return OkOrFail(radio->Buzzer(p12));
    case VM_SetPresetLightType: return OkOrFail(radio->TurnOnPreset(r->data()[12]));
    case VM_LookForHalvioType: radio->LookForHalvio(); return 0;
    case VM_IncVolumeType: return OkOrFail(p12 ? radio->IncVolume() : radio->DecVolume());
    case VM_ClearThresholdType: return OkOrFail(radio->ClearThresholdExceededBit());
    case VM_QueryThresholdType: {
      int bit = 0;
      const int ok = radio->QueryThresholdExceededBit(&bit);
      SetInt(r, 12, bit);
      return OkOrFail(ok);
    }
    case VM_GetUSBDongleFirmwareVersionType: {
      // Only the USB adapter has a firmware to report. On a serial line nothing answers the
      // query, and every request behind it would wait out its three seconds.
      unsigned char version = 0;
      const int ok = radio->IsUsbInUse() ? radio->GetUSBDongleFirmwareVersion(&version) : 0;
      r->data()[12] = version;
      return OneOrFail(ok);
    }
    default: return std::nullopt;
  }
}

// The PC's sound-card mixer, which the radio link drives.
std::optional<int> CMiniAppWin::MixerRequest(IPCRecord* r) {
  VLKTormaRadio* radio = App()->m_radio;
  const std::uint32_t type = r->type();
  const int p12 = Int(r, 12), p16 = Int(r, 16);
  switch (type) {
    case VM_SetMasterOutputVolumeType:
    case VM_SetWaveOutVolumeType:
    case VM_SetCDOutVolumeType:
    case VM_SetCDInVolumeType:
    case VM_SetLineInVolumeType:
    case VM_SetCDRecordVolumeType:
    case VM_SetLineInRecordVolumeType: {
      int prevLeft = 0, prevRight = 0, ok = 0;
      switch (type) {
        case VM_SetMasterOutputVolumeType: ok = radio->SetMasterOutputVolume(&prevLeft, &prevRight, p12, p16); break;
        case VM_SetWaveOutVolumeType: ok = radio->SetWaveOutVolume(&prevLeft, &prevRight, p12, p16); break;
        case VM_SetLineInVolumeType: ok = radio->SetLineInVolume(&prevLeft, &prevRight, p12, p16); break;
        case VM_SetCDRecordVolumeType: ok = radio->SetCDRecordVolume(&prevLeft, &prevRight, p12, p16); break;
        case VM_SetLineInRecordVolumeType: ok = radio->SetLineInRecordVolume(&prevLeft, &prevRight, p12, p16); break;
        // The CD output and CD input types both land here and differ only in the test below: a
        // result of 2 counts as success for the first and as failure for the second.
        default: ok = radio->SetCDVolume(&prevLeft, &prevRight, p12, p16); break;
      }
      // The previous levels go behind the two request words, which stay as they were sent.
      SetInt(r, 20, prevLeft);
      SetInt(r, 24, prevRight);
      if (type == VM_SetMasterOutputVolumeType || type == VM_SetWaveOutVolumeType || type == VM_SetCDOutVolumeType)
        return OkOrFail(ok);
      return OneOrFail(ok);
    }
    case VM_SetMasterOutputMuteType:
    case VM_SetWaveOutMuteType:
    case VM_SetCDInMuteType:
    case VM_SetLineInMuteType: {
      int prev = 0, ok = 0;
      switch (type) {
        case VM_SetMasterOutputMuteType: ok = radio->SetMasterOutputMute(&prev, p12); break;
        case VM_SetWaveOutMuteType: ok = radio->SetWaveOutMute(&prev, p12); break;
        case VM_SetCDInMuteType: ok = radio->SetCDMute(&prev, p12); break;
        default: ok = radio->SetLineInMute(&prev, p12); break;
      }
      SetInt(r, 16, prev);
      if (type == VM_SetMasterOutputMuteType || type == VM_SetWaveOutMuteType) return OkOrFail(ok);
      return OneOrFail(ok);
    }
    case VM_GetMasterOutputVolumeType:
    case VM_GetWaveOutVolumeType: {
      int left = 0, right = 0;
      if (type == VM_GetMasterOutputVolumeType) radio->GetMasterOutputVolume(&left, &right);
      else radio->GetWaveOutVolume(&left, &right);
      SetInt(r, 12, left);
      SetInt(r, 16, right);
      return 0;
    }
    case VM_EnumMixerType: {
      int n = 0;
      MixerDeviceDesc* list = radio->EnumMixerDevices(&n);
      // A null list counts as empty. Four entries have to fit between byte 12 and the count at
      // byte 396, which leaves 96 bytes for each.
      n = list ? std::clamp(n, 0, 4) : 0;
      if (n) std::memcpy(r->data() + 12, list, static_cast<std::size_t>(n) * sizeof(MixerDeviceDesc));
      SetInt(r, 396, n);
      return 0;
    }
    case VM_GetCurrentMixerType: SetInt(r, 12, radio->GetCurrentMixerDevice()); return 0;
    case VM_GetSelectedMixerType: SetInt(r, 12, radio->GetSelectedMixerDevice()); return 0;
    case VM_SelectMixerType: return OneOrFail(radio->SelectMixer(p12));
    case VM_GetCDInVolumeType: {
      int left = 0, right = 0;
      const int ok = radio->GetCDVolume(&left, &right);
      SetInt(r, 12, left);
      SetInt(r, 16, right);
      return OneOrFail(ok);
    }
    case VM_GetCDInMuteType: {
      int mute = 0;
      const int ok = radio->GetCDMute(&mute);
      SetInt(r, 12, mute);
      return OneOrFail(ok);
    }
    case VM_SelectRecordingInputType: {
      // Must come before the bytes are used as a C string, since the sender may have filled the
      // field without a terminating zero.
      IPCTerminateTexts(r->data(), r->size());
      return OneOrFail(radio->SelectRecordingInput(reinterpret_cast<const char*>(r->data() + 12)));
    }
    default: return std::nullopt;
  }
}

// The monitor's own duties: its end, the new-file list, the main program's wake-up and the
// tray icon.
std::optional<int> CMiniAppWin::MonitorRequest(IPCRecord* r) {
  switch (r->type()) {
    case VM_ShutDownType:
      CommentPrintf("Shut-down asked on the message link.\n");
      // Destroying the window closes the receiver whose message is running now: the window
      // goes right after the answer instead.
      PostMessage(WM_COMMAND, ID_APP_EXIT_MONITOR, 0);
      return 0;
    case VM_GetNewFilesType: GetNextNewFile(r); return 1;
    case VM_HalvioAwakeType: HalvioAwake(); return -1;
    case VM_AppMessageType:
      // A second start of the monitor sends this record. Its text is not read here: the icon is
      // put back and any message tip dropped.
      m_trayIcon.setSlot(m_hWnd, g_sysTrayMsg, kTrayIconId);
      m_tipOverride.clear();
      RefreshTrayIcon();
      return 0;
    default: return std::nullopt;
  }
}

void CMiniAppWin::HalvioAwake() {
  CMiniApp* app = App();
  // A preset still on offer through VM_GetConnectedType is simply dropped now. Otherwise a
  // remembered key is played as a press and a release: key 3 gives (1, 3) and then (0, 3). Both 0
  // and -1 mean that no key is waiting.
  if (m_pendingPreset > 0) {
    m_pendingPreset = 0;
    app->m_pendingPresetKey = 0;
  } else if (app->m_pendingPresetKey > 0) {
    const int presetKey = app->m_pendingPresetKey;
    OnPresetButton(1, presetKey);
    OnPresetButton(0, presetKey);
    app->m_pendingPresetKey = 0;
  }
}

void CMiniAppWin::SwitchRadioOffAtExit() {
  CMiniApp* app = App();
  // With source 1 or 2 a non-zero TunerPlaysAfterShutdown leaves the radio playing; with other
  // sources the setting is not read.
  if ((app->m_source == 1 || app->m_source == 2) &&
      GetPrivateProfileInt("General", "TunerPlaysAfterShutdown", 0, app->m_iniPath.c_str()) != 0)
    return;
  // An unknown state (-1) also gets the key. Codes 11 and 43 are a press and its release, 32 apart
  // like the volume keys.
  if (app->m_onOff != 0) {
    CommentPrintf("Simulating ON/OFF button press.\n");
    app->m_radio->SimulateKey(11);
    app->m_radio->SimulateKey(43);
  }
}

// The receiver and the timer stop first, so the pumping below brings no new requests or ticks. The
// radio is switched off while its link is still open, and the link is deleted last. When creation
// failed, the application does not hold this window yet, and no quit is posted.
LRESULT CMiniAppWin::OnDestroyMsg(WPARAM, LPARAM) {
  CMiniApp* app = App();
  app->StopIPCReceiving();
  KillTimer(kMonitorTimer);
  app->CloseVolumePopup();
  SaveNewFiles();
  if (app->m_radio && !m_switchedOff) {
    // Set before the keys are sent: EndWithoutDisplay may cut in during this step and must not
    // send them a second time.
    m_switchedOff = true;
    SwitchRadioOffAtExit();
  }
  m_trayIcon.clearSlot();
  PumpPendingMessages();
  if (app->m_radio) app->m_radio->Destroy();
  PumpPendingMessages();
  delete app->m_radio;
  app->m_radio = nullptr;
  Default();
  // The monitor ends with its window.
  if (app->m_window == this) PostQuitMessage(0);
  return 0;
}

// Ends the radio link without touching the tray icon, the popup or the window. It may be called
// when OnDestroyMsg is half done: a null m_radio ends it early, and m_switchedOff keeps the keys
// from being repeated.
void CMiniAppWin::EndWithoutDisplay() {
  CMiniApp* app = App();
  app->StopIPCReceiving();
  KillTimer(kMonitorTimer);
  SaveNewFiles();
  if (!app->m_radio) return;
  // Nothing can be served any more: the radio's waits must not pump.
  app->m_radio->SetPumpMessages(false);
  if (!m_switchedOff) {
    m_switchedOff = true;
    SwitchRadioOffAtExit();
  }
  app->m_radio->Destroy();
  delete app->m_radio;
  app->m_radio = nullptr;
}

void CMiniAppWin::OnExit() {
  // Destroying the window here would delete the radio link under a handler that still uses it. The
  // request is only noted, and the timer tries again on each tick.
  if (!AtOutermostLevel()) {
    CommentPrintf("Exit deferred until the running request is done.\n");
    RequestMonitorExit();
    return;
  }
  if (const int signal = g_exitSignal)
    CommentPrintf("Exit asked by signal %d.\n", signal);
  else
    CommentPrintf("Exit selected by user.\n");
  DestroyWindow();
}

LRESULT CMiniAppWin::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // May replace both parameters of a radio event, so it has to run before they are dispatched.
  VLKTormaRadio::TakeRadioEvent(msg, &wParam, &lParam);
  ++m_depth;
  // Lowers the depth on every way out, an exception included; a count left too high would block
  // the exit for good.
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{m_depth};
  return CWnd::WindowProc(msg, wParam, lParam);
}

// The running handler itself counts as one. A tick inside the popup's loop has depth 2 and so is
// not outermost, and neither is a handler run while a request is being served.
bool CMiniAppWin::AtOutermostLevel() const { return m_depth <= 1 && !g_servingRequest; }

// ---- tray icon and menu ------------------------------------------------------------------

void CMiniAppWin::RefreshTrayIcon() {
  const char* tip;
  HICON icon;
  // A message tip outranks the connection state until it is cleared.
  if (!m_tipOverride.empty()) {
    icon = m_iconMessage;
    tip = m_tipOverride.c_str();
  } else if (App()->m_connected == 1) {
    icon = m_iconConnected;
    tip = "Velk Halvio - Connected";
  } else {
    icon = m_iconNotConnected;
    tip = "Velk Halvio - Not Connected";
  }
  m_trayIcon.set(icon, tip);
  CommentPrintf("Tray: %s\n", tip);
}

LRESULT CMiniAppWin::OnTaskbarCreated(WPARAM, LPARAM) {
  // The shell sends this message when its taskbar has been created anew, which loses the icons
  // added before. The slot is therefore given up and set again before the icon is shown.
  m_trayIcon.clearSlot();
  m_trayIcon.setSlot(m_hWnd, g_sysTrayMsg, kTrayIconId);
  RefreshTrayIcon();
  return 0;
}

LRESULT CMiniAppWin::OnSysTrayMsg(WPARAM iconId, LPARAM mouseMessage) {
  if (iconId != kTrayIconId) return 0;
  CommentPrintf("Tray click %#x at %u\n", static_cast<unsigned>(mouseMessage), static_cast<unsigned>(GetTickCount()));
  switch (static_cast<UINT>(mouseMessage)) {
    case WM_RBUTTONDOWN: {
      // Opening the menu cancels a pending left click, so the volume popup does not appear over
      // it.
      m_clickDeadline = 0;
      CMenu menu;
      if (menu.LoadMenu(IDR_TRAY_MENU)) {
        if (CMenu* popup = menu.GetSubMenu(0)) {
          POINT pt{};
          GetCursorPos(&pt);
          // Without the foreground, a tray menu does not close when the user clicks elsewhere.
          SetForegroundWindow();
          popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, this);
        }
      }
      break;
    }
    case WM_LBUTTONDOWN:
      // A zero deadline means none, so the rare wrap onto 0 moves it by a millisecond.
      m_clickDeadline = GetTickCount() + 700;
      if (m_clickDeadline == 0) m_clickDeadline = 1;
      break;
    case WM_LBUTTONDBLCLK:
      // Withdraws the popup that the first click of this pair had scheduled.
      m_clickDeadline = 0;
      LaunchHalvio();
      break;
    default: break;
  }
  return 0;
}
