// The CD drive test: waits for the install CD, runs the engine's extraction test, shows its
// progress and verdicts and stores them as the drive's settings; and the notice that a drive
// must play CDs through its analogue output.
#pragma once

#include <string>

#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/VlkButton.h"
#include "VidirIzo/AspiBus.h"
#include "platform/core/Types.h"

class CAudioInterface;
class IProfileHost;

constexpr UINT IDD_RIPTEST = 510;
constexpr UINT IDD_RIPTEST_ERROR = 527;
constexpr UINT WM_RIPTEST_NOTIFY = 0x464;

// What one event of the extraction test (101 to 106) means for the user and the drive.
struct RipTestDisplay {
  enum What { kNothing, kStatus, kPosition, kFinished };
  What what = kNothing;
  std::string text;  // the status or the position text
};

// Applies the event to the running result text and to the drive's settings (play using the
// analogue output, error correction, General/RippingResults) and says what to show. Shared by
// the drive-test dialog and the wizard's drive-test page.
RipTestDisplay ApplyRipTestEvent(int event, LPARAM value, int drive, std::string* resultText, IProfileHost& host);

// Where the files of the disc in the drive can be seen; empty when nowhere (audio discs).
std::string CDDriveFolder(const CDROMInfo& drive);
// Whether the install CD's marker file VELKCD.DAT (any case) is in the folder.
bool HasInstallCdMarker(const std::string& folder);
// Whether the install CD is in the drive (a drive without a root holds none).
bool InstallCdIn(const CDROMInfo& drive);

// What a change of the drive's state (0 ready, 1 spinning up, 2 no disc) means to a drive test
// still waiting for the install CD: start the test, or the status to show (null: none). Shared
// by the drive-test dialog and the wizard's drive-test page.
struct InstallCdWait {
  bool start = false;
  const char* status = nullptr;
};
InstallCdWait WaitForInstallCd(LPARAM state, const CDROMInfo& drive);

// A window that listened to the engine goes: events still on their way must not find it.
// Releases the interface and leaves the pointer null.
void ReleaseAudioInterface(CAudioInterface*& audio);

class CRiptestDialog : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CRiptestDialog(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  CVlkButton m_begin;
  CVlkButton m_cancel;
  CVlkButton m_help;
  CAudioInterface* m_audio = nullptr;
  CDROMInfo m_drive;
  int m_testStarted = 0;
  std::string m_resultText;

  void SetStatus(const char* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  LRESULT OnRipTestNotify(WPARAM event, LPARAM value);
  void OnDestroy() override;
  void OnHelpButton();
  void StartTest();

  int m_driveIndex = 0;
  bool m_holdsMutex = false;
};

class CRiptestError : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CRiptestError(const std::string& driveName, const std::string& resultText, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CVlkButton m_ok;
  CVlkButton m_help;
  std::string m_driveName;
  std::string m_resultText;

 protected:
  void OnHelpButton();
};
