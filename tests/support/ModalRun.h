// Runs a dialog modally from a test: the test's action runs once the dialog shows, and a
// dialog that never ends fails the test instead of hanging the run.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>
#include <functional>

namespace testsupport {

// Calls `act` once `dlg` shows; returns the dialog's end code. After `hangMs` without an end
// the dialog is ended with -1 and the test fails.
template <class Dlg>
int RunModal(Dlg& dlg, const std::function<void(Dlg&)>& act, int hangMs) {
  QObject guard;  // a dialog that never shows must not leave the action pending
  bool acted = false;
  std::function<void()> tick;
  tick = [&] {
    if (dlg.m_hWnd && dlg.IsWindowVisible() && !dlg.GetEndCode()) {
      acted = true;
      act(dlg);
    } else if (!acted) {
      QTimer::singleShot(5, &guard, tick);
    }
  };
  QTimer::singleShot(0, &guard, tick);
  QTimer::singleShot(hangMs, &guard, [&] {
    if (dlg.m_hWnd && !dlg.GetEndCode()) {
      ADD_FAILURE() << "the dialog did not end";
      dlg.EndDialog(-1);
    }
  });
  return dlg.DoModal();
}

}  // namespace testsupport
