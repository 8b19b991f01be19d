// The tray monitor's application object: start-up, single instance, the two message-link
// endpoints, the radio state cache and the small services its windows use.
#pragma once

#include <memory>
#include <string>

#include "IPCLink.h"
#include "HalvioMonitor/NewFiles.h"
#include "platform/core/Sync.h"
#include "platform/ui/Gdi.h"

class VLKTormaRadio;
class CMiniAppWin;
class CVolume2;

// The last known state of the radio; "unknown" is -1.
struct RadioStateCache {
  int m_connected = 0;
  int m_onOff = -1;
  int m_source = -1;
  int m_stereo = -1;
  int m_selectedPreset = -1;
  int m_volume = -1;
  int m_tunerFreq = -1;
  int m_fmPresets[7] = {};  // indexed by preset number 1-6
  int m_amPresets[7] = {};
  int m_mute = -1;
  int m_gainState = -1;
  int m_signal = -1;
  int m_pendingPresetKey = -1;
  int m_volUpHeld = 0;
  int m_volDownHeld = 0;
};

class CMiniApp : public CIPCReceiver, public RadioStateCache {
 public:
  CMiniApp();
  ~CMiniApp() override;

  bool InitInstance(int argc, char** argv);
  int ExitInstance();
  // The display went away and the process ends right after this: the radio link is closed
  // in order (the radio switched off as at every end), the main program told, the threads
  // joined and the single-instance lock released, without touching the display.
  int EndWithoutDisplay();

  LONG notify(IPCRecord* record) override { return OnIPCReceive(record); }
  int OnIPCReceive(IPCRecord* record);
  void PollIPC();
  bool PingMainProgram();
  void SendToMainProgram(const IPCRecord& record);
  void RequestVolumePopup();
  void CloseVolumePopup();
  void StopIPCReceiving();
  HRESULT StopRadioService();
  bool SendCommandLineToPreviousInstance(const std::string& commandLine);
  std::string GetLayoutText(UINT id);
  void ResetRadioState() { static_cast<RadioStateCache&>(*this) = RadioStateCache(); }

  // The install folder as the registry names it, else the program folder.
  static std::string InstallFolder();

  CFont m_boldFont;
  int m_popupRequest = 0;
  std::string m_moduleDir;
  std::string m_installDir;
  std::string m_iniPath;
  CIPCSender m_sender;
  VLKTormaRadio* m_radio = nullptr;
  CMiniAppWin* m_window = nullptr;
  CVolume2* m_popup = nullptr;
  TrackFileCreate m_trackFileCreate;

 private:
  void SayGoodbye();
  void ReleaseInstanceLock();
  std::unique_ptr<platform::NamedMutex> m_hMutex;
  bool m_saidGoodbye = false;
};

// The one application object of the process.
CMiniApp* App();
// Requests being dispatched now (a nested one counts too).
extern int g_servingRequest;

// Runs the thread's pending messages; false when a quit was seen (it is posted again).
bool PumpPendingMessages();
