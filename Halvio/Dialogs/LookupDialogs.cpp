/*
 * Asks the user what to do after a CD lookup, through two dialogs that share one way of working.
 * The constructor keeps the caller's text and registers the templates, DoDataExchange ties the
 * buttons to members, and OnInitDialog skins them, loads a layout and fills the one text the
 * template leaves empty. The answer travels back as the code given to EndDialog, or through the
 * base dialog for IDOK and IDCANCEL.
 */
#include "Halvio/Dialogs/LookupDialogs.h"

#include "Halvio/Dialogs/DialogKit.h"
#include "HalvioIds.h"
#include "platform/ui/Help.h"

using namespace dialogs;

namespace {

constexpr int kNotRecognised = 3336;
constexpr int kOverwriteText = 1293;
constexpr int kHelpButton = 9;

// Both constructors call this, so both templates go to EnsureTemplate whichever dialog is made,
// and again for each new one.
void RegisterTemplates() {
  // Rectangles are left, top, right, bottom: the texts run from 12 to 350 in a width of 362, and
  // the buttons are 75 wide with gaps of 40. SS_NOPREFIX keeps an '&' in an album name from
  // turning into an underline.
  EnsureTemplate(
      IDD_UNKNOWN_CD,
      TemplateBuilder("No CDDB Info Found", 362, 244)
          .Static(kNotRecognised, "", CRect(12, 10, 350, 40), WS_VISIBLE | SS_NOPREFIX)
          .Static(3337, "Choose one of the following options:", CRect(12, 46, 350, 62))
          .Static(3338,
                  "CDDB Entry - Launch the CDDB wizard to enter the information manually. This information will become "
                  "part of the CDDB database.",
                  CRect(12, 66, 350, 102))
          .Static(3339, "Try Later - Halvio\u2122 will attempt to get CDDB information the next time CDDB is used.",
                  CRect(12, 106, 350, 136))
          .Static(3340,
                  "Ignore - Don't attempt to get CDDB information for this CD. (You can manually enter the information "
                  "on the CD screen. Halvio\u2122 will save this information locally).",
                  CRect(12, 140, 350, 190))
          .Button(IDOK, "CDDB Entry", CRect(28, 206, 103, 229))
          .Button(kUnknownCdTryLater, "Try Later", CRect(143, 206, 218, 229))
          .Button(kUnknownCdIgnore, "Ignore", CRect(258, 206, 333, 229))
          .Get());
  // "No" carries IDCANCEL, so pressing Esc counts as declining the overwrite.
  EnsureTemplate(IDD_OVERWRITE_CDDB, TemplateBuilder("Overwrite With New CDDB Info", 323, 171)
                                         .Static(1285, "Overwrite user entered changes for:", CRect(12, 10, 311, 28))
                                         .Static(kOverwriteText, "", CRect(24, 32, 311, 96), WS_VISIBLE | SS_NOPREFIX)
                                         .Static(1286, "with new CDDB information?", CRect(12, 100, 311, 118))
                                         .Button(IDOK, "Yes", CRect(30, 134, 105, 157))
                                         .Button(IDCANCEL, "No", CRect(124, 134, 199, 157))
                                         .Button(kHelpButton, "Help", CRect(218, 134, 293, 157))
                                         .Get());
}

}  // namespace

BEGIN_MESSAGE_MAP(CDddbUnknownCd, CBlueDialog)
  ON_BN_CLICKED(kUnknownCdIgnore, &CDddbUnknownCd::OnIgnore)
  ON_BN_CLICKED(kUnknownCdTryLater, &CDddbUnknownCd::OnTryLater)
END_MESSAGE_MAP()

CDddbUnknownCd::CDddbUnknownCd(const std::string& albumName, CWnd* parent)
    : CBlueDialog(IDD_UNKNOWN_CD, TRUE, parent), m_albumName(albumName) {
  // The base constructor got only the template's id; the template itself must be registered before
  // the window is created from it.
  RegisterTemplates();
}

void CDddbUnknownCd::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, kUnknownCdIgnore, m_ignore);
  DDX_Control(dx, IDOK, m_entry);
  DDX_Control(dx, kUnknownCdTryLater, m_tryLater);
}

BOOL CDddbUnknownCd::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  // The same size as in the template: change both together.
  SetSize(362, 244);
  for (CVlkButton* b : {&m_ignore, &m_entry, &m_tryLater}) StandardSkin(*b);
  LoadLayout(IDR_UNKNOWN_CD_LAYOUT, "UnknownCD.Dat");
  // The name is an argument and not part of the format, so a '%' in it stays plain text.
  SetDlgItemText(kNotRecognised, Format("CDDB could not recognize the CD '%s'.", m_albumName.c_str()).c_str());
  return TRUE;
}

// The button's control id doubles as the dialog's result.
void CDddbUnknownCd::OnIgnore() { EndDialog(kUnknownCdIgnore); }
void CDddbUnknownCd::OnTryLater() { EndDialog(kUnknownCdTryLater); }

BEGIN_MESSAGE_MAP(COverwriteCDDB, CBlueDialog)
  ON_BN_CLICKED(kHelpButton, &COverwriteCDDB::OnHelpButton)
  ON_COMMAND(ID_HELP, &COverwriteCDDB::OnHelpButton)
END_MESSAGE_MAP()

COverwriteCDDB::COverwriteCDDB(const std::string& text, CWnd* parent)
    : CBlueDialog(IDD_OVERWRITE_CDDB, TRUE, parent), m_text(text) {
  RegisterTemplates();
}

void COverwriteCDDB::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_yes);
  DDX_Control(dx, kHelpButton, m_help);
  DDX_Control(dx, IDCANCEL, m_no);
}

BOOL COverwriteCDDB::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(323, 171);
  for (CVlkButton* b : {&m_yes, &m_help, &m_no}) StandardSkin(*b);
  LoadLayout(IDR_OVERWRITE_CDDB_LAYOUT, "COverwriteCDDB.Dat");
  SetDlgItemText(kOverwriteText, m_text.c_str());
  return TRUE;
}

// Reached from the Help button and from ID_HELP; the dialog stays open, as nothing here ends it.
void COverwriteCDDB::OnHelpButton() {
  HtmlHelp(nullptr, "HLVR_Help.chm::/HX_OverwriteCDDB.htm>main", HH_DISPLAY_TOPIC, 0);
}
