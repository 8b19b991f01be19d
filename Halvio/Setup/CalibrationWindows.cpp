/*
 * Runs the volume calibration in a dialog of its own and in a wizard page, and adds a second
 * wizard page that plays music to check the sound card connection. Both calibration windows leave
 * the common controls to CCalibrationWindow: Setup fills them, and Step advances the calibration
 * on each timer message and returns the code to close with, or 0 to go on. The calibration must be
 * opened before Setup, which reads the level, the gain and the automatic mode from it. On closing,
 * the dialog gives the radio its volume back, and the page its mute state.
 */
#include "Halvio/Setup/CalibrationWindows.h"

#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "HalvioIds.h"
#include "platform/ui/Help.h"

using namespace dialogs;

namespace {

constexpr UINT IDD_CALIBRATE = 104;
constexpr UINT kCalTimer = 21554;
// Both wizard pages use this number; each sets and kills the timer on its own window, so they do
// not clash.
constexpr UINT kPageTimer = 0x1234;
constexpr UINT kSlider = 1402;
constexpr UINT kQuieter = 1148;
constexpr UINT kProgress = 1087;
constexpr UINT kIcon = 1365;
constexpr UINT kComputerToneIcon = 94, kRadioBuzzerIcon = 95;
constexpr UINT kDialogText = 1284;
constexpr UINT kPageText = 3230;
constexpr UINT kHelp9 = 9;
constexpr const char* kCalHelp = "HLVR_Help.chm::/HX_VolumeCal.htm>main";
constexpr const char* kPleaseWait = " Please wait while Halvio\u2122 adjusts your sound card volume to match the radio.";
constexpr const char* kQuieterText = "Make the computer generated audio much quieter. ";
constexpr int kKeyRelease = 32;
constexpr const char* kNoAnswerText =
    "The radio does not answer, so the volume levels could not be read and nothing was stored. Check that the "
    "radio is switched on and connected, then click Next again.";

const WizardPageFrame kCalibrateFrame{121, "Volume Calibration", 10015, "CSetupCalibrateVolume.Dat", kCalHelp, true, true};
const WizardPageFrame kAudioFrame{120, "Installation", 10008, "CAudioConnection.Dat", "HLVR_Help.chm::/HX_Check_Sound_Card.htm>main"};

// Both calibration windows get the same control ids, which lets CCalibrationWindow work on either;
// only the text id differs. The dialog is 336 wide, so its text ends at 316 instead of 486.
void AddCalibrationControls(TemplateBuilder& b, int textId, int top) {
  b.Static(textId, "", CRect(20, top, 486 - (textId == kDialogText ? 170 : 0), top + 60));
  b.Add(kSlider, "ScrollBar", WS_VISIBLE | WS_TABSTOP | SBS_HORZ, "", CRect(40, top + 76, 290, top + 96));
  b.Static(kIcon, "", CRect(300, top + 70, 330, top + 100), WS_VISIBLE | SS_BITMAP);
  // The dialog is narrow: its check box takes the whole width for its text.
  const CRect quieter = textId == kDialogText ? CRect(6, top + 110, 334, top + 130) : CRect(30, top + 110, 320, top + 130);
  b.Add(kQuieter, "Button", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, kQuieterText, quieter);
  b.Static(kProgress, "", CRect(40, top + 140, 296, top + 156));
}

void RegisterTemplates() {
  // The three window constructors call this, because a template must be registered before a window
  // is created from it. The flag turns the later calls into no-ops.
  static bool done = false;
  if (done) return;
  done = true;
  TemplateBuilder dlg("Calibrate Volume", 336, 249);
  AddCalibrationControls(dlg, kDialogText, 10);
  dlg.Button(IDOK, "OK", CRect(40, 206, 115, 229)).Button(IDCANCEL, "Cancel", CRect(130, 206, 205, 229)).Button(kHelp9, "Help", CRect(220, 206, 295, 229));
  EnsureTemplate(IDD_CALIBRATE, dlg.Get());
  TemplateBuilder page = WizardTemplate(kCalibrateFrame, "Calibrating Volume Control");
  page.Static(kStatusId, "Connection Status", CRect(260, 50, 486, 70));
  AddCalibrationControls(page, kPageText, 80);
  EnsureTemplate(kCalibrateFrame.dialogId, page.Get());
  // The slider id is used again on this page, so SliderOf works here too.
  EnsureTemplate(kAudioFrame.dialogId,
                 WizardTemplate(kAudioFrame, "Check your sound card connection.")
                     .Static(kStatusId, "", CRect(260, 50, 486, 70))
                     .Static(3229,
                             "If properly connected, you should hear music playing.  Click Next to continue.\n\nIf you "
                             "don't hear music playing, check the cable connection to your PC's sound card, or refer "
                             "to the Halvio\u2122 owner's guide.",
                             CRect(20, 80, 486, 200))
                     .Static(3331, "Volume", CRect(40, 220, 120, 240))
                     .Add(kSlider, "ScrollBar", WS_VISIBLE | WS_TABSTOP | SBS_HORZ, "", CRect(130, 220, 420, 240))
                     .Get());
}

// The cast is not checked: it relies on the templates giving this id to a scroll bar.
CScrollBar* SliderOf(CWnd& wnd) { return static_cast<CScrollBar*>(wnd.GetDlgItem(kSlider)); }

void Show(CWnd& wnd, UINT id, bool show) {
  if (CWnd* w = wnd.GetDlgItem(id)) w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Asks the monitor for a value; -1 when the link fails.
int AskRadio(ISetupHost& host, std::uint32_t type, IPCRecord* out = nullptr) {
  // Callers must tell three answers apart: -1 for a failed link, 0 for a reply of zero and a
  // positive value. For a volume 0 is valid, for the connection it means not connected.
  IPCRecord rec(type);
  int reply = 0;
  if (host.SendRadioMessage(&rec, &reply) < 0) return -1;
  // Some answers come back in the record's fields and not in the reply, as with the "left" level
  // that OnNext reads. After a failure the caller's record is left as it was.
  if (out) *out = rec;
  return reply;
}

}  // namespace

// ---- shared by the dialog and the page --------------------------------------------------------------

void CCalibrationWindow::Setup(CWnd& wnd, CLocalProgress& progress) {
  CScrollBar* slider = SliderOf(wnd);
  // Slider positions are mixer levels without any scaling; Slider passes the position straight
  // back to the calibration.
  slider->SetScrollRange(0, 31);
  slider->SetScrollPos(m_cal.MasterLevel());
  wnd.CheckDlgButton(kQuieter, m_cal.Gain() != 0 ? BST_CHECKED : BST_UNCHECKED);
  // An automatic run takes no input, so the controls give way to the progress bar; in a manual run
  // the bar is hidden instead.
  if (m_cal.Automatic()) {
    for (UINT id : {kSlider, kQuieter, kIcon}) Show(wnd, id, false);
    progress.SetRange(0, static_cast<short>(m_cal.ProgressMax()));
    progress.SetPos(0);
  } else {
    progress.ShowWindow(SW_HIDE);
  }
}

int CCalibrationWindow::Step(CWnd& wnd, CLocalProgress& progress) {
  // A message box runs its own message loop, so timer messages keep coming while one is open. The
  // flag makes those nested calls return 0 before they reach Tick, and it is cleared only after
  // the box has closed.
  if (m_inTick) return 0;
  m_inTick = true;
  const CalibrationStep step = m_cal.Tick();
  int end = 0;
  // This runs after Tick and so sees the new state. The bar follows the tick count until the final
  // states, where it jumps to a fixed place: 120 when the maximum is 128, otherwise 85.
  if (m_cal.Automatic()) progress.SetPos(m_cal.State() == VC_Done || m_cal.State() == VC_AutoCalFinal
                                             ? (m_cal.ProgressMax() == 128 ? 120 : 85)
                                             : m_cal.TickCount());
  else ShowFace(m_cal.TonePhase() ? 1 : 0);
  switch (step) {
    case CalibrationStep::Done: end = IDOK; break;
    case CalibrationStep::Failed:
      ShowMessageBox(kAppCaption, m_cal.FailureText(), 0, &wnd);
      end = IDCANCEL;
      break;
    // The answer goes back into the calibration and end stays 0, so even a Cancel here keeps the
    // window open; closing is left to a later step.
    case CalibrationStep::AskForDisc:
      m_cal.DiscAnswer(ShowMessageBox(kAppCaption, "Please insert the Velk CD into drive " + m_cal.DiscDriveName(), 1,
                                      &wnd) == IDOK);
      break;
    case CalibrationStep::Continue: break;
  }
  m_inTick = false;
  return end;
}

void CCalibrationWindow::BindFace(CDataExchange* dx) { DDX_Control(dx, kIcon, m_face); }

// Changes the picture only when the phase changes. From a negative m_shownFace, the phases 0, 0,
// 1, 1, 0 show nothing twice, then the computer icon, no change, then the radio icon.
void CCalibrationWindow::ShowFace(int phase) {
  // Before the first phase nothing sounds: the computer's tone comes first.
  if (phase == m_shownFace || (m_shownFace < 0 && phase == 0) || !m_face.GetSafeHwnd()) return;
  // Each bitmap is loaded at its first use and kept, so the alternating tones do not load it
  // again.
  if (m_faces[phase].IsNull()) m_faces[phase].LoadBitmap(phase ? kComputerToneIcon : kRadioBuzzerIcon);
  m_face.SetBitmap(&m_faces[phase]);
  m_shownFace = phase;
}

void CCalibrationWindow::Quieter(CWnd& wnd) {
  m_cal.ToggleQuieter();
  // The automatic check box flips by itself on a click; setting it again from the gain keeps it in
  // step with what the calibration really uses.
  wnd.CheckDlgButton(kQuieter, m_cal.Gain() != 0 ? BST_CHECKED : BST_UNCHECKED);
}

void CCalibrationWindow::Slider(CWnd& wnd) { m_cal.SetMasterLevel(SliderOf(wnd)->GetScrollPos()); }

// ---- the dialog --------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCalibrateVolume, CBlueDialog)
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_WM_HSCROLL()
  ON_BN_CLICKED(kQuieter, &CCalibrateVolume::OnQuieter)
  ON_BN_CLICKED(kHelp9, &CCalibrateVolume::OnHelpButton)
  ON_COMMAND(ID_HELP, &CCalibrateVolume::OnHelpButton)
END_MESSAGE_MAP()

CCalibrateVolume::CCalibrateVolume(ISetupHost& host, ICalibrationAudio& audio, int radioVolume, int page, CWnd* parent)
    : CBlueDialog(IDD_CALIBRATE, TRUE, parent), CCalibrationWindow(host, audio, false), m_radioVolume(radioVolume),
      m_page(page), m_host(host) {
  RegisterTemplates();
}

void CCalibrateVolume::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, kProgress, m_progress);
  BindFace(dx);
  DDX_Control(dx, IDOK, m_ok);
  DDX_Control(dx, kHelp9, m_help);
  DDX_Control(dx, IDCANCEL, m_cancel);
}

BOOL CCalibrateVolume::OnInitDialog() {
  // The volume has to be read before the calibration opens, since OnDestroy sets it again. If the
  // radio does not answer, the value given to the constructor stays.
  const int volume = AskRadio(m_host, VM_GetVolumeType);
  if (volume >= 0) m_radioVolume = volume;
  CBlueDialog::OnInitDialog();
  SetSize(336, 249);
  for (CVlkButton* b : {&m_ok, &m_help, &m_cancel}) StandardSkin(*b);
  LoadLayout(IDR_CAL_VOLUME_LAYOUT, "CalVolume.Dat");
  // One step every 220 ms, so between four and five a second; tick counts in the calibration
  // follow this pace.
  SetTimer(kCalTimer, 220);
  m_cal.Open(m_host.GetNewFirmware() != 0, m_host.GetSelectedCDDrive());
  Setup(*this, m_progress);
  SetDlgItemText(kDialogText,
                 " You will hear alternating tones - one generated by your computer and the other by the Torma\u00AE "
                 "radio. Move the slider until both tones are at about the same volume level. Then click OK.");
  // In an automatic run there is nothing to confirm, so OK and Help go while Cancel stays visible.
  if (m_cal.Automatic()) {
    SetDlgItemText(kDialogText, kPleaseWait);
    m_ok.ShowWindow(SW_HIDE);
    m_help.ShowWindow(SW_HIDE);
  }
  return TRUE;
}

void CCalibrateVolume::OnTimer(UINT_PTR id) {
  if (id != kCalTimer) return;
  if (const int end = Step(*this, m_progress)) EndDialog(end);
}

void CCalibrateVolume::OnOK() {
  // Only the user's OK passes here. A run that finishes through Step closes with IDOK by EndDialog
  // and does not call this handler.
  m_cal.StoreRecord();
  EndDialog(IDOK);
}

void CCalibrateVolume::OnCancel() {
  // The calibration must hear of the cancel while it is still open; OnDestroy closes it
  // afterwards.
  m_cal.Cancel();
  EndDialog(IDCANCEL);
}

void CCalibrateVolume::OnHelpButton() { HtmlHelp(nullptr, kCalHelp, HH_DISPLAY_TOPIC, 0); }

void CCalibrateVolume::OnDestroy() {
  m_cal.Close();
  KillTimer(kCalTimer);
  // The radio goes back to the source of the main window's page, and to its volume.
  auto keys = [this](int key) {
    // A key press is two calls, the code and then the code plus 32: key 19 sends 19 and 51.
    m_host.SimulateKey(key);
    m_host.SimulateKey(key + kKeyRelease);
  };
  // Pages 1 and 2 name the source directly, with the numbers crossed: page 1 asks for source 2 and
  // page 2 for source 1. The other listed pages press a radio key, and an unlisted page such as 5
  // leaves the source alone.
  switch (m_page) {
    case 0: keys(19); break;
    case 1: m_host.PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", 2}})); break;
    case 2: m_host.PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", 1}})); break;
    case 3: keys(21); break;
    case 4: keys(20); break;
    case 6: keys(4); break;
    default: break;
  }
  m_host.SetRadioVolume(m_radioVolume);
  CBlueDialog::OnDestroy();
}

// ---- the wizard's page ----------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSetupCalibrateVolume, CWizardPage)
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_WM_HSCROLL()
  ON_BN_CLICKED(kQuieter, &CSetupCalibrateVolume::OnQuieter)
END_MESSAGE_MAP()

CSetupCalibrateVolume::CSetupCalibrateVolume(ISetupHost& host, ICalibrationAudio& audio)
    : CWizardPage(kCalibrateFrame, host), CCalibrationWindow(host, audio, true) {
  RegisterTemplates();
}

void CSetupCalibrateVolume::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  DDX_Control(dx, kProgress, m_progress);
  BindFace(dx);
}

BOOL CSetupCalibrateVolume::OnInitDialog() {
  CWizardPage::OnInitDialog();
  if (CWnd* status = GetDlgItem(kStatusId)) status->SetFont(&ControlsApp()->m_captionFont);
  // Has to come before the calibration opens. A failed link gives -1, which tells OnDestroy that
  // there is no state to restore.
  m_savedMute = AskRadio(m_host, VM_GetMuteType);
  m_cal.Open(m_host.GetNewFirmware() != 0, m_host.GetSelectedCDDrive());
  Setup(*this, m_progress);
  SetTimer(kPageTimer, 220);
  SetDlgItemText(kPageText,
                 " You will hear alternating tones - one generated by your computer and the other by the\n Torma\u00AE "
                 "radio. Move the slider left or right until both tones are at approximately the\n same volume level. "
                 "Then click Next.");
  // With Next hidden, an automatic run leaves the page through the code that Step returns.
  if (m_cal.Automatic()) {
    SetDlgItemText(kPageText, kPleaseWait);
    m_next.ShowWindow(SW_HIDE);
    m_help.ShowWindow(SW_HIDE);
    m_skip.ShowWindow(SW_HIDE);
  }
  GotoDlgCtrl(&m_next);
  // FALSE tells the dialog code that the focus is already set; TRUE would move it to the first
  // control.
  return FALSE;
}

void CSetupCalibrateVolume::OnTimer(UINT_PTR id) {
  // Step has its own guard, but the flag is tested here as well so that the radio is not polled
  // and the status text not changed beneath an open message box.
  if (id != kPageTimer || m_inTick) return;
  m_host.ProcessRadioMessages();
  const int reply = AskRadio(m_host, VM_GetConnectedType);
  if (reply > 0) {
    SetDlgItemText(kStatusId, "Connection Established");
    // The port is in bits 16 to 23 of the reply: 0x00030001 gives port 3.
    m_host.SetRadioPort((reply >> 16) & 0xFF);
  } else {
    SetDlgItemText(kStatusId, "Looking for Halvio\u2122");
  }
  // The calibration steps on whether or not the radio answered; the connection only changes the
  // status text.
  if (const int end = Step(*this, m_progress)) EndDialog(end);
}

void CSetupCalibrateVolume::OnNext() {
  // Levels the link did not bring are no levels: the stored record stays and the user can
  // try again once the radio answers.
  IPCRecord master, wave;
  // The tests stop at the first failure, so a radio that is not connected is not asked for its
  // levels. The connection needs a reply above 0, whereas a level reply of 0 is accepted.
  if (AskRadio(m_host, VM_GetConnectedType) <= 0 || AskRadio(m_host, VM_GetMasterOutputVolumeType, &master) < 0 ||
      AskRadio(m_host, VM_GetWaveOutVolumeType, &wave) < 0) {
    ShowMessageBox(kAppCaption, kNoAnswerText, kMessageBoxOk, this);
    return;
  }
  // Only the left level of each record is stored.
  m_cal.StoreLevels(static_cast<int>(master.Get("left")), static_cast<int>(wave.Get("left")));
  EndDialog(IDOK);
}

void CSetupCalibrateVolume::OnCancel() {
  // If the user decides to stay, neither the calibration nor the page is touched.
  if (!AskLeave()) return;
  m_cal.Cancel();
  EndDialog(IDCANCEL);
}

void CSetupCalibrateVolume::OnDestroy() {
  KillTimer(kPageTimer);
  m_cal.Close();
  // The radio is silent while the page is taken down and gets its saved mute state last. When that
  // state could not be read, it stays muted.
  m_host.SetRadioMute(1);
  CWizardPage::OnDestroy();
  if (m_savedMute >= 0) m_host.SetRadioMute(m_savedMute);
}

// ---- the sound-card check -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAudioConnection, CWizardPage)
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_WM_HSCROLL()
END_MESSAGE_MAP()

CAudioConnection::CAudioConnection(ISetupHost& host) : CWizardPage(kAudioFrame, host) { RegisterTemplates(); }

BOOL CAudioConnection::OnInitDialog() {
  CWizardPage::OnInitDialog();
  if (CWnd* status = GetDlgItem(kStatusId)) status->SetFont(&ControlsApp()->m_captionFont);
  // Both outputs are muted until the source and the levels are set, so the jumps in between are
  // not heard.
  m_host.SetMasterOutputMute(1);
  m_host.SetWaveOutMute(1);
  m_host.PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", 3}}));
  // Levels at 6 unless they were louder before.
  auto atLeastSix = [this](HRESULT (ISetupHost::*set)(int*, const int*)) {
    // The setter hands back the old levels while it sets the new ones, so 6 is set first and the
    // old pair is put back if either side was louder. Old levels {10, 4} are restored and return
    // 10; {3, 5} become {6, 6} and return 6. A failed call also returns 6, so the slider has a
    // position in any case.
    int before[2] = {0, 0};
    const int six[2] = {6, 6};
    if ((m_host.*set)(before, six) < 0) return 6;
    if (before[0] > 6 || before[1] > 6) {
      int ignored[2];
      (m_host.*set)(ignored, before);
      return before[0];
    }
    return 6;
  };
  CScrollBar* slider = SliderOf(*this);
  slider->SetScrollRange(0, 31);
  slider->SetScrollPos(atLeastSix(&ISetupHost::SetMasterOutputVolume));
  atLeastSix(&ISetupHost::SetWaveOutVolume);
  int before[2];
  const int thirty[2] = {30, 30};
  m_host.SetCDOutVolume(before, thirty);
  m_host.SetMasterOutputMute(0);
  m_host.SetWaveOutMute(0);
  m_host.SetRadioMute(0);
  // The page opens as if connected. A first poll that finds the radio then changes nothing and
  // does not restart the music, while one that does not find it takes the disconnect branch.
  m_shownConnected = 1;
  SetDlgItemText(kStatusId, "Connection Established");
  m_next.EnableWindow(TRUE);
  m_host.SetRadioVolume(50);
  m_sound.Play(MusicClip());
  SetTimer(kPageTimer, 250);
  GotoDlgCtrl(&m_next);
  return FALSE;
}

// Acts only when the connection changes; otherwise the music would start again at each 250 ms
// tick. Next and Back are switched in opposite ways, so Next works only while the radio answers.
void CAudioConnection::Poll() {
  m_host.ProcessRadioMessages();
  const int reply = AskRadio(m_host, VM_GetConnectedType);
  // A failed link (-1) and a reply of 0 both count as not connected.
  const bool connected = reply > 0;
  if (connected && !m_shownConnected) {
    m_host.SetRadioPort((reply >> 16) & 0xFF);
    SetDlgItemText(kStatusId, "Connection Established");
    m_next.EnableWindow(TRUE);
    m_back.EnableWindow(FALSE);
    m_host.SetRadioVolume(40);
    m_sound.Play(MusicClip());
  } else if (!connected && m_shownConnected) {
    SetDlgItemText(kStatusId, "Looking for Torma\u00AE radio");
    m_next.EnableWindow(FALSE);
    m_back.EnableWindow(TRUE);
    m_sound.Stop();
  }
  m_shownConnected = connected ? 1 : 0;
}

void CAudioConnection::OnTimer(UINT_PTR id) {
  if (id == kPageTimer) Poll();
}

void CAudioConnection::OnHScroll(UINT, UINT, CWnd*) {
  // The position comes from the slider and not from the message, so each kind of scroll takes the
  // same path. Both channels get the same value, which evens out a restored pair such as 10 and 4.
  const int pos = SliderOf(*this)->GetScrollPos();
  int before[2];
  const int pair[2] = {pos, pos};
  m_host.SetMasterOutputVolume(before, pair);
}

// The timer goes first so that no further poll can start the music again. The output levels set on
// this page are not put back.
void CAudioConnection::OnDestroy() {
  KillTimer(kPageTimer);
  m_sound.Stop();
  m_host.SetRadioMute(1);
  CWizardPage::OnDestroy();
}
