/*
 * Runs the setup wizard as a table-driven state machine. RunSetupWizard takes the setup mutex,
 * checks the user, picks the first page and loops: a page returns a result, and NextWizardState
 * turns it into the next page, through a fixed cell or a rule that asks the radio link or the CD
 * drives. WizardRouting carries the port and drive choice between steps, so the loop refreshes the
 * port before each lookup.
 */
#include "Halvio/Setup/WizardDriver.h"

#include <pwd.h>
#include <unistd.h>

#include "StrUtil.h"

namespace {

using R = WizardRule;
constexpr WizardCell F(int s) { return {R::Fixed, s, 0}; }
constexpr WizardCell kSame{R::Same, 0, 0};
constexpr WizardCell kLeave = {R::Fixed, kWizardCancelled, 0};

}  // namespace

// The row is the page state, so rows must keep the order of WizardPageState. Example: Next on the
// audio page (row 1, column 0) goes to page 2 with port 3, but to page 3 with port 0.
const std::array<WizardRow, kWizardPageCount>& WizardTransitions() {
  static const std::array<WizardRow, kWizardPageCount> table = {{
      /* 0 serial      */ {F(1), kSame, kSame, kLeave},
      /* 1 audio       */ {WizardCell{R::ByRadioPort, 2, 3}, F(0), kSame, kLeave},
      /* 2 calibrate   */ {F(3), F(1), F(3), kLeave},
      /* 3 internet    */ {F(4), WizardCell{R::ByRadioPort, 2, 1}, kSame, kLeave},
      /* 4 user reg 1  */ {F(5), F(3), kSame, kLeave},
      /* 5 user reg 2  */ {F(6), F(4), kSame, kLeave},
      /* 6 user reg 3  */ {WizardCell{R::ByDriveCount, 0, 0}, F(5), kSame, kLeave},
      /* 7 drive       */ {WizardCell{R::ByChosenDrive, 0, 0}, F(6), F(10), kLeave},
      /* 8 insert disc */ {F(9), WizardCell{R::BySingleDrive, 6, 7}, F(10), kLeave},
      /* 9 rip test    */ {F(10), WizardCell{R::BySingleDrive, 6, 7}, F(10), kLeave},
      /* 10 radio scan */ {F(11), F(7), F(11), kLeave},
      /* 11 music      */ {F(12), F(10), F(12), kLeave},
      /* 12 finished   */ {F(kWizardEnd), F(11), kSame, kLeave},
  }};
  return table;
}

int WizardColumn(int result) {
  switch (result) {
    case kPageNext: return 0;
    case kPageBack: return 1;
    case kPageSkip: return 2;
    case kPageCancel: return 3;
    default: return -1;
  }
}

int NextWizardState(int state, int result, WizardRouting& routing, IWizardDrives& drives) {
  // kWizardEnd equals the page count, so this check also keeps the two end states from indexing
  // past the table.
  if (state < 0 || state >= kWizardPageCount) return kWizardCancelled;
  // A page that could not be made (-1) leaves the wizard; it would else be shown forever.
  if (result == -1) return kWizardCancelled;
  const int column = WizardColumn(result);
  if (column < 0) return state;
  const WizardCell& cell = WizardTransitions()[static_cast<size_t>(state)][static_cast<size_t>(column)];
  switch (cell.rule) {
    case R::Fixed: return cell.state;
    case R::Same: return state;
    case R::ByRadioPort: return routing.radioPort != 0 ? cell.state : cell.other;
    case R::BySingleDrive: return routing.singleDrive ? cell.state : cell.other;
    // A single drive needs no choice page: it is selected here and singleDrive is recorded, so
    // that Back from pages 8 and 9 goes to 6 instead of 7.
    case R::ByDriveCount: {
      const int count = drives.DriveCount();
      if (count <= 0) return kWizardRadioScan;
      if (count >= 2) return kWizardRipTestDrive;
      routing.singleDrive = 1;
      routing.selectedDrive = 0;
      drives.SelectCDDrive(0);
      // IsDriveReady takes no index, so the drive has to be selected first; the marker is looked
      // for only when the drive is ready.
      return drives.IsDriveReady() && drives.DriveHasMarker(0) ? kWizardRipTest : kWizardRipTestDisk;
    }
    case R::ByChosenDrive: {
      if (!drives.IsDriveReady()) return kWizardRipTestDisk;
      drives.SelectCDDrive(routing.selectedDrive);
      return drives.DriveHasMarker(routing.selectedDrive) ? kWizardRipTest : kWizardRipTestDisk;
    }
  }
  return state;
}

// "Speaker Wave Out" is cut to "Speaker ", 8 characters with the space, and only those are
// compared. A name without "Wave" is used whole, because substr accepts the npos from find.
int PreferredMixerId(const std::string& device, const std::vector<std::string>& mixers) {
  const std::string cut = device.substr(0, device.find("Wave"));
  int found = -1;
  for (size_t i = 0; i < mixers.size(); ++i)
    if (StrNCmpNoCase(mixers[i].c_str(), cut.c_str(), cut.size()) == 0) found = static_cast<int>(i);
  return found;
}

// Looks up the effective user id in the password database. Without an entry the result is empty,
// and RunSetupWizard then skips its user check.
std::string CurrentUserName() {
  if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name ? pw->pw_name : "";
  return "";
}

HRESULT RunSetupWizard(ISetupHost& host, IWizardPages& pages, IWizardDrives& drives) {
  if (!host.AcquireSetupMutex()) return E_FAIL;
  const std::string installUser = host.GetProfileString("General", "InstallUserName", "");
  const std::string user = CurrentUserName().substr(0, 256);
  if (!installUser.empty() && !user.empty() && StrCmpNoCase(installUser.c_str(), user.c_str()) != 0) {
    pages.Notify("Halvio\u2122", "You are '" + user + "'. You must log in as the original user '" + installUser +
                                     "' to continue the installation of Halvio\u2122.");
    host.ReleaseSetupMutex();
    return E_FAIL;
  }
  int state = host.IsConnected() ? kWizardAudio : kWizardSerial;
  IPCRecord connected(VM_GetConnectedType);
  int reply = 0;
  // A failed send or a reply of 0 keeps the state chosen above. Otherwise bits 16 to 23 carry the
  // port: 0x00030001 gives 3, and 0x00000001 gives 0, meaning USB.
  if (host.SendRadioMessage(&connected, &reply) >= 0 && reply != 0) {
    state = kWizardAudio;
    host.SetRadioPort((reply >> 16) & 0xFF);
  }
  host.PostRadioMessage(IPCRecord::Build(VM_SelectMixerType, {{"mixerId", pages.PreferredMixer()}}));
  if (!pages.InitCDPlayer()) {
    pages.Notify("Fatal Error",
                 "Can't initialize CD player object! Contact Velk technical support. The program will now terminate.");
    host.ReleaseSetupMutex();
    return E_FAIL;
  }
  int connectNow = 1;
  WizardRouting routing;
  host.SetRadioMute(1);
  host.CollectCDDriveLetters();
  while (state != kWizardEnd && state != kWizardCancelled) {
    // The page gets a copy, so a changed choice is kept and written to the profile only when the
    // Internet page ends with Next.
    int choice = connectNow;
    const int result = pages.RunPage(state, choice);
    if (state == kWizardInternet && result == kPageNext) {
      connectNow = choice;
      host.WriteProfileInt("Internet", "UseCDDB", connectNow);
    }
    if (state == kWizardRipTestDrive && result == kPageNext) routing.selectedDrive = host.GetSelectedCDDrive();
    routing.radioPort = host.GetRadioPort();
    state = NextWizardState(state, result, routing, drives);
  }
  // InstallUserName is cleared only past this point, so a recorded name still binds the next run
  // after the user leaves early.
  if (state == kWizardCancelled) {
    host.ReleaseSetupMutex();
    return E_FAIL;
  }
  host.WriteProfileString("General", "InstallUserName", "");
  host.SetRadioVolume(40);
  host.ReleaseSetupMutex();
  host.SetMasterOutputMute(0);
  host.SetWaveOutMute(0);
  host.SetRadioMute(0);
  return S_OK;
}
