/*
 * Remembers a text for each window and shows it as the widget's own Qt tooltip. Switching off
 * blanks the widgets but keeps the texts, so that switching on brings them back.
 */
#include "platform/ui/Controls.h"
#include "platform/ui/ControlsInternal.h"


using namespace control_internal;

// ---- tooltips -----------------------------------------------------------------------------------

BOOL CToolTipCtrl::Create(CWnd* parent) {
  m_parent = parent;
  return parent != nullptr;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const std::string& text) {
  if (!wnd || !wnd->GetWidget()) return FALSE;
  // Adding a window again replaces its text, which is how UpdateTipText works.
  m_tools[wnd] = text;
  wnd->GetWidget()->setToolTip(m_active ? QString::fromStdString(text) : QString());
  return TRUE;
}

void CToolTipCtrl::UpdateTipText(const std::string& text, CWnd* wnd) { AddTool(wnd, text); }

// The map holds plain pointers that Activate follows, so a window has to be taken out before it is
// destroyed.
void CToolTipCtrl::DelTool(CWnd* wnd) {
  if (m_tools.erase(wnd) && wnd->GetWidget()) wnd->GetWidget()->setToolTip(QString());
}

void CToolTipCtrl::Activate(BOOL active) {
  m_active = active != FALSE;
  for (auto& [wnd, text] : m_tools)
    if (wnd->GetWidget()) wnd->GetWidget()->setToolTip(m_active ? QString::fromStdString(text) : QString());
}

std::string CToolTipCtrl::GetText(CWnd* wnd) const {
  auto it = m_tools.find(wnd);
  return it == m_tools.end() ? std::string() : it->second;
}
