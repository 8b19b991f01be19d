/*
 * Builds the templates of two skinned dialogs in code and runs both dialogs. Each constructor
 * registers the templates, initialization attaches the button members and skins them, and the end
 * code tells the caller what was chosen. The volume prompt also keeps state between runs in two
 * entries of the General section: LeaveVolumeAlone is read at the start and written by its OK
 * button, while AutoRestoreVolume decides whether the prompt closes itself and is written when the
 * window is destroyed.
 */
#include "Halvio/Controls/SmallDialogs.h"

#include "Halvio/Controls/SkinProfile.h"
#include "HalvioIds.h"
#include "platform/ui/Help.h"

namespace {

constexpr int kStationsText = 1264;
constexpr int kVolumeText = 1265;
constexpr int kSetCalibrated = 1424;
constexpr int kNoPrompt = 1042;
constexpr int kHelp = 57670;
// The visible OK button has a number of its own because IDOK belongs to the hidden calibrate
// button, whose end code means a new calibration.
constexpr int kOk = 57671;
constexpr int kAlwaysOriginal = 3352;

DialogTemplate StationsUpdatedTemplate() {
  DialogTemplate t;
  t.caption = "Radio Station Updated";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.width = 389;
  t.height = 105;
  auto add = [&](UINT id, const char* cls, DWORD style, const char* text, CRect r) {
    t.controls.push_back({id, cls, WS_CHILD | WS_VISIBLE | style, text, r});
  };
  add(kStationsText, "Static", 0, "Your radio stations have been updated. Do you want to rescan them?", CRect(14, 14, 375, 44));
  add(IDOK, "Button", BS_OWNERDRAW | WS_TABSTOP, "Yes", CRect(110, 62, 185, 85));
  add(IDCANCEL, "Button", BS_OWNERDRAW | WS_TABSTOP, "No", CRect(204, 62, 279, 85));
  return t;
}

DialogTemplate VolumeChangeTemplate() {
  DialogTemplate t;
  t.caption = "Volume Settings Changed";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.width = 455;
  t.height = 183;
  auto add = [&](UINT id, const char* cls, DWORD style, const char* text, CRect r) {
    // WS_VISIBLE is not added here as it is in the other template, so a control whose style omits
    // it starts hidden.
    t.controls.push_back({id, cls, WS_CHILD | style, text, r});
  };
  add(kVolumeText, "Static", WS_VISIBLE,
      " Your volume settings have changed since you last used Halvio\u2122. Choose one of the\n following actions:",
      CRect(10, 8, 445, 40));
  // WS_GROUP opens the radio group that DDX_Radio counts through, and the WS_GROUP of the check
  // box below ends it. The order of the two radio buttons sets the value of m_leaveAlone:
  // calibrated is 0, leave alone is 1.
  add(kSetCalibrated, "Button", WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON,
      "&Set PC volume controls to calibrated values ", CRect(24, 48, 430, 66));
  add(IDC_LEAVE_ALONE, "Button", WS_VISIBLE | BS_AUTORADIOBUTTON, "&Leave controls alone", CRect(24, 70, 430, 88));
  add(kNoPrompt, "Button", WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX,
      "&Do not prompt me about changes to PC volume", CRect(24, 100, 430, 118));
  add(kHelp, "Button", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, "&Help", CRect(280, 146, 355, 169));
  add(kOk, "Button", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, "&OK", CRect(368, 146, 443, 169));
  // This control and the next three start hidden but must still exist, because DoDataExchange
  // attaches a member to each of them.
  add(IDOK, "Button", BS_OWNERDRAW, "Perform volume calibration...", CRect(10, 146, 160, 169));
  add(IDC_USE_CALIBRATION, "Button", BS_OWNERDRAW, "Use original calibration", CRect(10, 146, 160, 169));
  add(IDCANCEL, "Button", BS_OWNERDRAW, "Ignore", CRect(10, 146, 160, 169));
  add(kAlwaysOriginal, "Button", BS_AUTOCHECKBOX,
      "Don't ask me this question again (Always use original calibration).", CRect(10, 124, 445, 142));
  return t;
}

void StandardSkin(CVlkButton& b) {
  // The bitmaps go in before the sizing, since the button takes its size from them.
  b.SetBitmaps(305, 301, 306, 304, 0, 0);
  b.SizeToContent();
}

}  // namespace

void RegisterSmallDialogTemplates() {
  // Receives the lookup result, which is not used further. A number that is already registered
  // keeps its template, so the call from each new dialog does no harm.
  DialogTemplate existing;
  if (!FindDialogTemplate(IDD_STATIONS_UPDATED, &existing)) RegisterDialogTemplate(IDD_STATIONS_UPDATED, StationsUpdatedTemplate());
  if (!FindDialogTemplate(IDD_VOLUME_CHANGE, &existing)) RegisterDialogTemplate(IDD_VOLUME_CHANGE, VolumeChangeTemplate());
}

// ---- stations updated ---------------------------------------------------------------------------

CStationsUpdated::CStationsUpdated(CWnd* parent) : CBlueDialog(IDD_STATIONS_UPDATED, TRUE, parent) {
  RegisterSmallDialogTemplates();
}

void CStationsUpdated::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_yes);
  DDX_Control(dx, IDCANCEL, m_no);
}

BOOL CStationsUpdated::OnInitDialog() {
  // Has to run first: its data exchange attaches m_yes and m_no to their windows, and the skinning
  // below works on those windows.
  CBlueDialog::OnInitDialog();
  SetSize(389, 105);
  StandardSkin(m_yes);
  StandardSkin(m_no);
  LoadLayout(IDR_STATIONS_UPDATED_LAYOUT, "StatUpdated.Dat");
  return TRUE;
}

// ---- volume changed -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVolumeChange, CBlueDialog)
  ON_BN_CLICKED(kOk, &CVolumeChange::OnOkButton)
  ON_BN_CLICKED(IDC_USE_CALIBRATION, &CVolumeChange::OnUseCalibration)
  ON_BN_CLICKED(ID_HELP, &CVolumeChange::OnHelpButton)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CVolumeChange::CVolumeChange(CWnd* parent) : CBlueDialog(IDD_VOLUME_CHANGE, TRUE, parent) { RegisterSmallDialogTemplates(); }

void CVolumeChange::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, kOk, m_okButton);
  DDX_Control(dx, IDOK, m_calibrate);
  DDX_Control(dx, IDCANCEL, m_ignore);
  DDX_Control(dx, IDC_USE_CALIBRATION, m_useCalibration);
  DDX_Control(dx, kHelp, m_help);
  DDX_Control(dx, kAlwaysOriginal, m_alwaysOriginal);
  DDX_Radio(dx, kSetCalibrated, m_leaveAlone);
  DDX_Check(dx, kNoPrompt, m_noPrompt);
}

BOOL CVolumeChange::OnInitDialog() {
  // Read before the base call, whose data exchange copies m_leaveAlone to the radio buttons; read
  // later, the stored choice would not show.
  m_leaveAlone = SkinProfileInt("General", "LeaveVolumeAlone", 0);
  CBlueDialog::OnInitDialog();
  SetSize(455, 183);
  for (CVlkButton* b : {&m_calibrate, &m_ignore, &m_useCalibration}) {
    b->SetBitmaps(342, 338, 343, 341, 0, 0);
    b->SizeToContent();
  }
  StandardSkin(m_help);
  StandardSkin(m_okButton);
  LoadLayout(IDR_VOLUME_CHANGE_LAYOUT, "VolChange.Dat");
  // A missing entry counts as 1, so the prompt ends itself unless 0 is stored. The end code then
  // follows LeaveVolumeAlone: 0 gives IDC_USE_CALIBRATION, any other value IDC_LEAVE_ALONE.
  if (SkinProfileInt("General", "AutoRestoreVolume", 1) != 0) {
    // Not asking keeps the standing choice: the close below must not reset it.
    m_noPrompt = TRUE;
    EndDialog(m_leaveAlone ? IDC_LEAVE_ALONE : IDC_USE_CALIBRATION);
  }
  return TRUE;
}

void CVolumeChange::OnOkButton() {
  // Brings the radio and check box states into the members; the line below saves the first and
  // OnDestroy the second.
  UpdateData(TRUE);
  WriteSkinProfileInt("General", "LeaveVolumeAlone", m_leaveAlone);
  EndDialog(m_leaveAlone ? IDC_LEAVE_ALONE : IDC_USE_CALIBRATION);
}

// Ends with the calibration code but leaves the stored LeaveVolumeAlone as it was.
void CVolumeChange::OnUseCalibration() { EndDialog(IDC_USE_CALIBRATION); }

void CVolumeChange::OnHelpButton() { HtmlHelp(nullptr, "HLVR_Help.chm::/HX_VolSetChng.htm>main", HH_DISPLAY_TOPIC, 0); }

void CVolumeChange::OnDestroy() {
  // Stores 1 after the automatic close in OnInitDialog, which keeps the next run silent too, and
  // the fetched state of the check box after OnOkButton.
  WriteSkinProfileInt("General", "AutoRestoreVolume", m_noPrompt);
  Default();
}
