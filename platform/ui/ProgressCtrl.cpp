/*
 * Implements the progress control on top of a QProgressBar, which holds range and position, while
 * the step is kept in the control itself; without such a widget the range and position calls do
 * nothing or give 0.
 */
#include "platform/ui/Controls.h"
#include "platform/ui/ControlsInternal.h"

#include <QProgressBar>
#include <algorithm>
#include <utility>

using namespace control_internal;

// ---- progress bars ------------------------------------------------------------------------------

namespace {
QProgressBar* Progress(const QWidget* w) { return qobject_cast<QProgressBar*>(const_cast<QWidget*>(w)); }
}  // namespace

QWidget* CProgressCtrl::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("msctls_progress32", m_style, parent); }

void CProgressCtrl::SetRange32(int lower, int upper) {
  if (auto* p = Progress(m_widget)) p->setRange(lower, upper);
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  auto* p = Progress(m_widget);
  lower = p ? p->minimum() : 0;
  upper = p ? p->maximum() : 0;
}

int CProgressCtrl::SetPos(int pos) {
  auto* p = Progress(m_widget);
  if (!p) return 0;
  const int old = p->value();
  // QProgressBar ignores a value outside its range, so an unclamped position would leave the bar
  // where it was.
  p->setValue(std::clamp(pos, p->minimum(), p->maximum()));
  return old;
}

int CProgressCtrl::GetPos() const { return Progress(m_widget) ? Progress(m_widget)->value() : 0; }

int CProgressCtrl::SetStep(int step) { return std::exchange(m_step, step); }

int CProgressCtrl::StepIt() {
  auto* p = Progress(m_widget);
  if (!p) return 0;
  const int old = p->value();
  int next = old + m_step;
  // Range 0 to 100, position 95, step 10: 105 passes the end by 5 and becomes 5. Landing exactly
  // on 100 stays there.
  if (next > p->maximum()) next = p->minimum() + (next - p->maximum());  // wraps as the classic bar does
  p->setValue(next);
  return old;
}
