/*
 * Ties Qt's cursor stack and a widget's update switch to object lifetimes, so cursor objects must
 * end in the reverse order of their creation.
 */
#include "platform/ui/Busy.h"

#include <QApplication>

#include "platform/ui/Wnd.h"

CWaitCursor::CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

CWaitCursor::~CWaitCursor() { QApplication::restoreOverrideCursor(); }

CWaitCursorPause::CWaitCursorPause() {
  if (!QApplication::overrideCursor()) return;
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  m_paused = true;
}

CWaitCursorPause::~CWaitCursorPause() {
  if (m_paused) QApplication::restoreOverrideCursor();
}

CRedrawHold::CRedrawHold(CWnd* wnd, bool hold) {
  QWidget* w = wnd ? wnd->GetWidget() : nullptr;
  // With updates already off, m_widget stays null and the outer hold does the repaint.
  if (!hold || !w || !w->updatesEnabled()) return;
  m_widget = w;
  w->setUpdatesEnabled(false);
}

CRedrawHold::~CRedrawHold() {
  if (!m_widget) return;
  m_widget->setUpdatesEnabled(true);
  m_widget->update();
}
