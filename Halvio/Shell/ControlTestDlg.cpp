#include "Halvio/Shell/ControlTestDlg.h"

#include "Diag.h"
#include "platform/os/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/MainDlgTables.h"
#include "platform/core/Window.h"

BEGIN_MESSAGE_MAP(CControlTestDlg, CBmpDialog)
  ON_WM_DESTROY()
  ON_MESSAGE(WM_SYSCOMMAND, &CControlTestDlg::OnSysCommandMsg)
END_MESSAGE_MAP()

CControlTestDlg::CControlTestDlg(CWnd* parent) : CBmpDialog(108, parent) {
  auto& app = theApp();
  app.m_page = -1;
  app.m_playState = 0;
  app.m_filePlayMode = 0;
  app.m_cdPlayMode = 0;
  m_analogCD = app.GetProfileInt("Settings", "PlayUsingAnalog", 0);
  for (UINT id : mainwnd::ButtonIds()) m_buttons[id] = id == 1136 || (id >= 1189 && id <= 1199) ? std::make_unique<CDropButton>()
                                                                                               : std::make_unique<CVlkButton>();
  for (UINT id : mainwnd::LabelIds()) m_labels[id] = std::make_unique<CSkinStatic>();
  for (UINT id : mainwnd::EditIds()) m_edits[id] = std::make_unique<CSkinEdit>();
}

CControlTestDlg::~CControlTestDlg() {
  if (theApp().m_mainDlg == this) theApp().m_mainDlg = nullptr;
}

void CControlTestDlg::DoDataExchange(CDataExchange* dx) {
  CBmpDialog::DoDataExchange(dx);
  for (auto& [id, b] : m_buttons) DDX_Control(dx, static_cast<int>(id), *b);
  for (auto& [id, l] : m_labels) DDX_Control(dx, static_cast<int>(id), *l);
  for (auto& [id, e] : m_edits) DDX_Control(dx, static_cast<int>(id), *e);
  DDX_Control(dx, 1124, m_searchBox);
  DDX_Control(dx, 1025, m_homeLink);
  DDX_Control(dx, 1140, m_infoLink);
  DDX_Control(dx, 3345, m_positionSlider);
}

CVlkButton* CControlTestDlg::Button(UINT id) {
  auto it = m_buttons.find(id);
  return it == m_buttons.end() || !it->second->GetSafeHwnd() ? nullptr : it->second.get();
}

CSkinStatic* CControlTestDlg::Label(UINT id) {
  auto it = m_labels.find(id);
  return it == m_labels.end() || !it->second->GetSafeHwnd() ? nullptr : it->second.get();
}

void CControlTestDlg::ShowControl(UINT id, BOOL show) {
  if (CWnd* w = GetDlgItem(static_cast<int>(id))) w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CControlTestDlg::EnableControl(UINT id, BOOL enable) {
  if (CVlkButton* b = Button(id)) {
    b->EnableButton(enable);
    return;
  }
  if (CWnd* w = GetDlgItem(static_cast<int>(id))) w->EnableWindow(enable);
}

void CControlTestDlg::SetLabelText(UINT id, const std::string& text) {
  if (CSkinStatic* l = Label(id)) l->SetText(text);
}

void CControlTestDlg::DeclaredCall(const char* name) {
  CommentPrintf("CControlTestDlg::%s: not available in this build\n", name);
  m_declaredCalls.emplace_back(name);
}

void CControlTestDlg::PumpMessages() { theApp().PumpMessages(); }

BOOL CControlTestDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (mainwnd::RunCommand(*this, id, code)) return TRUE;
  return CBmpDialog::OnCommand(wParam, lParam);
}

LRESULT CControlTestDlg::OnSysCommandMsg(WPARAM wParam, LPARAM lParam) {
  OnSysCommand(static_cast<UINT>(wParam), lParam);
  return 0;
}
