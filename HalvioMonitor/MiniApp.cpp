/*
 * Starts and ends the monitor process and carries records between it and the main program.
 * InitInstance takes the single-instance mutex before it builds anything; a later start passes its
 * command line to the first and ends. Creating the window fills m_radio through App(), and the
 * receiver opens only once both exist. Incoming records reach the window through OnIPCReceive,
 * where g_servingRequest keeps polling from nesting. Both ways of ending close the receiver first
 * and the sender last.
 */
#include "HalvioMonitor/MiniApp.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "CommAPI/RadioStatus.h"
#include "CommAPI/VLKTormaRadio.h"
#include "Diag.h"
#include "FilePath.h"
#include "HalvioMonitor/MiniAppWin.h"
#include "HalvioMonitor/VolumePopup.h"
#include "RegUtil.h"
#include "platform/core/Folders.h"
#include "platform/core/Window.h"
#include "platform/os/Registry.h"
#include "platform/os/Service.h"
#include "platform/ui/Resources.h"

namespace {
constexpr const char* kInstallKey = "Software\\Velk\\Halvio";
CMiniApp* g_theApp = nullptr;
}  // namespace

// A count rather than a flag: when a nested request ends, the outer one still holds it above zero.
int g_servingRequest = 0;

CMiniApp* App() { return g_theApp; }

bool PumpPendingMessages() {
  PumpMessages();
  return true;
}

// The object registers itself first because the window's code reaches it through App(). The button
// callbacks test m_radio at each call, as the radio link comes later and goes earlier than this
// object.
CMiniApp::CMiniApp() {
  g_theApp = this;
  monitor::SetButtonRadio({[this](int code) {
                             if (m_radio) m_radio->SimulateKey(code);
                           },
                           [this] { return m_connected != 0; }});
}

CMiniApp::~CMiniApp() {
  Close();
  if (g_theApp == this) g_theApp = nullptr;
}

std::string CMiniApp::InstallFolder() {
  std::string folder;
  if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, kInstallKey, nullptr, folder)) || folder.empty())
    folder = platform::ProgramDir();
  return folder;
}

bool CMiniApp::InitInstance(int argc, char** argv) {
  m_installDir = InstallFolder();
  const std::string profile = FullPathOf(PathString::join(m_installDir.c_str(), "Halvio.INI").c_str());

  m_hMutex = std::make_unique<platform::NamedMutex>("MiniAppMutex");
  if (!m_hMutex->TryLock()) {
    // Dropped at once, so that ReleaseInstanceLock cannot unlock a mutex this process never got.
    m_hMutex.reset();
    std::string commandLine;
    for (int i = 0; i < argc; ++i) {
      if (i) commandLine += ' ';
      commandLine += argv[i];
    }
    SendCommandLineToPreviousInstance(commandLine);
    return false;
  }

  // The result is ignored: start-up goes on whether or not the service was there to stop.
  StopRadioService();

  m_boldFont.CreateFont(-17, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 2, 0, "Arial");

  m_sender.Open("VelkHalvio", "VelkHalvio.file", IPC_BUFFER_SIZE);
  m_iniPath = profile;

  m_window = new CMiniAppWin();
  // A window whose OnCreateMsg failed leaves m_radio null, so both are tested.
  if (!m_window->IsCreated() || !m_radio) {
    delete m_window;
    m_window = nullptr;
    return false;
  }

  Open("VelkMiniApp", "VelkMiniApp.file", IPC_BUFFER_SIZE);
  return true;
}

// Tries at least once, then every 100 ms until five seconds have passed, the time spent opening
// included. Each attempt sends a fresh copy, since SendSync gets a pointer it may write through.
bool CMiniApp::SendCommandLineToPreviousInstance(const std::string& commandLine) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
  CIPCSender sender;
  if (FAILED(sender.Open("VelkMiniApp", "VelkMiniApp.file", IPC_BUFFER_SIZE))) {
    CommentPrintf("Unable to create sender on previous instance.\n");
    return false;
  }
  IPCRecord record(VM_AppMessageType);
  record.SetText("commandLine", commandLine.substr(0, 259));
  for (;;) {
    IPCRecord attempt = record;
    if (sender.SendSync(&attempt, nullptr) == S_OK) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// S_OK means that the stop was accepted, even when the three-second wait ran out first.
// KillService is 1 only during that wait and goes back to 0 on each path.
HRESULT CMiniApp::StopRadioService() {
  HRESULT result = E_FAIL;
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = manager ? OpenService(manager, "CVKRService", SERVICE_ALL_ACCESS) : nullptr;
  SERVICE_STATUS status{};
  if (service && ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    RegWriteDWORD(HKEY_LOCAL_MACHINE, kInstallKey, "KillService", 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    result = S_OK;
  }
  RegWriteDWORD(HKEY_LOCAL_MACHINE, kInstallKey, "KillService", 0);
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return result;
}

int CMiniApp::ExitInstance() {
  Close();
  SayGoodbye();
  m_trackFileCreate.Destroy();
  if (m_window) {
    m_window->DestroyWindow();
    delete m_window;
    m_window = nullptr;
  }
  // Released after the window has closed the radio link, so that a new instance does not start
  // while this one still uses it.
  ReleaseInstanceLock();
  m_sender.Close();
  return 0;
}

int CMiniApp::EndWithoutDisplay() {
  CommentPrintf("The display went away: ending without it.\n");
  Close();
  // The window (and with it the radio link) may be half way through its own end already.
  if (m_window) m_window->EndWithoutDisplay();
  SayGoodbye();
  m_trackFileCreate.Destroy();
  ReleaseInstanceLock();
  m_sender.Close();
  return 0;
}

void CMiniApp::SayGoodbye() {
  if (m_saidGoodbye || !m_sender.IsOpen()) return;
  // Set before the send, so that a second call, even one made during it, sends nothing.
  m_saidGoodbye = true;
  IPCRecord record(VM_MonitorExitType);
  m_sender.SendSync(&record, nullptr);
}

void CMiniApp::ReleaseInstanceLock() {
  if (!m_hMutex) return;
  CommentPrintf("Releasing mutex\n");
  m_hMutex->Unlock();
  m_hMutex.reset();
}

int CMiniApp::OnIPCReceive(IPCRecord* record) {
  if (!m_window) return -1;
  // The radio's waits can pump messages, so a timer tick may call PollIPC while this request runs;
  // the raised count makes that call do nothing.
  ++g_servingRequest;
  const int result = m_window->OnIPCRequest(record);
  --g_servingRequest;
  return result;
}

void CMiniApp::PollIPC() {
  if (!g_servingRequest) ProcessQueue();
}

bool CMiniApp::PingMainProgram() { return m_sender.Ping(); }

void CMiniApp::SendToMainProgram(const IPCRecord& record) {
  // The radio's status reports are states, bounded as the radio link bounds them on their
  // way in: a main program that falls behind a flooded line gets the latest of each at once
  // rather than working through every value reported meanwhile. Keys, stored presets,
  // alarms and connections are events and each goes through.
  if (IsRadioStatusRecord(record.type()))
    m_sender.PostLatest(record);
  else
    m_sender.Post(record);
}

void CMiniApp::RequestVolumePopup() {
  // The request is 0 when idle, 1 when asked and -1 while the popup is open, so asking again in
  // the last two states has no effect.
  if (m_popupRequest == 0) m_popupRequest = 1;
}

void CMiniApp::CloseVolumePopup() {
  if (!m_popup) return;
  // m_popup is not cleared here: the timer handler that runs DoModal does so when the dialog
  // returns.
  m_popup->EndDialog(IDOK);
  PumpPendingMessages();
}

void CMiniApp::StopIPCReceiving() { Close(); }

std::string CMiniApp::GetLayoutText(UINT id) {
  auto text = LoadTextResource(id);
  if (!text) return {};
  CommentPrintf("Located string for nID=%d, =%.64s\n", static_cast<int>(id), text->c_str());
  return *text;
}
