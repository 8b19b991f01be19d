// The horizontal slider of the main window (volume and track position): a static that paints
// its own sunken groove and raised thumb, takes clicks and drags, and reports every change to
// its parent as WM_HSCROLL, the way a horizontal scroll bar does.
#pragma once

#include "Halvio/Controls/ControlMessages.h"
#include "platform/ui/Controls.h"

class CVelkSlider : public CStatic {
  DECLARE_MESSAGE_MAP()
 public:
  static constexpr int kThumbWidth = 15;

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // The owner sets these directly and repaints the slider.
  int m_pos = 0;
  int m_min = 0;
  int m_max = 100;
  int m_dragStartPos = 0;
  CRect m_thumb;
  CPoint m_dragLast;
  CPoint m_dragStart;
  BOOL m_dragging = FALSE;
  int m_helpId = 0;

  // Normalises the range and position and places the thumb for the client rectangle.
  void ComputeThumb();

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
  LRESULT OnGetHelpId(WPARAM, LPARAM) { return m_helpId; }

  int ThumbLeftFor(int pos, int span) const;
  void Notify(UINT code);
  void Repaint();
  void OnButtonDown(CPoint point);
  void OnDragMove(CPoint point);
};
