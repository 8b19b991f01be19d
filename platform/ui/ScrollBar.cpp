/*
 * Carries the classic scroll-bar calls over to a QScrollBar, which itself holds the position,
 * range and page step, so no copy here can fall out of step. A control without such a widget reads
 * as 0 and ignores changes.
 */
#include "platform/ui/Controls.h"
#include "platform/ui/ControlsInternal.h"

#include <QScrollBar>

using namespace control_internal;

// ---- scroll bars ------------------------------------------------------------------------------------

namespace {
QScrollBar* Scroll(const QWidget* w) { return qobject_cast<QScrollBar*>(const_cast<QWidget*>(w)); }
}  // namespace

QWidget* CScrollBar::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("ScrollBar", m_style, parent); }

int CScrollBar::GetScrollPos() const { return Scroll(m_widget) ? Scroll(m_widget)->value() : 0; }

// Qt holds the value within the range, so the range has to be set first: with a range of 0 to 10,
// asking for 15 leaves 10.
int CScrollBar::SetScrollPos(int pos, BOOL) {
  auto* s = Scroll(m_widget);
  if (!s) return 0;
  const int old = s->value();
  s->setValue(pos);
  return old;
}

void CScrollBar::GetScrollRange(int* min, int* max) const {
  auto* s = Scroll(m_widget);
  if (min) *min = s ? s->minimum() : 0;
  if (max) *max = s ? s->maximum() : 0;
}

void CScrollBar::SetScrollRange(int min, int max, BOOL) {
  if (auto* s = Scroll(m_widget)) s->setRange(min, max);
}

void CScrollBar::SetPageSize(int page) {
  if (auto* s = Scroll(m_widget)) s->setPageStep(page);
}
