// The pages of the first-run wizard: connecting the radio, the Internet choice, the
// registration, the CD drive test, the radio scan and the end; and the set of pages the
// driver runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Halvio/Controls/LocalControls.h"
#include "Halvio/Setup/MusicSearch.h"
#include "Halvio/Setup/RadioScan.h"
#include "Halvio/Setup/VolumeCalibration.h"
#include "Halvio/Setup/WizardDriver.h"
#include "Halvio/Setup/WizardFrame.h"
#include "VidirIzo/AspiBus.h"

class CAudioInterface;
class CStationLists;

// State 0: waits until the tray monitor reports the radio; reads its configuration once on
// each new contact.
class CSerialConnection : public CWizardPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CSerialConnection(ISetupHost& host);
  BOOL OnInitDialog() override;
  void PollConnection();
  int m_lastConnection = 0;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  void OnBack() override {}  // hidden
};

// State 3: register online now, or work offline with the CD's tables.
class CSetupConnectInternet : public CWizardPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CSetupConnectInternet(ISetupHost& host);
  BOOL OnInitDialog() override;
  int m_connectNow = 1;

 protected:
  // Kept as the buttons change: the page's controls are gone when its window is.
  void OnChoice();
};

// States 4 and 5: the registration record's names and e-mail, then address and ZIP code.
class CSetupUserReg1 : public CWizardPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CSetupUserReg1(ISetupHost& host);
  BOOL OnInitDialog() override;
  void OnNext() override;
  void Validate();
  int m_connectNow = 1;
};

class CSetupUserReg2 : public CWizardPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CSetupUserReg2(ISetupHost& host);
  BOOL OnInitDialog() override;
  void OnNext() override;
  void Validate();
  int m_connectNow = 1;
};

// States 7, 8 and 9: choose the drive, insert the install CD, run the extraction test.
class CSetupRipTestDrive : public CWizardPage {
  DECLARE_MESSAGE_MAP()
 public:
  CSetupRipTestDrive(ISetupHost& host, IWizardDrives& drives);
  BOOL OnInitDialog() override;
  void OnNext() override;
  CAudioInterface* m_audio = nullptr;
  std::vector<CDROMInfo> m_drives;
  int m_firstTickDone = 0;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  IWizardDrives& m_driveSelect;
};

class CSetupRipTestDisk : public CWizardPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CSetupRipTestDisk(ISetupHost& host);
  BOOL OnInitDialog() override;
  CAudioInterface* m_audio = nullptr;
  CDROMInfo m_drive;

 protected:
  LRESULT OnRipTestNotify(WPARAM event, LPARAM value);
  void OnDestroy() override;
};

class CSetupRipTest : public CWizardPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CSetupRipTest(ISetupHost& host);
  BOOL OnInitDialog() override;
  void OnNext() override;
  CAudioInterface* m_audio = nullptr;
  CDROMInfo m_drive;
  int m_started = 0;
  bool m_finished = false;
  std::string m_resultText;

 protected:
  LRESULT OnRipTestNotify(WPARAM event, LPARAM value);
  void OnBack() override;
  void OnDestroy() override;
  void StartTest();
};

// State 10: tunes every station of the ZIP code, measures it and programs the presets.
class CSetupRadioScan : public CWizardPage {
  DECLARE_MESSAGE_MAP()
 public:
  CSetupRadioScan(ISetupHost& host, CStationLists& stations);
  BOOL OnInitDialog() override;
  void OnNext() override;
  CWizardRadioScan m_scan;
  UINT_PTR m_timer = 0;
  CLocalProgress m_progress;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
};

// State 11: the types, folders and shortest length of the music search; Start Search runs it.
class CSetupMusicFiles : public CWizardPage {
  DECLARE_MESSAGE_MAP()
 public:
  CSetupMusicFiles(ISetupHost& host, const MusicSearchTarget& target);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnNext() override;
  // 0 after a search that ran to its end, E_FAIL when it was stopped.
  HRESULT StartSearch();
  void UpdateButtons();

  CLocalCheckListBox m_typeList, m_folderList;
  CVlkButton m_add, m_edit, m_delete;
  // The lists and the length as they stand, kept as they change.
  SearchChoices m_folders, m_types;
  std::string m_minLength;

 protected:
  void OnDestroy() override;
  void OnLengthChange();
  void OnAdd();
  void OnEdit();
  void OnDelete();

  MusicSearchTarget m_target;
};

// State 12: the end; Finish ends the wizard, Escape leaves it.
class CSetupFinished : public CWizardPage {
 public:
  explicit CSetupFinished(ISetupHost& host);
};

// The pages the driver runs, made one at a time on the stack.
class CWizardPageSet : public IWizardPages {
 public:
  CWizardPageSet(ISetupHost& host, IWizardDrives& drives, CStationLists& stations);
  int RunPage(int state, int& connectNow) override;
  bool InitCDPlayer() override;
  int PreferredMixer() override;
  void Notify(const std::string& caption, const std::string& text) override;

  // Makes the calibration's sound and CD side (default: the audio engine's).
  std::function<std::unique_ptr<ICalibrationAudio>()> m_makeAudio;
  // Where the music search imports to.
  MusicSearchTarget m_music;

 private:
  ISetupHost& m_host;
  IWizardDrives& m_drives;
  CStationLists& m_stations;
};
