// The first-run setup wizard's driver: its page states, the table that moves between them by
// a page's result, and the run from preparation to the end with the sound settings restored.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "Halvio/Setup/SetupHost.h"

enum WizardPageState {
  kWizardSerial = 0,
  kWizardAudio,
  kWizardCalibrate,
  kWizardInternet,
  kWizardUserReg1,
  kWizardUserReg2,
  kWizardUserReg3,
  kWizardRipTestDrive,
  kWizardRipTestDisk,
  kWizardRipTest,
  kWizardRadioScan,
  kWizardMusicFiles,
  kWizardFinished,
  kWizardEnd,        // the user reached the end
  kWizardCancelled,  // the user left
  kWizardPageCount = kWizardEnd,
};

// Page results.
constexpr int kPageNext = 1;
constexpr int kPageCancel = 2;
constexpr int kPageBack = 12;
constexpr int kPageSkip = 13;

// One cell of the transition table: a fixed state, the same page again, or a rule that looks
// at the computer (serial link or USB, the number of CD drives, the install CD).
enum class WizardRule {
  Fixed,          // `state`
  Same,           // the page again
  ByRadioPort,    // `state` when the radio link is a serial port, else `other`
  ByDriveCount,   // none: the radio scan; one: test the single drive; more: choose one
  ByChosenDrive,  // the drive the user chose: the test when it holds the install CD, else insert
  BySingleDrive,  // `state` when the drive choice was skipped, else `other`
};

struct WizardCell {
  WizardRule rule = WizardRule::Same;
  int state = 0;
  int other = 0;
  bool operator==(const WizardCell&) const = default;
};

// Columns: Next, Back, Skip, Cancel.
using WizardRow = std::array<WizardCell, 4>;
const std::array<WizardRow, kWizardPageCount>& WizardTransitions();
// The column of a result, -1 for a result that shows the page again.
int WizardColumn(int result);

// What the routing asks of the CD drives (the computed cells).
class IWizardDrives {
 public:
  virtual ~IWizardDrives() = default;
  // Prepares the CD player; false when it cannot be had.
  virtual bool Init() { return true; }
  virtual int DriveCount() = 0;
  // Makes drive `index` the active one and gives it time to report its disc.
  virtual void SelectCDDrive(int index) = 0;
  virtual bool IsDriveReady() = 0;
  // Whether the install CD's marker file is on the disc in drive `index`, asked now.
  virtual bool DriveHasMarker(int index) = 0;
};

struct WizardRouting {
  int radioPort = 0;     // the link's serial port number, 0 for USB
  int singleDrive = 0;   // the drive choice was skipped (exactly one drive)
  int selectedDrive = 0; // the drive the user chose (drive-choice page)
};

// The state after `state` ended with `result`; the computed cells ask `drives`.
int NextWizardState(int state, int result, WizardRouting& routing, IWizardDrives& drives);

// The pages and the machine-side preparation of a run.
class IWizardPages {
 public:
  virtual ~IWizardPages() = default;
  // Runs page `state` modally and returns its result. The registration pages get the
  // Internet choice; the Internet page hands its choice back through `connectNow`.
  virtual int RunPage(int state, int& connectNow) = 0;
  // Prepares the CD player; false when it cannot be had.
  virtual bool InitCDPlayer() = 0;
  // The mixer of the preferred playback device, -1 when none matches.
  virtual int PreferredMixer() = 0;
  // Tells the user something (caption, text) with an OK button.
  virtual void Notify(const std::string& caption, const std::string& text) = 0;
};

// The mixer of the playback device `device` among the mixers' names: the device's name is
// cut before "Wave" and a mixer matches when its name begins with that (case ignored); the
// last match wins, -1 when none matches.
int PreferredMixerId(const std::string& device, const std::vector<std::string>& mixers);

// The user running the program, for the same-user rule.
std::string CurrentUserName();

// The wizard from preparation to the end: 0 after Finish, E_FAIL otherwise.
HRESULT RunSetupWizard(ISetupHost& host, IWizardPages& pages, IWizardDrives& drives);
