// The bitmap push button of every dialog: six bitmaps by state, a caption and a one-letter
// label, auto-repeat and long press while held, press and release reports to the dialog,
// the radio's key codes sent while held, presses of the radio's keys mirrored, a link icon.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Halvio/Controls/ControlMessages.h"
#include "Halvio/Controls/Dib.h"
#include "platform/ui/Controls.h"

class CVlkButton : public CButton {
  DECLARE_MESSAGE_MAP()
 public:
  CVlkButton();
  ~CVlkButton() override;

  void SetBitmaps(UINT normal, UINT pressed, UINT focus, UINT disabled, UINT checked, UINT checkedFocus);
  void SizeToContent();
  void SetIPCPressed(int state);
  void SimulatePress(BOOL down, BOOL sendKeys);
  void EnableButton(BOOL enable);
  BOOL DestroyWindow() override;
  void DrawItem(LPDRAWITEMSTRUCT item) override;

  // The interval of the repeat timer; tests set a long one and deliver the ticks themselves.
  static UINT s_timerIntervalMs;

  UINT m_timerId = 0;
  int m_tick = 0;
  int m_ticksHeld = 0;
  int m_delay = 10000;
  int m_longPress = 10000;
  int m_repeat_delay = 10000;
  std::string m_tooltip;
  BOOL m_usePalette = FALSE;
  BOOL m_remoteMode = FALSE;
  HCURSOR m_handCursor = nullptr;
  BOOL m_cursorTried = FALSE;
  BOOL m_overLink = FALSE;
  int m_helpId = 0;
  char m_label = 0;
  int m_downKey = 0;
  int m_upKey = 0;
  int m_pressedCode = 0;
  int m_releasedCode = 0;
  BOOL m_hasFocus = FALSE;
  int m_remotePressed = 0;
  BOOL m_pressed = FALSE;
  UINT m_bitmaps[6] = {0, 0, 0, 0, 0, 0};
  CDib* m_linkIcon = nullptr;
  BOOL m_sticky = FALSE;
  BOOL m_checked = FALSE;
  BOOL m_enableAuto = FALSE;
  int m_textOffset = 0;
  BOOL m_textLeft = FALSE;
  COLORREF m_textColor = RGB(0, 0, 0);  // of an enabled caption; a face on the dark display takes a light one
  std::string m_url;
  // Set by FitCaption: the lines the caption takes (0 while the button does not fit it).
  int m_fitLines = 0;

 protected:
  void PreSubclassWindow() override;
  void OnStyleChanged() override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnTimer(UINT_PTR id) override;
  void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  void OnKeyUp(UINT key, UINT repeat, UINT flags) override;
  void OnKillFocus(CWnd* newWnd) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  LRESULT OnNcHitTest(CPoint point) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  LRESULT OnRadioKeyNotify(WPARAM wParam, LPARAM lParam);
  LRESULT OnGetTooltipText(WPARAM wParam, LPARAM lParam);
  LRESULT OnGetHelpId(WPARAM wParam, LPARAM lParam);

  void StartTimer();
  void StopTimer();
  // Ends a press by mouse or keyboard (the release key goes to the radio); false when none ran.
  bool EndPress();
  void SendKey(int code);
  void NotifyButton(LPARAM state);
  void SendRepeat(UINT code);
  CRect LinkIconRect() const;
  CDib* Bitmap(UINT id);

 private:
  std::map<UINT, std::unique_ptr<CDib>> m_loaded;
  std::unique_ptr<CFont> m_fitFont;
  friend void FitCaption(CVlkButton& button);
};

// Keeps the caption whole in the button, whatever its length (a legend naming the user's
// albums): on one line in the button's own type when it fits, else in the largest smaller type
// (down to 9 pixels) that holds it on one line or, where the button is tall enough, on two.
// Only a caption too long even for that ends in "..." on one line. Called again after each
// change of the caption or of the button's size.
void FitCaption(CVlkButton& button);

// A caption made of the user's names (a legend, a preset's station or album): drawn as it is,
// "&" too, not as the mark of a key. For a button whose window exists.
void ShowCaptionAsTyped(CWnd& button);

// A user's name put into a menu entry: every "&" doubled, so that the entry shows it as typed
// and only the program's own text marks the entry's key.
std::string MenuTextAsTyped(const std::string& name);

// The same button drawing nothing.
class CHiddenButton : public CVlkButton {
 public:
  void DrawItem(LPDRAWITEMSTRUCT) override {}
};

// The same button passing the grids' drag messages on to its dialog with its own id.
class CDropButton : public CVlkButton {
 public:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};
