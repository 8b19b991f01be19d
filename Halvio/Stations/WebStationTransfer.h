// The update dialogs' transfers through the web client: the server's AM/FM table of a ZIP
// code and its web-station table, reported to the dialog's window as WM_WEB_NOTIFY.
#pragma once

#include "Halvio/Stations/StationUpdate.h"
#include "Halvio/Web/WebClient.h"

// The server path of the web-station table.
std::string WebTableServerPath();

class CWebStationTransfer : public IStationTransfer {
 public:
  CWebStationTransfer() = default;
  ~CWebStationTransfer() override;
  // Binds the client to the window that receives the notices; a failure leaves it idle.
  HRESULT SetNotifyWindow(HWND window);

  HRESULT DownloadZipTable(const std::string& zip, const std::string& localPath, std::time_t knownTime,
                           const FileCheck& accept) override;
  HRESULT DownloadWebTable(const std::string& localPath, std::time_t knownTime, const FileCheck& accept) override;
  void Cancel() override;

  CWebClient& Client() { return m_client; }

 private:
  CWebClient m_client;
  bool m_bound = false;
};
