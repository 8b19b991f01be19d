/*
 * Provides three dialogs around deleting: a choice of how to delete, a question about one file,
 * and a progress window. None of them deletes anything. The first two answer through the EndDialog
 * result, with the chosen option saved in the profile and "Yes to All" in a flag word the caller
 * owns. The progress window is modeless: its constructor creates it, its destructor destroys it,
 * and a cancel is only noted for the running deletion to see. Each constructor registers the
 * templates before its window can be created.
 */
#include "Halvio/Dialogs/DeleteDialogs.h"

#include <algorithm>

#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Dialogs/DialogsHost.h"
#include "HalvioIds.h"
#include "platform/ui/Help.h"

using namespace dialogs;

namespace {

constexpr int kItemText = 1314;
constexpr int kFinderOnly = 1082;
constexpr int kFinderAndDisk = 1083;
constexpr int kTheFile = 3332;
constexpr int kFile = 3333;
constexpr int kQuestion = 3334;
constexpr int kProgressText = 1318;
constexpr int kProgressBar = 1087;

void RegisterTemplates() {
  EnsureTemplate(IDD_DELETE_ITEMS,
                 TemplateBuilder("Delete Items", 353, 205)
                     .Static(kItemText, "", CRect(14, 12, 339, 44), WS_VISIBLE | SS_NOPREFIX)
                     .Add(kFinderOnly, "Button", WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON,
                          "Delete from finder only", CRect(24, 56, 330, 74))
                     .Add(kFinderAndDisk, "Button", WS_VISIBLE | BS_AUTORADIOBUTTON, "Delete from finder and disk",
                          CRect(24, 82, 330, 100))
                     .Button(IDOK, "Delete Item", CRect(14, 166, 89, 189), WS_VISIBLE | WS_TABSTOP | WS_GROUP)
                     .Button(kDeleteAll, "Delete All", CRect(98, 166, 173, 189))
                     .Button(IDCANCEL, "Cancel", CRect(182, 166, 257, 189))
                     .Button(kHelpId, "Help", CRect(266, 166, 341, 189))
                     .Get());
  EnsureTemplate(IDD_ASK_FOR_DELETE, TemplateBuilder("", 345, 145)
                                         .Static(kTheFile, "The file:", CRect(10, 10, 335, 28), WS_VISIBLE | SS_CENTER)
                                         .Static(kFile, "", CRect(10, 30, 335, 62), WS_VISIBLE | SS_CENTER | SS_NOPREFIX)
                                         .Static(kQuestion, "", CRect(10, 66, 335, 96), WS_VISIBLE | SS_CENTER)
                                         .Button(kDeleteAll, "Yes to All", CRect(40, 108, 115, 131))
                                         .Button(IDOK, "Yes", CRect(135, 108, 210, 131))
                                         .Button(IDCANCEL, "No", CRect(230, 108, 305, 131))
                                         .Get());
  TemplateBuilder progress("Deleting from Music Finder", 294, 171);
  progress.Static(kProgressText, "", CRect(14, 14, 280, 50), WS_VISIBLE | SS_NOPREFIX)
      .Static(kProgressBar, "", CRect(14, 64, 280, 84))
      .Button(IDCANCEL, "Cancel", CRect(110, 128, 185, 151));
  DialogTemplate tpl = progress.Get();
  // A modeless dialog is not shown by Create unless its template is visible; the modal ones need
  // no such style.
  tpl.style |= WS_VISIBLE;
  EnsureTemplate(IDD_DELETE_PROGRESS, tpl);
}

}  // namespace

// ---- which way to delete ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDeleteItems, CBlueDialog)
  ON_BN_CLICKED(kDeleteAll, &CDeleteItems::OnDeleteAll)
  ON_BN_CLICKED(kHelpId, &CDeleteItems::OnHelpButton)
END_MESSAGE_MAP()

CDeleteItems::CDeleteItems(const std::string& itemText, BOOL multiple, BOOL showOptions, CWnd* parent)
    : CBlueDialog(IDD_DELETE_ITEMS, FALSE, parent), m_itemText(itemText), m_multiple(multiple), m_showOptions(showOptions) {
  RegisterTemplates();
}

void CDeleteItems::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, kHelpId, m_help);
  DDX_Control(dx, IDCANCEL, m_cancel);
  DDX_Control(dx, IDOK, m_ok);
  DDX_Control(dx, kDeleteAll, m_deleteAll);
  // The first radio is 0, finder only; the second is 1, finder and disk.
  DDX_Radio(dx, kFinderOnly, m_deleteOption);
}

BOOL CDeleteItems::OnInitDialog() {
  // Any stored value but 0 becomes 1, a valid radio index. It is set before the base call, which
  // moves it into the radios.
  m_deleteOption = DialogsHost().GetProfileInt("General", "DeleteOption", 0) ? 1 : 0;
  CBlueDialog::OnInitDialog();
  SetSize(353, 205);
  for (CVlkButton* b : {&m_help, &m_cancel, &m_ok, &m_deleteAll}) StandardSkin(*b);
  LoadLayout(IDR_DELETE_FILES_LAYOUT, "DelFiles.Dat");
  SetDlgItemText(kItemText, m_itemText.c_str());
  // With several items, OK deletes the one named and Delete All answers for the rest as well; with
  // a single item one plain "Delete" is enough.
  if (m_multiple) {
    m_ok.SetWindowText("Delete Item");
    m_deleteAll.ShowWindow(SW_SHOW);
  } else {
    m_ok.SetWindowText("Delete");
    m_deleteAll.ShowWindow(SW_HIDE);
  }
  // Hidden radios still take part in the data exchange, so the saved option passes through and
  // Finish writes it back unchanged.
  if (!m_showOptions) {
    GetDlgItem(kFinderOnly)->ShowWindow(SW_HIDE);
    GetDlgItem(kFinderAndDisk)->ShowWindow(SW_HIDE);
  }
  return TRUE;
}

// Both delete buttons end here, and the result tells them apart. The option is saved only on this
// path, so Cancel leaves the stored one alone. If the exchange fails, the dialog stays open.
void CDeleteItems::Finish(int result) {
  if (!UpdateData(TRUE)) return;
  DialogsHost().WriteProfileInt("General", "DeleteOption", m_deleteOption);
  EndDialog(result);
}

void CDeleteItems::OnOK() { Finish(IDOK); }
void CDeleteItems::OnDeleteAll() { Finish(kDeleteAll); }

void CDeleteItems::OnHelpButton() {
  HtmlHelp(nullptr, "HLVR_Help.chm::/HX_Deleting_MF_items.htm>main", HH_DISPLAY_TOPIC, 0);
}

// ---- protected file -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAskForDelete, CBlueDialog)
  ON_BN_CLICKED(kDeleteAll, &CAskForDelete::OnYesToAll)
END_MESSAGE_MAP()

CAskForDelete::CAskForDelete(const std::string& fileName, const std::string& caption, const std::string& condition,
                             const std::string& verb, BOOL allowAll, std::uint32_t* flags, CWnd* parent)
    : CBlueDialog(IDD_ASK_FOR_DELETE, FALSE, parent),
      m_fileName(fileName),
      m_condition(condition),
      m_verb(verb),
      m_title(caption),
      m_flags(flags),
      m_allowAll(allowAll) {
  RegisterTemplates();
}

void CAskForDelete::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, kDeleteAll, m_yesToAll);
  DDX_Control(dx, IDOK, m_yes);
  DDX_Control(dx, IDCANCEL, m_no);
}

BOOL CAskForDelete::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(345, 145);
  for (CVlkButton* b : {&m_yesToAll, &m_yes, &m_no}) WizardSkin(*b);
  SetWindowText(m_title.c_str());
  LoadLayout(IDR_ASK_FOR_DELETE_LAYOUT, "CAskForDelete.Dat");
  // "Yes to All" needs the caller's leave and a flag word too, for without one the answer could
  // not be passed on.
  m_yesToAll.EnableButton(m_allowAll && m_flags);
  SetDlgItemText(kFile, m_fileName.c_str());
  // Continues the sentence begun by "The file:" and the name above it. Condition "read-only" and
  // verb "delete" give "is read-only. Are you sure you want to delete it?"
  SetDlgItemText(kQuestion, ("is " + m_condition + ". Are you sure you want to " + m_verb + " it?").c_str());
  return TRUE;
}

void CAskForDelete::OnYesToAll() {
  // Adds its bit and keeps the others. The result is the same IDOK as for "Yes", so only the flag
  // tells the caller to stop asking.
  if (m_flags) *m_flags |= kDeleteYesToAll;
  EndDialog(IDOK);
}

// ---- progress -----------------------------------------------------------------------------------

CDeleteProgress::CDeleteProgress(int total, CWnd* parent) : CBlueDialog(IDD_DELETE_PROGRESS, FALSE, parent), m_total(total) {
  RegisterTemplates();
  // OnInitDialog runs inside this call and reads m_total, which the initializer list has already
  // set. An override in a derived class would not be reached from here.
  Create(IDD_DELETE_PROGRESS, parent);
}

CDeleteProgress::~CDeleteProgress() {
  // The window goes while the cancel button and the bar, members of this object, still exist.
  if (m_hWnd) DestroyWindow();
}

void CDeleteProgress::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDCANCEL, m_cancel);
  DDX_Control(dx, kProgressBar, m_progress);
}

BOOL CDeleteProgress::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(294, 171);
  StandardSkin(m_cancel);
  LoadLayout(IDR_DELETE_PROGRESS_LAYOUT, "DelProgress.Dat");
  // The range is passed as a short, so the upper end stops at 32,767; SetPos scales longer runs to
  // match.
  m_progress.SetRange(0, static_cast<short>(std::min(m_total, 32767)));
  return TRUE;
}

// Does not call the base class, which would end the dialog as if it were modal. The window stays
// up, and the deleting loop has to look at m_cancelled and let messages through for the click to
// arrive.
void CDeleteProgress::OnCancel() { m_cancelled = 1; }

void CDeleteProgress::SetText(const std::string& text) { SetDlgItemText(kProgressText, text.c_str()); }

int CDeleteProgress::SetPos(int position) {
  // The bar counts at most 32,767 steps: a longer run moves it in proportion.
  if (m_total <= 32767) return m_progress.SetPos(position);
  // A position outside the run is pulled back to 0 or m_total, and this clamped count, not the
  // bar's step, is what is returned.
  const int items = std::max(0, std::min(position, m_total));
  // The product needs 64 bits: 100,000 times 32,767 is past the range of an int. With a total of
  // 100,000, position 50,000 puts the bar at 16,383.
  m_progress.SetPos(static_cast<int>(static_cast<long long>(items) * 32767 / m_total));
  return items;
}
