// The skinned windows' own tooltips and context help: the small popup that shows a tip, and
// the help context of the control under a point.
#pragma once

#include <string>

#include "platform/ui/Controls.h"

// Help contexts of controls are their id plus this base.
constexpr int HELP_CONTEXT_BASE = 0x50000;
// The timer of the tip popup (and its ticks before it closes by itself).
constexpr UINT_PTR TIP_TIMER = 0x1234;
constexpr int TIP_LIFE_TICKS = 50;
// The help file of the skinned windows' context help.
constexpr const char* SKIN_HELP_FILE = "Halvio.hlp";

class CTipWnd : public CStatic {
  DECLARE_MESSAGE_MAP()
 public:
  ~CTipWnd() override;
  // Creates and shows the popup at the rectangle's top-left, sized to the text, without
  // activating it; the anchor is the dialog's cursor point at which it opened.
  BOOL Create(CFont* font, CBrush* brush, const std::string& text, CWnd* parent, const RECT& position, POINT anchor);

  POINT m_anchor{};
  int m_x = 0;
  int m_y = 0;
  UINT_PTR m_timerId = 0;
  int m_ticks = 0;
  COLORREF m_textColor = 0;
  std::string m_text;
  CFont* m_font = nullptr;
  CBrush* m_brush = nullptr;

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
};

// The help context of the control at the point (screen coordinates) within `wnd`'s chain of
// parents: control id + HELP_CONTEXT_BASE, or 0 for none (the dialog itself, plain labels).
int MapClientArea(CWnd* wnd, POINT screenPoint);
