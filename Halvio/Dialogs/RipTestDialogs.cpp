/*
 * Tests whether a CD drive can deliver digital audio and stores the outcome as settings of that
 * drive. The engine posts its events to the dialog's window: until the test starts,
 * WaitForInstallCd judges changes of the disc, and the test's own events go through
 * ApplyRipTestEvent, which writes the settings and says what to display. The verdicts build up in
 * m_resultText, so one string has to be passed for the whole test. The setup mutex and the audio
 * interface are taken in OnInitDialog and given back in OnDestroy. A second, simpler dialog shows
 * a finished verdict that its caller hands over.
 */
#include "Halvio/Dialogs/RipTestDialogs.h"

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Dialogs/DialogsHost.h"
#include "HalvioIds.h"
#include "StrUtil.h"
#include "VidirIzo/AudioInterface.h"
#include "VidirIzo/DriveTest.h"
#include "platform/devices/ScsiTransport.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Help.h"

using namespace dialogs;

namespace {

constexpr int kIntro = 3243;
constexpr int kDriveName = 1040;
constexpr int kPosition = 1180;
constexpr int kResults = 1229;
constexpr const char* kInsertDisc = "Insert the Halvio\u2122 Install CD in your drive.";
constexpr const char* kHelpTopic = "HLVR_Help.chm::/HX_Setup_CD_Test.htm>main";

void RegisterTemplates() {
  // Both constructors call this function, so the template is there before a window is made from
  // it. The size is repeated in the SetSize call of OnInitDialog; change the two together.
  EnsureTemplate(IDD_RIPTEST,
                 TemplateBuilder("CD-ROM Drive Test", 437, 254)
                     .Static(kIntro, "Insert the Halvio\u2122 Install CD in your drive. Click Begin to start the test.",
                             CRect(14, 10, 423, 42))
                     .Static(3244, "CD-ROM Drive:", CRect(14, 52, 110, 70))
                     .Static(kDriveName, "", CRect(116, 52, 423, 70), WS_VISIBLE | SS_NOPREFIX)
                     .Static(3245, "Position:", CRect(14, 76, 110, 94))
                     .Static(kPosition, "", CRect(116, 76, 423, 94))
                     .Static(3246, "Results:", CRect(14, 100, 110, 118))
                     .Static(kResults, "", CRect(116, 100, 423, 204))
                     .Button(IDOK, "Begin", CRect(96, 216, 171, 239))
                     .Button(IDCANCEL, "Cancel", CRect(181, 216, 256, 239))
                     .Button(kHelpId, "Help", CRect(266, 216, 341, 239))
                     .Get());
  // The button that reads OK has the id IDCANCEL here, and the class binds m_ok to that id.
  EnsureTemplate(IDD_RIPTEST_ERROR,
                 TemplateBuilder("CD-ROM Drive Test", 387, 210)
                     .Static(3244, "CD-ROM Drive:", CRect(14, 14, 110, 32))
                     .Static(kDriveName, "", CRect(116, 14, 373, 32), WS_VISIBLE | SS_NOPREFIX)
                     .Static(3246, "Results:", CRect(14, 40, 110, 58))
                     .Static(kResults,
                             "This CD-ROM drive does not appear to support digital audio extraction.  You will be able "
                             "to play CDs but not record them.",
                             CRect(116, 40, 373, 160))
                     .Button(IDCANCEL, "OK", CRect(110, 172, 185, 195))
                     .Button(kHelpId, "Help", CRect(202, 172, 277, 195))
                     .Get());
}

}  // namespace

// The error correction verdict and the rate replace the running text, while the speed verdict is
// appended to it. Each verdict also writes the analogue setting, so the last one to arrive
// decides: error correction verdict 2 stores 0, and a speed verdict 1 after it stores 1. The
// caller keeps resultText between calls, and it must not be null.
RipTestDisplay ApplyRipTestEvent(int event, LPARAM value, int drive, std::string* resultText, IProfileHost& host) {
  RipTestDisplay show;
  // The engine knows three verdicts; any other value says nothing about the drive.
  if ((event == RIPTEST_ECC_RESULT || event == RIPTEST_SPEED_RESULT) && (value < 0 || value > 2)) return show;
  switch (event) {
    case RIPTEST_DONE:
      show.what = RipTestDisplay::kFinished;
      break;
    case RIPTEST_STAGE:
      show.what = RipTestDisplay::kStatus;
      // Stages other than 0 and 1 are shown as the timing stage.
      show.text = value == 0   ? "Ripping without error correction . . ."
                  : value == 1 ? "Ripping with error correction . . ."
                               : "Timing ripping speed . . .";
      break;
    case RIPTEST_ECC_RESULT:
      if (value == 0) {
        // The splice setting stays as it was, since without digital extraction there is nothing to
        // correct.
        host.SetPlayUsingAnalog(drive, 1);
        *resultText = "This drive does not support digital audio extraction.";
        host.WriteProfileString("General", "RippingResults", *resultText);
      } else if (value == 1) {
        host.SetUseSpliceAlgorithm(drive, 1);
        host.SetPlayUsingAnalog(drive, 0);
        *resultText = "This drive needs error correction for digital audio extraction.";
      } else {
        host.SetUseSpliceAlgorithm(drive, 0);
        host.SetPlayUsingAnalog(drive, 0);
        *resultText = "This drive can perform digital audio extraction precisely.";
      }
      show.what = RipTestDisplay::kStatus;
      show.text = *resultText;
      break;
    case RIPTEST_SPEED_RESULT:
      if (value == 0) {
        host.SetPlayUsingAnalog(drive, 1);
        *resultText +=
            "It appears that the CDROM drive does not support digital audio. You will most likely not be able to "
            "record or play.";
      } else if (value == 1) {
        // Digital reading works here but is too slow to record and play together, so playing is
        // moved to the analogue output.
        host.SetPlayUsingAnalog(drive, 1);
        *resultText +=
            "The CDROM drive supports digital audio. However, it does not appear fast enough to simultaneously record "
            "and play.";
      } else {
        host.SetPlayUsingAnalog(drive, 0);
        *resultText += "The CDROM drive supports digital audio. It appears to be fast enough to simultaneously record and play.";
      }
      show.what = RipTestDisplay::kStatus;
      show.text = *resultText;
      break;
    case RIPTEST_POSITION: {
      const long s = static_cast<long>(value);
      show.what = RipTestDisplay::kPosition;
      // The value counts seconds: 3725 gives 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, shown
      // as " 1:02:05". The hours are padded with a blank, the other two with zeros.
      show.text = Format("%2ld:%.2ld:%.2ld", s / 3600, s / 60 % 60, s % 60);
      break;
    }
    case RIPTEST_RATE:
      // With a point in any locale, as the rest of the profile.
      *resultText = "Digital audio extraction speed " + FloatText(static_cast<double>(value) / 1000.0, 1) + "X.";
      // Stored before the line break is added, so the profile value stays on one line. The break
      // is for the speed verdict that may be appended next.
      host.WriteProfileString("General", "RippingResults", *resultText);
      *resultText += "\n";
      break;
    default:
      break;
  }
  return show;
}

// Compares every name without regard to case, because a mounted disc may show its names in either
// case on a file system that tells them apart. A directory with the marker's name does not count.
bool HasInstallCdMarker(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  // Errors go to ec instead of being thrown, so a folder that can't be opened or read simply
  // counts as one without the marker.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (StrCmpNoCase(it->path().filename().c_str(), "VELKCD.DAT") == 0 && it->is_regular_file(ec)) return true;
  }
  return false;
}

// A root that matches no device gives an empty string, which HasInstallCdMarker answers with
// false.
std::string CDDriveFolder(const CDROMInfo& drive) {
  auto device = platform::FindScsiDevice(drive.driveRoot);
  return device ? device->RootFolder() : std::string();
}

bool InstallCdIn(const CDROMInfo& drive) {
  return !drive.driveRoot.empty() && HasInstallCdMarker(CDDriveFolder(drive));
}

// Only a ready drive has its files looked at. A wrong disc changes the status but the wait goes
// on, and an unknown state neither starts the test nor touches the status already shown.
InstallCdWait WaitForInstallCd(LPARAM state, const CDROMInfo& drive) {
  switch (state) {
    case DRIVE_READY:
      if (InstallCdIn(drive)) return {true, nullptr};
      return {false, "Drive Ready - Wrong CD."};
    case SPINNING_UP: return {false, "Drive spinning up . . ."};
    case NO_DISC_IN_PLAYER: return {false, kInsertDisc};
    default: return {};
  }
}

// The window is unhooked while the pointer is still valid, and only then is the interface
// released. As the pointer is then null, a second call does nothing, and the dialog's handlers can
// test it to see that the engine is gone.
void ReleaseAudioInterface(CAudioInterface*& audio) {
  if (!audio) return;
  audio->SetNotifyWindow(nullptr, 0);
  audio->Release();
  audio = nullptr;
}

// ---- the test -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CRiptestDialog, CBlueDialog)
  ON_MESSAGE(WM_RIPTEST_NOTIFY, &CRiptestDialog::OnRipTestNotify)
  ON_BN_CLICKED(kHelpId, &CRiptestDialog::OnHelpButton)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CRiptestDialog::CRiptestDialog(CWnd* parent) : CBlueDialog(IDD_RIPTEST, FALSE, parent) { RegisterTemplates(); }

void CRiptestDialog::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_begin);
  DDX_Control(dx, IDCANCEL, m_cancel);
  DDX_Control(dx, kHelpId, m_help);
}

BOOL CRiptestDialog::OnInitDialog() {
  IDialogsHost& host = DialogsHost();
  // The dialog opens even when another program holds the mutex; the result is kept so that
  // OnDestroy gives back only a hold that was really taken.
  m_holdsMutex = host.AcquireSetupMutex();
  CBlueDialog::OnInitDialog();
  SetSize(437, 254);
  for (CVlkButton* b : {&m_begin, &m_cancel, &m_help}) StandardSkin(*b);
  LoadLayout(IDR_RIP_TEST_LAYOUT, "Riptest.Dat");
  m_audio = GetAudioInterface();
  if (!m_audio) return TRUE;
  m_audio->SetNotifyWindow(m_hWnd, WM_RIPTEST_NOTIFY);
  std::vector<CDROMInfo> drives;
  m_audio->EnumerateCDROMs(drives);
  if (drives.empty()) return TRUE;
  // The stored choice may name a drive that is no longer there: with two drives, 5 becomes 1 and
  // -1 becomes 0. The clamped index is also the one under which the verdicts are stored.
  m_driveIndex = std::clamp(host.GetSelectedCDDrive(), 0, static_cast<int>(drives.size()) - 1);
  m_drive = drives[static_cast<std::size_t>(m_driveIndex)];
  if (m_audio->SetActiveCDROM(m_drive.deviceId) < 0) return TRUE;
  SetDlgItemText(kDriveName, m_drive.name.c_str());
  // With the install CD already in place the user starts the test with Begin. Otherwise the button
  // is disabled and OnRipTestNotify starts the test once the right disc arrives.
  if (InstallCdIn(m_drive)) {
    m_begin.EnableButton(TRUE);
    SetStatus("Drive Ready...");
  } else {
    SetStatus("%s", kInsertDisc);
    m_begin.EnableButton(FALSE);
  }
  return TRUE;
}

// Takes a printf format, so finished text has to be passed through "%s"; a percent sign in it
// would otherwise be read as a conversion.
void CRiptestDialog::SetStatus(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = VFormat(format, args);
  va_end(args);
  SetDlgItemText(kResults, text.c_str());
}

// Needs a non-null m_audio, which both callers check.
void CRiptestDialog::StartTest() {
  // Set before the engine starts, so that disc changes reported from here on are ignored and the
  // next OnOK closes the dialog.
  m_testStarted = 1;
  m_begin.EnableButton(FALSE);
  SetStatus("Testing read.\nRipping Track . . .");
  m_audio->RipTest();
}

// One button does two jobs: it starts the test the first time and closes the dialog afterwards.
// Without an audio interface it does nothing, which leaves Cancel as the way out.
void CRiptestDialog::OnOK() {
  if (!m_audio) return;
  if (!m_testStarted) StartTest();
  else EndDialog(IDOK);
}

void CRiptestDialog::OnCancel() {
  // The engine is told to stop while m_audio is still held; OnDestroy lets go of it later.
  if (m_audio) m_audio->AbortRipTest();
  EndDialog(IDCANCEL);
}

LRESULT CRiptestDialog::OnRipTestNotify(WPARAM event, LPARAM value) {
  if (!m_audio) return 0;
  if (event == MEDIA_CHANGE) {
    // Once the test runs, a disc change must not start it a second time or overwrite its status.
    if (m_testStarted) return 0;
    const InstallCdWait wait = WaitForInstallCd(value, m_drive);
    if (wait.start) StartTest();
    else if (wait.status) SetStatus("%s", wait.status);
    return 0;
  }
  // Relies on RIPTEST_DONE being the lowest and RIPTEST_RATE the highest test event; one numbered
  // outside them would be dropped here.
  if (event < RIPTEST_DONE || event > RIPTEST_RATE) return 0;
  IDialogsHost& host = DialogsHost();
  const RipTestDisplay show = ApplyRipTestEvent(static_cast<int>(event), value, m_driveIndex, &m_resultText, host);
  switch (show.what) {
    case RipTestDisplay::kStatus: SetStatus("%s", show.text.c_str()); break;
    case RipTestDisplay::kPosition: SetDlgItemText(kPosition, show.text.c_str()); break;
    case RipTestDisplay::kFinished:
      // m_testStarted is still set, so pressing the renamed button ends the dialog instead of
      // starting again.
      m_begin.SetWindowText("Close");
      m_begin.EnableButton(TRUE);
      EnableWindow(TRUE);
      // Reads the setting back from the profile: a drive left on analogue output closes the dialog
      // at once with IDOK, any other leaves it open so that the results can be read.
      if (host.GetPlayUsingAnalog(m_driveIndex)) EndDialog(IDOK);
      break;
    case RipTestDisplay::kNothing: break;
  }
  return 0;
}

void CRiptestDialog::OnDestroy() {
  ReleaseAudioInterface(m_audio);
  if (m_holdsMutex) DialogsHost().ReleaseSetupMutex();
  // Holds nest, so each one taken must be released exactly once; clearing the flag guards against
  // a second release.
  m_holdsMutex = false;
  Default();
}

void CRiptestDialog::OnHelpButton() { HtmlHelp(nullptr, kHelpTopic, HH_DISPLAY_TOPIC, 0); }

// ---- analogue only ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CRiptestError, CBlueDialog)
  ON_BN_CLICKED(kHelpId, &CRiptestError::OnHelpButton)
END_MESSAGE_MAP()

CRiptestError::CRiptestError(const std::string& driveName, const std::string& resultText, CWnd* parent)
    : CBlueDialog(IDD_RIPTEST_ERROR, FALSE, parent), m_driveName(driveName), m_resultText(resultText) {
  RegisterTemplates();
}

void CRiptestError::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDCANCEL, m_ok);
  DDX_Control(dx, kHelpId, m_help);
  DDX_Text(dx, kDriveName, m_driveName);
}

BOOL CRiptestError::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(387, 210);
  StandardSkin(m_ok);
  StandardSkin(m_help);
  LoadLayout(IDR_RIP_TEST_ERROR_LAYOUT, "RiptestError.Dat");
  SetDlgItemText(kDriveName, m_driveName.c_str());
  // Replaces the template's stock sentence, even when the text passed in is empty.
  SetDlgItemText(kResults, m_resultText.c_str());
  MessageBeep(MB_OK);
  return TRUE;
}

void CRiptestError::OnHelpButton() { HtmlHelp(nullptr, kHelpTopic, HH_DISPLAY_TOPIC, 0); }
