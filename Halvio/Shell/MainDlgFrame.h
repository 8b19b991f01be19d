// The main window's caption activation and control colours.
#pragma once

#include "platform/ui/Wnd.h"

class CControlTestDlg;

// WM_NCACTIVATE: the caption image of the state, a pending tip cancelled, then the default.
BOOL MainDlgNcActivate(CControlTestDlg& dlg, BOOL active);
// WM_CTLCOLOR: the skin's brush and colours for a kind of control; null leaves it as it is.
HBRUSH MainDlgCtlColor(CControlTestDlg& dlg, CDC* dc, CWnd* control, UINT ctlColor);
// The skin's colours for a kind of control, shared by the main window and the playlist editor.
HBRUSH SkinControlColours(CDC* dc, UINT ctlColor);
