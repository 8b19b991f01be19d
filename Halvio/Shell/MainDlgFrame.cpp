// The main window's frame: its caption image follows activation, and its controls take the
// skin's colours.
#include "Halvio/Shell/MainDlgFrame.h"

#include "Halvio/Controls/ControlMessages.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "HalvioIds.h"

namespace {
constexpr UINT kCaption = IDC_CAPTION_BAR;
constexpr UINT kActiveCaption = 336, kInactiveCaption = 337;
}  // namespace

BOOL MainDlgNcActivate(CControlTestDlg& dlg, BOOL active) {
  if (CVlkButton* caption = dlg.Button(kCaption)) {
    caption->SetBitmaps(active ? kActiveCaption : kInactiveCaption, 0, 0, 0, 0, 0);
    if (caption->GetSafeHwnd()) caption->Invalidate(FALSE);
  }
  // A tip left over from before the switch would float over whichever window is in front.
  dlg.PostMessage(WM_CANCEL_TOOLTIP);
  return static_cast<BOOL>(dlg.DefWindowProc(WM_NCACTIVATE, static_cast<WPARAM>(active), 0));
}

HBRUSH MainDlgCtlColor(CControlTestDlg&, CDC* dc, CWnd*, UINT ctlColor) { return SkinControlColours(dc, ctlColor); }

HBRUSH SkinControlColours(CDC* dc, UINT ctlColor) {
  auto& app = theApp();
  if (!dc) return nullptr;
  switch (ctlColor) {
    case CTLCOLOR_MSGBOX:
    case CTLCOLOR_EDIT:
      dc->SetBkColor(RGB(255, 251, 240));
      dc->SetTextColor(RGB(0, 0, 0));
      return &app.m_editBrush;
    case CTLCOLOR_SCROLLBAR:
    case CTLCOLOR_STATIC:
      dc->SetBkColor(RGB(166, 202, 240));
      dc->SetTextColor(RGB(0, 0, 0));
      return &app.m_dialogBrush;
    default:
      return nullptr;  // the window layer's own colours
  }
}
