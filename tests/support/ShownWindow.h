// Finding the window a test waits for among the top-level windows.
#pragma once

#include <QApplication>
#include <QWidget>

#include "platform/ui/Wnd.h"

namespace testsupport {

// The first visible top-level window of class W; with `openOnly`, a dialog that already has
// its end code (on its way out) does not count. Null when there is none.
template <class W, bool openOnly = false>
W* FindShown() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* found = dynamic_cast<W*>(CWnd::FromWidget(w));
    if (!found || !found->m_hWnd || !found->IsWindowVisible()) continue;
    if constexpr (openOnly) {
      if (found->GetEndCode()) continue;
    }
    return found;
  }
  return nullptr;
}

}  // namespace testsupport
