/*
 * Lets the user enter a web radio station, either through a three-page wizard or in a single
 * dialog that also edits an existing one. Both work on a WebStationFields and share the helpers
 * that lay out the fields, fill the combo boxes from the categories and recent streams, and test
 * the entry. The wizard hands its fields to the third page before creating it and copies them back
 * on Finish. Neither dialog writes to the station table; after IDOK the result is in m_fields.
 */
#include "Halvio/StationWindows/AddWebWindows.h"

#include <strings.h>

#include "Argv.h"
#include "Halvio/Controls/GridOwner.h"
#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/Player/StreamBinding.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "HalvioIds.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Help.h"

using namespace dialogs;

namespace {

// The third wizard page and the editor use the same ids for their fields, which is what lets the
// helpers below take either dialog.
constexpr int kUrl = 1012, kType = 1029, kHomePage = 1137, kLocation = 1147, kOther = 1173, kName = 1362;
constexpr int kHelpButton = 9, kBack = 3372, kNext = 3373;
constexpr int kTitles[3] = {3374, 3375, 3376};
constexpr DWORD kEdit = WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr const char* kMissing = "You must provide a station name and an audio URL.";

// The station fields of both dialogs, from the given top.
void AddFields(TemplateBuilder& t, int top) {
  const struct {
    int id;
    const char* label;
  } rows[] = {{kName, "Name:"}, {kUrl, "Audio URL:"}, {kType, "Type:"},
              {kLocation, "Location:"}, {kOther, "Other:"}, {kHomePage, "Home page:"}};
  // Six rows, 26 units apart. From top 90 the last one starts at 220 and ends at 240, inside the
  // 280 high page; from top 12 it ends at 162, above the editor's buttons at 200. A further row
  // has to fit both.
  int y = top;
  for (const auto& r : rows) {
    t.Static(0, r.label, CRect(10, y + 2, 100, y + 20));
    // The height of 120 for a combo box includes its dropped list, so the overlap with the rows
    // below is intended.
    if (r.id == kUrl || r.id == kType)
      t.Add(r.id, "ComboBox", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN, "", CRect(104, y, 396, y + 120));
    else
      t.Add(r.id, "Edit", kEdit, "", CRect(104, y, 396, y + 20));
    y += 26;
  }
}

// The size matches the one CAddWeb::OnInitDialog gives the page windows. Null text leaves the area
// under the title free for the caller's own controls.
TemplateBuilder Page(const char* title, int titleId, const char* text) {
  TemplateBuilder t("", 407, 280);
  t.Static(static_cast<UINT>(titleId), title, CRect(10, 8, 397, 30));
  if (text) t.Static(0, text, CRect(10, 40, 397, 200));
  return t;
}

// A page is a child window of the wizard.
void EnsurePage(UINT id, const TemplateBuilder& t) {
  DialogTemplate tpl = t.Get();
  // Replaces the whole style instead of adding to it. Without WS_VISIBLE a page stays hidden until
  // SetActivePage shows it.
  tpl.style = WS_CHILD;
  EnsureTemplate(id, tpl);
}

// Called in the constructor of each page and both dialogs, so the templates are registered before
// a window is created from them. Opening the wizard runs it four times, once for the wizard and
// once per page.
void RegisterTemplates() {
  EnsurePage(IDD_ADD_WEB_PAGE1,
             Page("Step 1 - Find the station", kTitles[0],
                      "Adding a new web radio station to your station table takes a few steps.  This wizard will take "
                      "you through the process step-by-step.\n\nFind the address of the station's audio stream, for "
                      "example on the station's web site: an http:// address of an MP3, Ogg or AAC stream, or of a "
                      "playlist (.m3u, .pls).  Click Next."));
  EnsurePage(IDD_ADD_WEB_PAGE2,
             Page("Step 2 - Recently played streams", kTitles[1],
                      "Halvio\u2122 remembers the last streams its web radio played, and offers them on the next "
                      "page.  A station you have not played yet is added by typing its name and audio address there.  "
                      "Click Next."));
  TemplateBuilder p3 = Page("Step 3 - Fill in remaining station information", kTitles[2], nullptr);
  p3.Static(0,
            "The station name and Audio URL are now available to Halvio\u2122. Fill in the remaining station "
            "information below and then click Finish to complete the station adding process.",
            CRect(10, 34, 397, 80));
  AddFields(p3, 90);
  EnsurePage(IDD_ADD_WEB_PAGE3, p3);
  EnsureTemplate(IDD_ADD_WEB, TemplateBuilder("Add Web Station", 434, 360)
                                  .Button(kHelpButton, "&Help", CRect(11, 310, 86, 333))
                                  .Button(IDCANCEL, "&Cancel", CRect(110, 310, 185, 333))
                                  .Button(kBack, "< &Back", CRect(240, 310, 315, 333))
                                  .Button(kNext, "&Next >", CRect(340, 310, 415, 333))
                                  .Get());
  TemplateBuilder edit("Add Web Station", 413, 257);
  AddFields(edit, 12);
  edit.Button(IDOK, "OK", CRect(60, 200, 135, 223))
      .Button(IDCANCEL, "Cancel", CRect(170, 200, 245, 223))
      .Button(kHelpButton, "Help", CRect(280, 200, 355, 223));
  EnsureTemplate(IDD_ADD_WEB_STATION, edit.Get());
}

// The URL and category are not exchanged here: FillCombos puts them into their combo boxes, and
// ValidatePage or OnOK reads them back as window text.
void ExchangeFields(CDataExchange* dx, WebStationFields& f) {
  DDX_Text(dx, kHomePage, f.homePage);
  DDX_Text(dx, kLocation, f.location);
  DDX_Text(dx, kOther, f.other);
  DDX_Text(dx, kName, f.name);
}

// Fills the type and URL boxes (and the name when asked) from the category list and the recent
// streams.
void FillCombos(CDialog& dlg, WebStationFields& f, RecentStreams& recent, bool setName) {
  if (auto* type = static_cast<CComboBox*>(dlg.GetDlgItem(kType))) {
    GridOwner()->FillRadioCategoryCombo(type);
    int index = type->FindStringExact(-1, f.category);
    if (index >= 0) type->SetCurSel(index);
    // Set after the selection so that a category missing from the list still appears; the index is
    // then -1 and nothing is selected.
    type->SetWindowText(f.category.c_str());
  }
  recent.Load();
  if (auto* url = static_cast<CComboBox*>(dlg.GetDlgItem(kUrl))) {
    url->ResetContent();
    for (const std::string& u : recent.urls) url->AddString(u);
    if (!recent.urls.empty()) url->SetCurSel(0);
    if (setName && !recent.names.empty()) dlg.SetDlgItemText(kName, recent.names.front().c_str());
    // Comes last because selecting the first stream also writes the box's text, and a URL already
    // in the fields must win over it.
    if (!f.url.empty()) url->SetWindowText(f.url.c_str());
  }
}

// The combo index is used directly in the names, which works because the box is unsorted and
// FillCombos added the URLs in list order. A typed URL has no selection (-1) and leaves the name
// as it is.
void NameOfChosenUrl(CDialog& dlg, const RecentStreams& recent) {
  auto* url = static_cast<CComboBox*>(dlg.GetDlgItem(kUrl));
  int index = url ? url->GetCurSel() : -1;
  if (index >= 0 && static_cast<std::size_t>(index) < recent.names.size())
    dlg.SetDlgItemText(kName, recent.names[static_cast<std::size_t>(index)].c_str());
}

bool UrlKnown(const std::string& url) {
  CRecordTable<CWebStationRecord>* web = StationWindowLists().WebTable();
  for (int i = 0; web && i < web->GetCount(); ++i)
    if (strcasecmp(web->Get(i)->url.c_str(), url.c_str()) == 0) return true;
  return false;
}

// The tests of a finished entry; the refusal shown, or true.
bool Acceptable(CDialog& dlg, const WebStationFields& f, bool adding) {
  if (f.name.empty() || f.url.empty()) {
    ShowMessageBox(kAppCaption, kMissing, kMessageBoxOk, &dlg);
    return false;
  }
  // Skipped when editing, since the station's own unchanged URL is already in the table and would
  // be refused.
  if (adding && UrlKnown(f.url)) {
    ShowMessageBox(kAppCaption,
                   Format("The URL %s is the same as an existing table entry. Enter a different URL.", f.url.c_str()),
                   kMessageBoxOk, &dlg);
    return false;
  }
  return true;
}

}  // namespace

// Walks the stored clips backwards, so the last one stored becomes entry 0, which FillCombos
// preselects. Names and URLs must stay parallel, as NameOfChosenUrl looks up one by the index of
// the other.
void RecentStreams::Load() {
  names.clear();
  urls.clear();
  strargv clips;
  LoadRecentClips(clips);
  for (int i = clips.argc() - 1; i >= 0; --i) {
    std::string entry = clips.argv(i) ? clips.argv(i) : "";
    std::size_t bar = entry.find('|');
    if (bar == std::string::npos) continue;
    names.push_back(entry.substr(0, bar));
    urls.push_back(entry.substr(bar + 1));
  }
}

// ---- wizard pages -------------------------------------------------------------------------------

BOOL CAddWebPage::OnInitDialog() {
  CBmpPage::OnInitDialog();
  LoadLayout(m_layoutId, m_layoutName);
  return TRUE;
}

CAddWebPage1::CAddWebPage1() : CAddWebPage(IDD_ADD_WEB_PAGE1, 10062, "AddWebPage1.Dat") { RegisterTemplates(); }
CAddWebPage2::CAddWebPage2() : CAddWebPage(IDD_ADD_WEB_PAGE2, 10063, "AddWebPage2.Dat") { RegisterTemplates(); }

BEGIN_MESSAGE_MAP(CAddWebPage3, CAddWebPage)
  ON_CBN_SELCHANGE(kUrl, &CAddWebPage3::OnUrlChosen)
END_MESSAGE_MAP()

CAddWebPage3::CAddWebPage3() : CAddWebPage(IDD_ADD_WEB_PAGE3, 10064, "AddWebPage3.Dat") { RegisterTemplates(); }

void CAddWebPage3::DoDataExchange(CDataExchange* dx) {
  CAddWebPage::DoDataExchange(dx);
  ExchangeFields(dx, m_fields);
}

// Filling the boxes here instead of at creation reads the recent streams afresh each time the page
// is entered.
BOOL CAddWebPage3::OnSetActive() {
  CAddWebPage::OnSetActive();
  FillCombos(*this, m_fields, m_recent, true);
  return TRUE;
}

// UpdateData brings in the edit boxes first, so that Acceptable tests what is on screen. FALSE
// keeps the wizard open on this page.
BOOL CAddWebPage3::ValidatePage(BOOL finishing) {
  if (!UpdateData(TRUE)) return FALSE;
  if (CWnd* url = GetDlgItem(kUrl)) m_fields.url = url->GetWindowText();
  if (finishing && !Acceptable(*this, m_fields, true)) return FALSE;
  if (CWnd* type = GetDlgItem(kType)) m_fields.category = type->GetWindowText();
  return TRUE;
}

void CAddWebPage3::OnUrlChosen() { NameOfChosenUrl(*this, m_recent); }

// ---- wizard -------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAddWeb, CBlueDialog)
  ON_BN_CLICKED(kNext, &CAddWeb::OnNext)
  ON_BN_CLICKED(kBack, &CAddWeb::OnBack)
  ON_BN_CLICKED(kHelpButton, &CAddWeb::OnHelpButton)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CAddWeb::CAddWeb(CWnd* parent) : CBlueDialog(IDD_ADD_WEB, TRUE, parent) { RegisterTemplates(); }

void CAddWeb::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, kHelpButton, m_help);
  DDX_Control(dx, IDCANCEL, m_cancel);
  DDX_Control(dx, kBack, m_back);
  DDX_Control(dx, kNext, m_next);
}

// The base call comes first because the button members are attached through DoDataExchange, and
// skinning needs them attached.
BOOL CAddWeb::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(434, 360);
  for (CVlkButton* b : {&m_help, &m_cancel, &m_back, &m_next}) StandardSkin(*b);
  LoadLayout(IDR_ADD_WEB_STATION2_LAYOUT, "AddWebStn2.Dat");
  m_pages[0] = std::make_unique<CAddWebPage1>();
  m_pages[1] = std::make_unique<CAddWebPage2>();
  auto third = std::make_unique<CAddWebPage3>();
  // Must precede Create, whose initial data exchange copies the fields into the controls.
  third->m_fields = m_fields;
  m_pages[2] = std::move(third);
  const UINT ids[3] = {IDD_ADD_WEB_PAGE1, IDD_ADD_WEB_PAGE2, IDD_ADD_WEB_PAGE3};
  for (int i = 0; i < 3; ++i) {
    auto& page = m_pages[i];
    page->Create(ids[i], this);
    page->SetWindowPos(nullptr, 11, 11, 407, 280, SWP_NOZORDER);
    page->ShowWindow(SW_HIDE);
  }
  ShowPage(0);
  return TRUE;
}

// The page being left can refuse through OnKillActive, and then nothing has changed. The new
// page's OnSetActive runs before it is shown, so it appears already filled.
BOOL CAddWeb::SetActivePage(CAddWebPage* page, BOOL show) {
  if (page == m_current) return TRUE;
  if (m_current) {
    if (!m_current->OnKillActive()) return FALSE;
    m_current->ShowWindow(SW_HIDE);
  }
  m_current = page;
  if (show) {
    page->OnSetActive();
    page->ShowWindow(SW_SHOW);
  }
  return TRUE;
}

void CAddWeb::ShowPage(int index) {
  if (!SetActivePage(m_pages[static_cast<std::size_t>(index)].get(), TRUE)) return;
  m_back.ShowWindow(index == 0 ? SW_HIDE : SW_SHOW);
  m_next.SetWindowText(index == 2 ? "&Finish" : "&Next >");
  // Reached only when the switch succeeded, which keeps m_index, the button texts and m_current in
  // step.
  m_index = index;
}

void CAddWeb::OnNext() {
  if (m_index < 2) {
    ShowPage(m_index + 1);
    return;
  }
  if (!m_current->ValidatePage(TRUE)) return;
  // The cast relies on OnInitDialog always putting a CAddWebPage3 in the third slot. The copy is
  // made only after validation, so Cancel leaves the wizard's fields as the caller set them.
  m_fields = static_cast<CAddWebPage3*>(m_pages[2].get())->m_fields;
  EndDialog(IDOK);
}

void CAddWeb::OnBack() {
  if (m_index > 0) ShowPage(m_index - 1);
}

void CAddWeb::OnHelpButton() { HtmlHelp(nullptr, "HLVR_Help.chm::/HX_AddWebStation.htm>main", HH_DISPLAY_TOPIC, 0); }

// Destroys only the page windows; the page objects live on in m_pages until the wizard itself
// goes. m_current does not own its page, so it is just cleared.
void CAddWeb::OnDestroy() {
  for (auto& page : m_pages)
    if (page && page->m_hWnd) page->DestroyWindow();
  m_current = nullptr;
  Default();
}

// ---- editor -------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAddWebStation, CBlueDialog)
  ON_CBN_SELCHANGE(kUrl, &CAddWebStation::OnUrlChosen)
  ON_BN_CLICKED(kHelpButton, &CAddWebStation::OnHelpButton)
  ON_BN_CLICKED(kHelpId, &CAddWebStation::OnHelpButton)
END_MESSAGE_MAP()

CAddWebStation::CAddWebStation(BOOL editMode, CWnd* parent)
    : CBlueDialog(IDD_ADD_WEB_STATION, TRUE, parent), m_editMode(editMode) {
  RegisterTemplates();
}

void CAddWebStation::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_ok);
  DDX_Control(dx, IDCANCEL, m_cancel);
  DDX_Control(dx, kHelpButton, m_help);
  ExchangeFields(dx, m_fields);
}

BOOL CAddWebStation::OnInitDialog() {
  if (m_editMode) m_caption = "Edit Web Station";
  CBlueDialog::OnInitDialog();
  if (m_editMode) SetWindowText("Edit Web Station");
  SetSize(413, 257);
  for (CVlkButton* b : {&m_ok, &m_cancel, &m_help}) StandardSkin(*b);
  LoadLayout(IDR_ADD_WEB_STATION_LAYOUT, "AddWebStn.Dat");
  // A new station gets the first recent stream's name as a suggestion, while an edited one keeps
  // its own name and URL.
  FillCombos(*this, m_fields, m_recent, !m_editMode);
  return TRUE;
}

// Follows the same order as CAddWebPage3::ValidatePage. Each early return leaves the dialog open
// for correction. The category is not tested and may be empty or free text.
void CAddWebStation::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (CWnd* url = GetDlgItem(kUrl)) m_fields.url = url->GetWindowText();
  if (!Acceptable(*this, m_fields, !m_editMode)) return;
  if (CWnd* type = GetDlgItem(kType)) m_fields.category = type->GetWindowText();
  EndDialog(IDOK);
}

void CAddWebStation::OnUrlChosen() { NameOfChosenUrl(*this, m_recent); }

void CAddWebStation::OnHelpButton() {
  HtmlHelp(nullptr, m_editMode ? "HLVR_Help.chm::/HX_EditWebStation.htm>main" : "HLVR_Help.chm::/HX_AddWebStation.htm>main",
           HH_DISPLAY_TOPIC, 0);
}
