/*
 * Passes the station dialogs' two downloads on to the web client, answering E_FAIL for both until
 * a notify window has been bound.
 */
#include "Halvio/Stations/WebStationTransfer.h"

#include "Halvio/Stations/StationData.h"

std::string WebTableServerPath() { return MakeReadOnlyPath(std::string(kWebTableFile)); }

// Cancelling here stops a running transfer while m_client still exists, since members are
// destroyed only after this body.
CWebStationTransfer::~CWebStationTransfer() { Cancel(); }

HRESULT CWebStationTransfer::SetNotifyWindow(HWND window) {
  HRESULT hr = m_client.SetNotifyWindow(window);
  // Success codes other than S_OK also count as bound; a later failing call clears the flag again.
  m_bound = hr >= 0;
  return hr;
}

HRESULT CWebStationTransfer::DownloadZipTable(const std::string& zip, const std::string& localPath,
                                              std::time_t knownTime, const FileCheck& accept) {
  if (!m_bound) return E_FAIL;
  return m_client.DownloadZipTable(zip.c_str(), localPath.c_str(), knownTime, accept);
}

HRESULT CWebStationTransfer::DownloadWebTable(const std::string& localPath, std::time_t knownTime,
                                              const FileCheck& accept) {
  if (!m_bound) return E_FAIL;
  return m_client.DownloadTable(WebTableServerPath().c_str(), localPath.c_str(), knownTime, kMaxWebTableBytes,
                                accept);
}

void CWebStationTransfer::Cancel() { m_client.Container().Cancel(); }
