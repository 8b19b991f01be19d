// The monitor's hidden top-level window: owns the radio link object, the tray icon and the
// 100 ms timer of the background duties, and dispatches the message-link requests.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Argv.h"
#include "IPCRecord.h"
#include "SysTrayLib/SysTrayIcon.h"
#include "platform/ui/Wnd.h"

constexpr UINT ID_START_HALVIO = 32771;
constexpr UINT ID_APP_EXIT_MONITOR = 32773;
constexpr UINT kTrayIconId = 256;
constexpr UINT kMonitorTimer = 0x1234;
constexpr UINT IDR_TRAY_MENU = 133;

// Message numbers of the two registered messages, fixed at program start.
UINT SysTrayMessage();
UINT TaskbarCreatedMessage();

class CMiniAppWin : public CWnd {
  DECLARE_MESSAGE_MAP()
 public:
  CMiniAppWin();
  ~CMiniAppWin() override;

  int OnIPCRequest(IPCRecord* record);
  void SwitchRadioOffAtExit();
  void RefreshTrayIcon();
  int LaunchHalvio();
  bool IsCreated() const { return m_created; }
  // False while a handler of this window or a request is running below the current one
  // (a pumped wait): an exit asked for there waits for the outermost level.
  bool AtOutermostLevel() const;

  // Radio events (wParam, lParam as the radio link posts them).
  LRESULT OnConnectionStatus(WPARAM status, LPARAM port);
  LRESULT OnPresetChange(WPARAM preset, LPARAM frequency);
  LRESULT OnStationChange(WPARAM frequency, LPARAM);
  LRESULT OnVolumeChange(WPARAM volume, LPARAM);
  LRESULT OnSourceChange(WPARAM source, LPARAM);
  LRESULT OnFMStereoChange(WPARAM stereo, LPARAM);
  LRESULT OnAlarmTriggered(WPARAM, LPARAM);
  LRESULT OnTodChange(WPARAM time, LPARAM);
  LRESULT OnOnoffChange(WPARAM on, LPARAM);
  LRESULT OnPresetSelected(WPARAM preset, LPARAM);
  LRESULT OnMuteChange(WPARAM mute, LPARAM);
  LRESULT OnSignalStrengthChange(WPARAM flag, LPARAM);
  LRESULT OnMasterVolumeChange(WPARAM level, LPARAM);
  LRESULT OnWaveoutVolumeChange(WPARAM level, LPARAM);
  LRESULT OnUSBDongleArrived(WPARAM, LPARAM);
  LRESULT OnUSBDongleRemoved(WPARAM, LPARAM);
  LRESULT OnPresetButton(WPARAM press, LPARAM preset);
  LRESULT OnMoreVolButton(WPARAM press, LPARAM);
  LRESULT OnLessVolButton(WPARAM press, LPARAM);
  LRESULT OnOnoffButton(WPARAM press, LPARAM);
  // The plain keys: press and release codes, and whether the key starts the main program.
  LRESULT OnPlainKey(UINT message, WPARAM press);

  LRESULT OnSysTrayMsg(WPARAM iconId, LPARAM mouseMessage);
  LRESULT OnTaskbarCreated(WPARAM, LPARAM);
  LRESULT OnMP3FileCreation(WPARAM path, LPARAM);
  void OnStartHalvio();
  void OnExit();
  // The display went away: what the window's end does that needs none (see CMiniApp).
  void EndWithoutDisplay();

  // New-file list (kept in MP3Files.lst in the install folder).
  void LoadAndPrune();
  void StartWatch();
  void CheckNewFiles();
  void GetNextNewFile(IPCRecord* record);
  void SaveNewFiles() const;
  std::string NewFilesPath() const;

  std::string m_installDir;
  int m_tickCount = 0;
  strargv m_newFiles;
  int m_port = 0;
  HICON m_iconConnected = nullptr;
  HICON m_iconNotConnected = nullptr;
  HICON m_iconMessage = nullptr;
  HICON m_iconBusy = nullptr;
  std::string m_tipOverride;
  SysTrayIcon m_trayIcon;
  int m_delayedLaunch = 0;
  DWORD m_clickDeadline = 0;
  int m_checkCount = 0;
  int m_pendingPreset = 0;

 protected:
  LRESULT OnCreateMsg(WPARAM, LPARAM);
  LRESULT OnDestroyMsg(WPARAM, LPARAM);
  LRESULT OnTimerMsg(WPARAM id, LPARAM);
  LRESULT OnIgnore(WPARAM, LPARAM) { return 0; }
  LRESULT OnKeyMsg(WPARAM press, LPARAM) { return OnPlainKey(GetCurrentMessage()->message, press); }
  void PostNcDestroy() override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  int m_depth = 0;  // handlers of this window running now, nested ones included
  std::optional<std::pair<int, int>> m_deferredConnection;  // status and port, for the timer
  std::optional<int> m_deferredLossPort;  // a loss among the deferred reports, and its port
  void SendEvent(std::uint32_t type, std::initializer_list<std::pair<std::size_t, int>> words = {});
  void SendKey(int code) { SendEvent(VM_KeyType, {{12, code}}); }
  void HalvioAwake();
  // The dispatcher's parts by concern; each answers the types it knows, nothing for others.
  std::optional<int> RadioStateRequest(IPCRecord* r);
  std::optional<int> RadioCommandRequest(IPCRecord* r);
  std::optional<int> MixerRequest(IPCRecord* r);
  std::optional<int> MonitorRequest(IPCRecord* r);
  bool m_firstTick = true;
  std::uint64_t m_dropsSeen = 0;  // radio events and link records dropped, as last seen
  bool m_trimPending = false;
  bool m_created = false;
  bool m_switchedOff = false;  // the radio was switched off on the way out
};

// Asks the monitor to end as its exit command does (safe from a signal handler, which passes
// its signal).
void RequestMonitorExit(int signal = 0);

// Whether the desktop's notification area is up, so that programs may be started.
bool TaskbarExists();
