// The monitor's bitmap button: one of six bitmaps by state, a caption over it, radio key
// codes sent on press and release, and a repeated click while held.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/Controls.h"

namespace monitor {

// Where the buttons' radio keys go and whether the radio is connected; the monitor sets them,
// other programs' buttons carry no keys.
struct ButtonRadio {
  std::function<void(int code)> sendKey;
  std::function<bool()> connected;
};
void SetButtonRadio(ButtonRadio radio);

constexpr UINT kButtonRepeatTimer = 0x1234;

class CVlkButton : public CButton {
  DECLARE_MESSAGE_MAP()
 public:
  CVlkButton() = default;
  ~CVlkButton() override;

  int SetBitmapIds(int normal, int pressed, int focused, int disabled, int checked, int checkedFocused);
  void SizeToBitmap();
  BOOL DestroyWindow() override;
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  // The bitmap that DrawItem shows for an item state (for the checks of the choice).
  int ChooseBitmap(UINT itemState) const;

  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnTimer(UINT_PTR id) override;
  BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
  LRESULT OnNcHitTest(CPoint) override { return HTCLIENT; }

  int m_pressed = 0;
  UINT_PTR m_repeatTimer = 0;
  int m_ticks = 0;
  int m_repeatDelay = 10000;
  int m_repeatInterval = 10000;
  std::string m_tooltip;
  int m_usePalette = 0;
  int m_helpId = 0;
  char m_mark = 0;
  int m_keyDown = 0;
  int m_keyUp = 0;
  int m_bitmapIds[6] = {};
  int m_checkStyle = 0;
  int m_checked = 0;
  int m_textOffsetY = 0;
  int m_leftAlign = 0;

 protected:
  LRESULT OnTooltipText(WPARAM, LPARAM) {
    return m_tooltip.empty() ? 0 : reinterpret_cast<LRESULT>(m_tooltip.c_str());
  }
  LRESULT OnHelpId(WPARAM, LPARAM) { return m_helpId; }
  LRESULT OnZero(WPARAM, LPARAM) { return 0; }
  void StopRepeat();
  void SendKey(int code);
};

}  // namespace monitor
