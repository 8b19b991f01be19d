// State 6 of the wizard: the mailing-list and CD-lookup choices, then, on a worker, either the
// Internet way (upload the registration, download the ZIP code's station table and the web
// station table, register with the CD lookup service) or the offline way (both tables from
// the install CD). The worker reports progress and its end by posted messages; the page alone
// touches its windows.
#pragma once

#include <mutex>
#include <string>

#include "Halvio/Controls/LocalControls.h"
#include "Halvio/Setup/WizardFrame.h"
#include "Halvio/Web/WebClient.h"
#include "Argv.h"
#include "Thread.h"

class CStationLists;

constexpr UINT WM_REGTHREAD_DONE_NOTIFY = 0x7D0F;  // wParam 0 done (lParam the end state), 1 progress to show

class CSetupUserReg3 : public CWizardPage {
  DECLARE_MESSAGE_MAP()
 public:
  CSetupUserReg3(ISetupHost& host, CStationLists& stations);
  ~CSetupUserReg3() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnNext() override;
  void OnCancel() override;

  int m_connectNow = 1;
  CWebClient m_webClient;
  int m_cancelAsked = 0;  // 0 no question open, 1 open, -1 the worker ended while it was
  int m_regState = 0;     // 0 idle, 1 online, 2 online failed, 4 offline, 6 done, 7 done without stations
  std::string m_errorText;
  CLocalProgress m_progress;
  Thread m_thread;

 protected:
  LRESULT OnThreadDone(WPARAM what, LPARAM state);
  void OnDestroy() override;
  void InternetThrd();
  void LocalThrd();
  // Worker side: what the page shows next, then a message to show it.
  void Report(int progress, const std::string& status);
  // Waits for the web client's transfer; false when it failed or the worker was stopped.
  bool WaitTransfer();
  void Finish(int state);
  // Registers the program and the user with the CD lookup service: true when it did.
  bool RegisterLookup();
  void StopWorker(int rounds, bool pump);

  CStationLists& m_stations;
  std::mutex m_reportMutex;
  int m_reportProgress = 0;
  std::string m_reportStatus;
  int m_stationsFound = 0;
  // The table the install-CD dialog read (it may have found it on the selected drive, which
  // the profile does not name); empty when the worker reads the table itself.
  strargv m_installLines;
  bool m_installLoaded = false;
};

// A ZIP code the station files may be named after: exactly five digits.
bool IsZipCode(const std::string& zip);
