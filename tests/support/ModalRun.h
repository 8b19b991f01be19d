// Runs a dialog modally from a test: the test's action runs once the dialog shows, and a
// dialog that never ends fails the test instead of hanging the run.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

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

// Runs `dlg` modally where the test's own set-up (or the dialog itself) is to end it: after
// `hangMs` without an end the dialog is ended with -1 and the test fails.
template <class Dlg>
int DoModalBounded(Dlg& dlg, int hangMs = 60000) {
  QObject guard;
  QTimer::singleShot(hangMs, &guard, [&] {
    if (dlg.m_hWnd && !dlg.GetEndCode()) {
      ADD_FAILURE() << "the dialog did not end within " << hangMs << " ms";
      dlg.EndDialog(-1);
    }
  });
  return dlg.DoModal();
}

// Answers a top-level window that a call about to run shows and waits on by itself (a
// message box without a dialog object of the test's): `act` runs once the window titled
// `title` shows. After `hangMs` every window of that title still open fails the test and is
// closed, so that the call returns; one that never showed fails it when the answer goes.
class WindowAnswer {
 public:
  WindowAnswer(const QString& title, std::function<void(QWidget*)> act, int hangMs = 20000)
      : title_(title), act_(std::move(act)) {
    tick_.setInterval(5);
    QObject::connect(&tick_, &QTimer::timeout, &tick_, [this] { Tick(); });
    tick_.start();
    QTimer::singleShot(hangMs, &tick_, [this, hangMs] {
      expired_ = true;
      if (!acted_) ADD_FAILURE() << "no window titled \"" << title_.toStdString() << "\" showed within " << hangMs << " ms";
      for (QWidget* w : Shown()) {
        if (acted_) ADD_FAILURE() << "the window \"" << title_.toStdString() << "\" did not end when answered";
        w->close();
      }
    });
  }
  ~WindowAnswer() {
    if (!acted_ && !expired_) ADD_FAILURE() << "no window titled \"" << title_.toStdString() << "\" showed";
  }
  WindowAnswer(const WindowAnswer&) = delete;
  WindowAnswer& operator=(const WindowAnswer&) = delete;

 private:
  std::vector<QWidget*> Shown() const {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == title_) out.push_back(w);
    return out;
  }
  void Tick() {
    const std::vector<QWidget*> shown = Shown();
    if (expired_) {
      for (QWidget* w : shown) w->close();  // one that showed late
      return;
    }
    if (acted_ || shown.empty()) return;
    acted_ = true;
    act_(shown.front());
  }

  QString title_;
  std::function<void(QWidget*)> act_;
  QTimer tick_;
  bool acted_ = false;
  bool expired_ = false;
};

}  // namespace testsupport
