/*
 * Gives the installer's dialog pages their common look and common actions. Window creation makes
 * the background brushes, OnInitDialog makes the fonts, and SetUpPage then sizes the window,
 * dresses the buttons and places the controls. SetUpPage uses m_titleFont, so a page has to run
 * the base OnInitDialog before it. When there is a driver, a posted message hands it the page, and
 * its clicks come back through Click as ordinary commands.
 */
#include "HalvioSetup/SetupPage.h"

#include <QApplication>
#include <QCursor>

#include "Halvio/Controls/LayoutText.h"
#include "HalvioSetup/Pages.h"
#include "HalvioSetup/SetupApp.h"
#include "HalvioSetupIds.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Help.h"

BEGIN_MESSAGE_MAP(CSetupPage, CBlueDialog)
ON_MESSAGE(WM_CREATE, &CSetupPage::OnCreateMsg)
ON_MESSAGE(WM_SETUP_DRIVE, &CSetupPage::OnDrive)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
ON_BN_CLICKED(IDC_BACK, &CSetupPage::OnBack)
ON_BN_CLICKED(IDC_HELPBTN, &CSetupPage::OnHelpButton)
END_MESSAGE_MAP()

CSetupPage::CSetupPage(UINT templateId, CWnd* parent, BOOL largeFontFix) : CBlueDialog(templateId, largeFontFix, parent) {}

CSetupPage::~CSetupPage() = default;

LRESULT CSetupPage::OnCreateMsg(WPARAM, LPARAM) {
  // The window's own creation goes first; its -1 is passed on, so creation fails before a bitmap
  // is loaded.
  if (Default() == -1) return -1;
  m_bitmap1.LoadResource(131);
  m_bitmap2.LoadResource(132);
  m_bitmap3.LoadResource(133);
  m_brush1.CreatePatternBrush(&m_bitmap1);
  m_brush2.CreatePatternBrush(&m_bitmap2);
  m_brush3.CreatePatternBrush(&m_bitmap3);
  return 0;
}

BOOL CSetupPage::OnInitDialog() {
  CDialog::OnInitDialog();
  // Pixel heights whatever the screen: 8, 12 and 10 points at 96 pixels an inch.
  m_bodyFont.CreateFont(-11, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 2, 0, "Arial");
  m_titleFont.CreateFont(-16, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 2, 0, "Arial");
  // This reaches every control, so the title font has to be set later, as SetUpPage does, or it
  // would be overwritten here.
  SendMessageToDescendants(WM_SETFONT, reinterpret_cast<WPARAM>(&m_bodyFont), FALSE, TRUE);
  // Posted, not sent, so that the driver runs from the message loop and not in the middle of the
  // page's initialisation.
  if (SetupDriver()) PostMessage(WM_SETUP_DRIVE);
  return TRUE;
}

void CSetupPage::SetUpPage(int cx, int cy, UINT layoutId, const char* layoutName, std::initializer_list<UINT> buttons) {
  SetWindowText("Halvio™ Installation");
  SetSize(cx, cy);
  for (UINT id : buttons) {
    auto& b = Button(id);
    b.SetBitmapIds(144, 145, 143, 144, 0, 0);
    b.SizeToBitmap();
  }
  if (auto* header = static_cast<CStatic*>(GetDlgItem(IDC_HEADER_PICTURE)); header && m_header.LoadResource(125)) header->SetBitmap(&m_header);
  if (auto* line = static_cast<CStatic*>(GetDlgItem(IDC_SEPARATOR)); line && m_separator.LoadResource(130)) line->SetBitmap(&m_separator);
  // Comes after the buttons: a control listed in the layout takes its width and height from there,
  // whatever SizeToBitmap gave it.
  LoadLayout(layoutId, layoutName);
  if (CWnd* title = GetDlgItem(IDC_TITLE)) title->SetFont(&m_titleFont, TRUE);
}

void CSetupPage::LoadLayout(UINT layoutId, const char* layoutName) {
  if (ControlsApp()->m_debugMode && ScreenDpi() == 96) {
    CBlueDialog::LoadLayout(layoutId, layoutName);  // writes the places, moves nothing
    return;
  }
  std::vector<std::string> lines;
  if (!LoadLayoutLines(layoutId, layoutName ? layoutName : "", &lines)) return;
  // Window coordinates become client coordinates.
  CRect window;
  GetWindowRect(&window);
  CPoint client(0, 0);
  ClientToScreen(&client);
  // With the window at 100,100 and its client area at 103,126, dx is 3 and dy 26, so a listed
  // place 13,46 becomes 10,20 before the large font correction.
  const int dx = client.x - window.left, dy = client.y - window.top;
  const int large = LargeFontCorrection();
  for (const std::string& line : lines) {
    // An empty line ends the list, while a line that does not parse is only skipped.
    if (line.empty()) break;
    int id = 0;
    CRect r;
    if (!ParseLayoutLine(line, &id, &r)) continue;
    if (CWnd* child = GetDlgItem(id)) child->MoveWindow(r.left - dx, r.top - dy + large, r.Width(), r.Height(), TRUE);
  }
}

monitor::CVlkButton& CSetupPage::Button(UINT id) {
  for (std::size_t i = 0; i < m_buttonIds.size(); ++i)
    if (m_buttonIds[i] == id) return *m_buttons[i];
  // The buttons are held by pointer so that references handed out earlier survive the vector's
  // growth. Each id sits at the same index as its button.
  m_buttons.push_back(std::make_unique<monitor::CVlkButton>());
  m_buttonIds.push_back(id);
  if (GetDlgItem(static_cast<int>(id))) m_buttons.back()->SubclassDlgItem(id, this);
  return *m_buttons.back();
}

void CSetupPage::Click(UINT id) {
  CWnd* control = GetDlgItem(static_cast<int>(id));
  // Sent, so the command's handler has run by the time Click returns, and the dialog may already
  // be ending.
  SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(control ? control->m_hWnd : nullptr));
}

LRESULT CSetupPage::OnDrive(WPARAM, LPARAM) {
  if (ISetupDriver* driver = SetupDriver()) driver->OnPage(*this, ClassName());
  return 0;
}

HBRUSH CSetupPage::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  CDialog::OnCtlColor(dc, wnd, ctlColor);
  if (ctlColor == CTLCOLOR_MSGBOX || ctlColor == CTLCOLOR_EDIT) {
    // Colours are stored blue, green, red: 0xF0FBFF is red 255, green 251, blue 240.
    dc->SetBkColor(0xF0FBFF);
    dc->SetTextColor(0);
    return &m_brush2;
  }
  if (ctlColor == CTLCOLOR_SCROLLBAR || ctlColor == CTLCOLOR_STATIC) {
    dc->SetBkColor(0xF0CAA6);
    dc->SetTextColor(0);
    return &m_brush1;
  }
  return nullptr;
}

BOOL CSetupPage::OnEraseBkgnd(CDC* dc) {
  CRect clip;
  dc->GetClipBox(&clip);
  dc->FillRect(clip, &m_brush1);
  return TRUE;
}

void CSetupPage::OnBack() { EndDialog(kResultBack); }

void CSetupPage::ConfirmCancel() {
  CCancelDialog confirm(this);
  // Only IDCANCEL from the question closes the page; every other answer leaves it open.
  if (confirm.DoModal() == IDCANCEL) EndDialog(IDCANCEL);
}

void CSetupPage::OnHelpButton() {
  if (!m_helpTopic.empty()) HtmlHelp(nullptr, m_helpTopic, HH_DISPLAY_TOPIC, 0);
}

std::string CFolderPicker::Browse() {
  return BrowseForFolder(nullptr, m_title.empty() ? "Browse Directory" : m_title, m_start);
}

// Qt stacks override cursors, so each call needs its own EndSetupWaitCursor.
void BeginSetupWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void EndSetupWaitCursor() {
  if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}
