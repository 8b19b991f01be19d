// The radio service: keeps the radio link open while the tray monitor is not running, so
// that the radio's connection stays served. Installs, stops and removes itself.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/core/Types.h"
#include "platform/os/Service.h"

class CVKRService {
 public:
  CVKRService(const char* serviceName, const char* displayName);
  virtual ~CVKRService();
  CVKRService(const CVKRService&) = delete;
  CVKRService& operator=(const CVKRService&) = delete;

  // Command-line actions; E_FAIL after printing the error line.
  HRESULT Install();
  HRESULT Stop();
  HRESULT Uninstall();
  // Runs as the service under the dispatcher; false when this process was not started as one.
  bool RunAsService();
  // The radio loop: until a stop request, KillService, or the radio link down for 5 seconds.
  int Run();

  static CVKRService* Instance() { return s_instance; }

 private:
  SC_HANDLE OpenOwnService();
  static void ServiceMain(DWORD argc, char** argv);
  static void Handler(DWORD control);
  void ReportStatus();
  void SetState(DWORD state);

  static CVKRService* s_instance;
  std::string m_serviceName;
  std::string m_displayName;
  std::mutex m_statusMutex;
  SERVICE_STATUS m_status{};
  std::atomic<DWORD> m_state{0};
  SERVICE_STATUS_HANDLE m_statusHandle = nullptr;
};

// The install folder: default value of the install key, empty when missing.
std::string InstallFolder();
