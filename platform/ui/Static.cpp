/*
 * Paints a label or picture and passes clicks on it to the parent. Painting runs in a fixed order:
 * font, the parent's say on colours, background, then the bitmap or the text. The style decides
 * both how the text is laid out and whether the mouse sees the control at all.
 */
#include "platform/ui/Controls.h"
#include "platform/ui/ControlsInternal.h"


using namespace control_internal;

// ---- statics ----------------------------------------------------------------------------------

QWidget* CStatic::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("Static", m_style, parent); }

// The old pointer goes back to the caller and nothing is freed here, so the bitmap must live as
// long as it is set.
CBitmap* CStatic::SetBitmap(CBitmap* bitmap) {
  CBitmap* old = m_bitmap;
  m_bitmap = bitmap;
  Invalidate();
  return old;
}

LRESULT CStatic::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCHITTEST:
      // Without SS_NOTIFY the hit test lets the mouse through to the window beneath.
      return (m_style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONUP:
      if (m_style & SS_NOTIFY) NotifyParent(m_widget, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (m_style & SS_NOTIFY) NotifyParent(m_widget, 1 /* STN_DBLCLK */);
      return 0;
    case WM_ERASEBKGND:
      // Says the erasing is done, since WM_PAINT fills the background once the parent has given
      // its brush.
      return TRUE;
    case WM_PAINT: {
      CPaintDC dc(this);
      CRect r;
      GetClientRect(&r);
      if (m_font) dc.SelectObject(m_font);
      CWnd* parent = GetParent();
      auto* brush = parent ? reinterpret_cast<CBrush*>(parent->SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc),
                                                                           reinterpret_cast<LPARAM>(m_hWnd)))
                           : nullptr;
      // A null brush from the handler means: drawn transparently over the parent.
      if (brush && !brush->IsNull()) dc.FillRect(r, brush);
      else if (!brush && m_widget && m_widget->parentWidget())
        dc.FillSolidRect(r, FromQColor(m_widget->parentWidget()->palette().color(QPalette::Window)));
      if ((m_style & 0x1F) == SS_BITMAP) {
        if (m_bitmap && !m_bitmap->IsNull()) dc.DrawImage(CRect(0, 0, m_bitmap->image().width(), m_bitmap->image().height()),
                                                         m_bitmap->image(), CRect(0, 0, m_bitmap->image().width(), m_bitmap->image().height()), SRCCOPY);
        return 0;
      }
      // The low five bits are one number, not flags, so they are compared as a whole.
      UINT fmt = (m_style & 0x1F) == SS_CENTER ? DT_CENTER : (m_style & 0x1F) == SS_RIGHT ? DT_RIGHT : DT_LEFT;
      fmt |= (m_style & SS_CENTERIMAGE) ? (DT_SINGLELINE | DT_VCENTER) : DT_WORDBREAK;
      if (m_style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
      if (!brush) dc.SetBkMode(TRANSPARENT);
      // Set after the parent was asked, so grey wins over a text colour its handler chose.
      if (m_widget && !m_widget->isEnabled()) dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
      dc.DrawText(m_text, &r, fmt);
      return 0;
    }
    default:
      return CWnd::DefWindowProc(msg, wParam, lParam);
  }
}
