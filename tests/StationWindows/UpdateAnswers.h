// For the rigs that run "Update Halvio™" as a user would: the answers to its windows.
#pragma once

#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "Halvio/StationWindows/UpdateWindow.h"
#include "tests/support/ShownWindow.h"

namespace update_rig {

template <class W>
W* Shown() {
  return testsupport::FindShown<W, true>();
}

// While the guard lives: yes to the offer, Continue (or Close) once the update window has
// ended its work, and OK to every message box. The texts of the boxes and the update window's
// last status go to standard output, one a line.
inline void AnswerUpdateWindows(QObject& guard) {
  QTimer::singleShot(20, &guard, [&guard] {
    if (auto* q = Shown<CNewAppDialog>()) q->SendMessage(WM_COMMAND, IDOK);
    if (auto* box = Shown<CMessageBoxDlg>()) {
      std::printf("%s\n", box->m_text.c_str());
      box->SendMessage(WM_COMMAND, IDOK);
    }
    if (auto* d = Shown<CWebUpdateDlg>(); d && d->State() >= static_cast<int>(UPDATE_READY)) {
      std::printf("update window: %s\n", d->GetDlgItemText(1415).c_str());
      d->SendMessage(WM_COMMAND, 1413);
    }
    std::fflush(stdout);
    AnswerUpdateWindows(guard);
  });
}

}  // namespace update_rig
