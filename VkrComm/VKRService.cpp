/*
 * Installs, stops and removes a service, and runs it as a loop that holds a radio link open. The
 * dispatcher's callbacks are static and get no object, so they find the service through the
 * instance pointer, which the constructor sets. A stop request reaches Handler, which only marks
 * the stop as pending; the loop in Run sees the mark on its next pass and returns, and ServiceMain
 * then reports the stopped state. The state is held twice: in the status record, guarded by the
 * mutex, for reporting, and in an atomic that the loop polls without locking.
 */
#include "VkrComm/VKRService.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <unistd.h>

#include "CommAPI/VLKTormaRadio.h"
#include "Diag.h"
#include "RegUtil.h"
#include "platform/core/Window.h"

namespace {

constexpr const char* kInstallKey = "Software\\Velk\\Halvio";

std::string OwnProgramPath() {
  char buf[4096];
  // readlink writes no terminating zero, so the string is built from the returned length. A
  // failure gives an empty path.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void PrintLastError(const char* prefix) {
  std::printf("%s%s\n", prefix, platform::ServiceErrorText(platform::ServiceLastError()).c_str());
}

// Closes a service handle when leaving scope.
struct ScHandle {
  SC_HANDLE h;
  explicit ScHandle(SC_HANDLE handle) : h(handle) {}
  ~ScHandle() {
    if (h) CloseServiceHandle(h);
  }
  // A copy would close the same handle a second time.
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  explicit operator bool() const { return h != nullptr; }
};

}  // namespace

std::string InstallFolder() {
  std::string folder;
  if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, kInstallKey, nullptr, folder))) folder.clear();
  return folder;
}

CVKRService* CVKRService::s_instance = nullptr;

CVKRService::CVKRService(const char* serviceName, const char* displayName)
    : m_serviceName(serviceName), m_displayName(displayName) {
  s_instance = this;
}

CVKRService::~CVKRService() { s_instance = nullptr; }

HRESULT CVKRService::Install() {
  ScHandle manager(OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    PrintLastError("InstallService: ");
    return E_FAIL;
  }
  const std::string path = OwnProgramPath();
  ScHandle service(CreateService(manager.h, m_serviceName.c_str(), m_displayName.c_str(), SERVICE_ALL_ACCESS,
                                 SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_AUTO_START,
                                 SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) {
    PrintLastError("InstallService: ");
    return E_FAIL;
  }
  // The service is installed even when it does not start now.
  if (!StartService(service.h, 0, nullptr))
    CommentPrintf(" [%s] StartService error = %u\n", m_serviceName.c_str(), platform::ServiceLastError());
  return S_OK;
}

// Opens our service for stopping or deleting; null after the error line.
SC_HANDLE CVKRService::OpenOwnService() {
  // The manager handle closes on return, while the service handle goes to the caller, who must
  // close it; Stop and Uninstall wrap it in ScHandle for that.
  ScHandle manager(OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  SC_HANDLE service = manager ? OpenService(manager.h, m_serviceName.c_str(), SERVICE_ALL_ACCESS) : nullptr;
  if (!service) PrintLastError("DeleteService: ");
  return service;
}

HRESULT CVKRService::Stop() {
  ScHandle service(OpenOwnService());
  if (!service) return E_FAIL;
  SERVICE_STATUS status{};
  if (!ControlService(service.h, SERVICE_CONTROL_STOP, &status)) {
    PrintLastError("DeleteService: ");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CVKRService::Uninstall() {
  ScHandle service(OpenOwnService());
  if (!service) return E_FAIL;
  // A service that is not running refuses the stop; it is deleted all the same.
  SERVICE_STATUS status{};
  ControlService(service.h, SERVICE_CONTROL_STOP, &status);
  if (!DeleteService(service.h)) {
    PrintLastError("DeleteService: ");
    return E_FAIL;
  }
  return S_OK;
}

bool CVKRService::RunAsService() {
  // The empty entry marks the end of the table. The dispatcher call below keeps this thread until
  // the service has stopped, so true means that a whole service run is over.
  const SERVICE_TABLE_ENTRY table[] = {{m_serviceName.c_str(), &CVKRService::ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcher(table)) {
    CommentPrintf(" [%s] StartServiceCtrlDispatcher error = %u\n", m_serviceName.c_str(), platform::ServiceLastError());
    return false;
  }
  return true;
}

// Sets the reported and the polled state together. It takes m_statusMutex itself, and that mutex
// is not recursive, so callers must release it first; this is why ServiceMain and Handler change
// the other fields in inner blocks.
void CVKRService::SetState(DWORD state) {
  std::lock_guard lock(m_statusMutex);
  m_status.dwCurrentState = state;
  m_state = state;
}

// Copies the record under the lock and reports the copy, so the mutex is not held during the
// system call.
void CVKRService::ReportStatus() {
  SERVICE_STATUS status;
  {
    std::lock_guard lock(m_statusMutex);
    status = m_status;
  }
  if (!SetServiceStatus(m_statusHandle, &status))
    CommentPrintf(" [%s] SetServiceStatus error %ld\n", m_serviceName.c_str(), static_cast<long>(platform::ServiceLastError()));
}

void CVKRService::ServiceMain(DWORD, char**) {
  CVKRService* self = s_instance;
  if (!self) return;
  {
    std::lock_guard lock(self->m_statusMutex);
    // Filled in before the handler is registered, because a control request may arrive as soon as
    // it is and would report this record. Stop is the only control accepted beyond the ones a
    // service always gets.
    self->m_status = SERVICE_STATUS{SERVICE_WIN32, 0, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
  }
  self->m_statusHandle = RegisterServiceCtrlHandler(self->m_serviceName.c_str(), &CVKRService::Handler);
  if (!self->m_statusHandle) {
    CommentPrintf(" [%s] RegisterServiceCtrlHandler failed %u\n", self->m_serviceName.c_str(), platform::ServiceLastError());
    return;
  }
  self->SetState(SERVICE_RUNNING);
  self->ReportStatus();
  // Stays here for the life of the service; the stopped state must be reported only after the
  // radio has been taken down inside.
  self->Run();
  {
    std::lock_guard lock(self->m_statusMutex);
    self->m_status.dwWin32ExitCode = 0;
  }
  self->SetState(SERVICE_STOPPED);
  self->ReportStatus();
  CommentPrintf(" [%s] Returning the Main Thread \n", self->m_serviceName.c_str());
}

void CVKRService::Handler(DWORD control) {
  CVKRService* self = s_instance;
  if (!self) return;
  switch (control) {
    case SERVICE_CONTROL_STOP: {
      {
        std::lock_guard lock(self->m_statusMutex);
        self->m_status.dwWin32ExitCode = 0;
        self->m_status.dwCheckPoint = 0;
        self->m_status.dwWaitHint = 0;
      }
      // Doubles as the signal to Run, which polls the state. The handler returns without waiting
      // for the loop to end.
      self->SetState(SERVICE_STOP_PENDING);
      self->ReportStatus();
      CommentPrintf(" [%s] Leaving MyService \n", self->m_serviceName.c_str());
      break;
    }
    case SERVICE_CONTROL_INTERROGATE:
      self->ReportStatus();
      break;
    default:
      CommentPrintf(" [%s] Unrecognized opcode %ld\n", self->m_serviceName.c_str(), static_cast<long>(control));
      self->ReportStatus();
      break;
  }
}

// Also called directly, without the dispatcher. The state then stays 0, so only the KillService
// value or a lost link ends the loop.
int CVKRService::Run() {
  const std::string folder = InstallFolder();
  // Nobody acts on the radio's events here; the window only gives the link an owner.
  HWND window = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  auto radio = std::make_unique<VLKTormaRadio>();
  radio->Create(window, folder.c_str());
  radio->CreateHiddenWindow();

  // Starting from the current time gives the radio the same grace period for its first link as for
  // a later loss.
  std::time_t seen = std::time(nullptr);
  while (m_state.load() != SERVICE_STOP_PENDING) {
    DWORD kill = 0;
    if (SUCCEEDED(RegReadDWORD(HKEY_LOCAL_MACHINE, kInstallKey, "KillService", &kill)) && kill != 0) {
      // Cleared on the way out, or the next start would find the old request and end at once.
      RegWriteDWORD(HKEY_LOCAL_MACHINE, kInstallKey, "KillService", 0);
      break;
    }
    if (radio->IsLinkUp()) seen = std::time(nullptr);
    // Times are whole seconds and the test is strict: with the link last seen at 100, the loop
    // goes on at 105 and ends at 106.
    if (std::time(nullptr) - seen > 5) break;
    // Nothing else in this loop delivers the thread's window messages. The sleep after it keeps
    // the loop from spinning and bounds how late a stop request is noticed.
    PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // The radio was created with this window as its owner, so it is shut down while the window still
  // exists.
  radio->Destroy();
  DestroyWindow(window);
  radio.reset();
  return 0;
}
