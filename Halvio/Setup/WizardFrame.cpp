/*
 * Builds the common frame of the wizard pages and the exit question. A WizardPageFrame decides
 * which buttons exist: WizardTemplate creates them, DoDataExchange attaches them and OnInitDialog
 * skins them. A page ends with IDOK, IDCANCEL, 12 for Back or 13 for Skip, the same numbers as the
 * wizard's page results.
 */
#include "Halvio/Setup/WizardFrame.h"

#include "Halvio/Controls/ControlsApp.h"
#include "HalvioIds.h"
#include "platform/ui/Help.h"

using namespace dialogs;

namespace {

constexpr UINT IDD_CANCEL = 122;
constexpr UINT kYesId = 1418;
constexpr UINT kNoId = 1170;

// Called from the constructor, so the template is in place before DoModal needs it. The size 381
// by 179 is repeated in OnInitDialog; change both together.
void RegisterCancelTemplate() {
  EnsureTemplate(IDD_CANCEL, TemplateBuilder("Halvio\u2122 Installation", 381, 179)
                                 .Static(3232, "The Halvio\u2122 installation is not yet complete. ", CRect(20, 24, 361, 60))
                                 .Static(3233, "Are you sure you want to exit?", CRect(20, 66, 361, 96))
                                 .Button(kYesId, "Yes", CRect(90, 126, 165, 149))
                                 .Button(kNoId, "No", CRect(216, 126, 291, 149))
                                 .Get());
}

}  // namespace

BEGIN_MESSAGE_MAP(CCancelDialog, CBlueDialog)
  ON_BN_CLICKED(kYesId, &CCancelDialog::OnYes)
  ON_BN_CLICKED(kNoId, &CCancelDialog::OnNo)
END_MESSAGE_MAP()

CCancelDialog::CCancelDialog(CWnd* parent) : CBlueDialog(IDD_CANCEL, TRUE, parent) { RegisterCancelTemplate(); }

void CCancelDialog::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, kYesId, m_yes);
  DDX_Control(dx, kNoId, m_no);
}

BOOL CCancelDialog::OnInitDialog() {
  m_caption = "Halvio\u2122 Installation";
  CBlueDialog::OnInitDialog();
  SetWindowText(m_caption);
  SetSize(381, 179);
  WizardSkin(m_yes);
  WizardSkin(m_no);
  LoadLayout(IDR_WIZARD_CANCEL_LAYOUT, "CCancelDialog.Dat");
  return TRUE;
}

// The button row hangs from the bottom edge: a height of 391 gives y = 350, the separator at 338
// to 340 and buttons down to 373. Optional buttons keep their fixed places, so leaving one out
// makes a gap and moves nothing.
TemplateBuilder WizardTemplate(const WizardPageFrame& frame, const char* heading, const char* nextText) {
  const int y = frame.height - 41;
  TemplateBuilder b((std::string("Halvio\u2122 ") + frame.title).c_str(), 506, frame.height);
  b.Static(kHeadingId, heading, CRect(20, 14, 486, 44));
  b.Static(502, "", CRect(10, y - 12, 496, y - 10));
  if (frame.helpTopic) b.Button(kHelpId, "Help", CRect(14, y, 89, y + 23));
  if (frame.cancel) b.Button(IDCANCEL, "Cancel", CRect(100, y, 175, y + 23));
  if (frame.skip) b.Button(kSkipId, "Skip", CRect(246, y, 321, y + 23));
  if (frame.back) b.Button(kBackId, "<  Back", CRect(332, y, 407, y + 23));
  b.Button(IDOK, nextText, CRect(418, y, 493, y + 23));
  return b;
}

TemplateBuilder& AddOfflineNote(TemplateBuilder& b) { return b.Static(kOfflineNoteId, "Working offline...", CRect(260, 50, 486, 70), 0); }

BEGIN_MESSAGE_MAP(CWizardPage, CBlueDialog)
  ON_BN_CLICKED(kBackId, &CWizardPage::OnBack)
  ON_BN_CLICKED(kSkipId, &CWizardPage::OnSkip)
  ON_BN_CLICKED(kHelpId, &CWizardPage::OnHelpButton)
END_MESSAGE_MAP()

CWizardPage::CWizardPage(const WizardPageFrame& frame, ISetupHost& host)
    : CBlueDialog(frame.dialogId, TRUE, nullptr), m_frame(frame), m_host(host) {}

// These conditions must match the ones in WizardTemplate, since a control can only be attached
// when the template created it.
void CWizardPage::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_next);
  if (m_frame.cancel) DDX_Control(dx, IDCANCEL, m_cancel);
  if (m_frame.back) DDX_Control(dx, kBackId, m_back);
  if (m_frame.skip) DDX_Control(dx, kSkipId, m_skip);
  if (m_frame.helpTopic) DDX_Control(dx, kHelpId, m_help);
}

BOOL CWizardPage::OnInitDialog() {
  m_caption = std::string("Halvio\u2122 ") + m_frame.title;
  CBlueDialog::OnInitDialog();
  SetWindowText(m_caption);
  SetSize(506, m_frame.height);
  // Buttons the frame leaves out were never attached and have no window, so they are skipped.
  for (CVlkButton* b : {&m_next, &m_cancel, &m_back, &m_skip, &m_help})
    if (b->GetSafeHwnd()) WizardSkin(*b);
  LoadLayout(m_frame.layoutId, m_frame.layoutName);
  if (CWnd* heading = GetDlgItem(kHeadingId)) heading->SetFont(&ControlsApp()->m_captionFont);
  GotoDlgCtrl(&m_next);
  // FALSE tells the dialog manager that the focus is already set; TRUE would let it move the focus
  // to its own default control.
  return FALSE;
}

bool CWizardPage::AskLeave() {
  // Owned by the page: while it is open the page takes no second exit and no other button.
  CCancelDialog question(this);
  return question.DoModal() == IDCANCEL;
}

void CWizardPage::OnCancel() {
  if (!m_frame.cancel) {
    EndDialog(IDCANCEL);  // a page without Cancel: Escape leaves without a question
    return;
  }
  if (AskLeave()) EndDialog(IDCANCEL);
}

void CWizardPage::OnHelpButton() {
  if (m_frame.helpTopic) HtmlHelp(nullptr, m_frame.helpTopic, HH_DISPLAY_TOPIC, 0);
}

void CWizardPage::AttachLink(UINT id, const char* address) {
  auto link = std::make_unique<CStaticLink>(address);
  // The link object must live as long as the control it subclasses, so the page keeps it in
  // m_links. When the page has no control with this id, the object is destroyed on return and
  // nothing is kept.
  if (link->SubclassDlgItem(id, this)) m_links.push_back(std::move(link));
}
