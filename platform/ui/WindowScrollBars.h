// The window's own scroll bars, for the window layer: where they sit and what they take from
// the client area.
#pragma once

#include <QMargins>

#include "platform/ui/Wnd.h"

// Makes the bars the window's style asks for and places them.
void SyncWindowScrollBars(CWnd* wnd);
// Places the bars after the window changed size or style.
void LayoutWindowScrollBars(CWnd* wnd);
// What the shown bars take from the widget: the client area is the rest.
QMargins WindowScrollBarMargins(const CWnd* wnd);
void ForgetWindowScrollBars(HWND hwnd);
// The scroll code of a Qt slider action (a QAbstractSlider::SliderAction), as the window's
// bars and the scroll-bar control send it; SB_ENDSCROLL for an action that has none.
UINT ScrollCodeOfSliderAction(int action);
