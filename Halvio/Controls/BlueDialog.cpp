/*
 * Paints a dialog's caption bar over the system's and handles its size, colours and control
 * positions. WindowProc passes frame messages to OnNcPaint, OnNcActivate and OnSetText; the last
 * two update m_active or m_caption and send WM_NCPAINT, which comes back to OnNcPaint and ends in
 * PaintCaption. SetSize and LoadLayout both use LargeFontCorrection, so the height and the
 * controls shift together. The page class at the end moves data between controls and members when
 * a page is shown or left.
 */
#include "Halvio/Controls/BlueDialog.h"

#include <cassert>

#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/LayoutText.h"
#include "Diag.h"

BEGIN_MESSAGE_MAP(CBlueDialog, CDialog)
  ON_WM_CTLCOLOR()
  ON_COMMAND(ID_HELP, &CBlueDialog::OnHelp)
END_MESSAGE_MAP()

CBlueDialog::CBlueDialog(UINT templateId, BOOL largeFontFix, CWnd* parent)
    : CDialog(templateId, parent), m_largeFontFix(largeFontFix) {
  m_paintsOwnFrame = true;
}

CBlueDialog::~CBlueDialog() {
  m_captionBitmaps[0].DeleteObject();
  m_captionBitmaps[1].DeleteObject();
}

void CBlueDialog::OnHelp() {
  // The dialogs route their own Help buttons; the framework's help has nothing more to show.
}

BOOL CBlueDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SendMessageToDescendants(WM_SETFONT, reinterpret_cast<WPARAM>(&ControlsApp()->m_smallFont), FALSE, TRUE);
  return TRUE;
}

int CBlueDialog::LargeFontCorrection() const {
  if (!m_largeFontFix) return 0;
  CClientDC dc(const_cast<CBlueDialog*>(this));
  // Only exactly 120 DPI is corrected; 96 or 144 gives 0.
  return dc.GetDeviceCaps(LOGPIXELSX) == 120 ? 5 : 0;
}

void CBlueDialog::SetSize(int cx, int cy) {
  m_cx = cx;
  m_cy = cy + LargeFontCorrection();
  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  // The frame is whatever the window has beyond its client area: a 206 x 129 window around a 200 x
  // 100 client gives 6 and 29, so a 300 x 200 request becomes 306 x 229.
  const int frameX = window.Width() - client.Width(), frameY = window.Height() - client.Height();
  const BOOL ok = SetWindowPos(&wndTop, 0, 0, m_cx + frameX, m_cy + frameY, SWP_NOMOVE | SWP_NOREDRAW);
  assert(ok && "resize failed");
  (void)ok;
}

void CBlueDialog::LoadLayout(UINT layoutId, const char* fileName) {
  const std::string name = fileName ? fileName : "";
  if (ControlsApp()->m_debugMode && ScreenDpi() == 96) {
    // Debug mode writes the controls' places as the reading below takes them; nothing moves.
    WriteChildLayout(this, name, [&](CWnd*, CRect r) {
      ScreenToClient(&r);
      return r;
    });
    return;
  }
  CommentPrintf("Searching for nID=%d, =%.64s\n", static_cast<int>(layoutId), name.c_str());
  std::vector<std::string> lines;
  if (!LoadLayoutLines(layoutId, name, &lines)) return;  // template places stay
  const int dy = LargeFontCorrection();
  for (const std::string& line : lines) {
    // The first empty line ends the layout, while a line that does not parse is only skipped.
    if (line.empty()) break;
    int id = 0;
    CRect r;
    if (!ParseLayoutLine(line, &id, &r)) continue;
    // Only the top moves, by the same amount SetSize adds to the height: at 120 DPI with the flag
    // set, 40 becomes 45. An id with no control is ignored.
    if (CWnd* child = GetDlgItem(id)) child->MoveWindow(r.left, r.top + dy, r.Width(), r.Height(), TRUE);
  }
}

HBRUSH CBlueDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  // Called for its effect on the dc only; the brush it returns is dropped.
  CDialog::OnCtlColor(dc, wnd, ctlColor);
  CControlsApp* app = ControlsApp();
  dc->SetTextColor(RGB(0, 0, 0));
  if (ctlColor == CTLCOLOR_MSGBOX || ctlColor == CTLCOLOR_EDIT || ctlColor == CTLCOLOR_LISTBOX) {
    // A COLORREF holds blue in its high byte, so this is red 255, green 251, blue 240.
    dc->SetBkColor(0xF0FBFF);
    return &app->m_editBrush;
  }
  dc->SetBkColor(0xF0CAA6);
  return &app->m_dialogBrush;
}

LRESULT CBlueDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
      Invalidate(TRUE);
      return 0;
    case WM_NCPAINT:
      OnNcPaint(wParam);
      return 0;
    case WM_NCACTIVATE:
      return OnNcActivate(static_cast<BOOL>(wParam));
    case WM_SETTEXT: {
      // The base runs first, so the window's text is already stored when OnSetText repaints the
      // caption.
      const LRESULT r = CDialog::WindowProc(msg, wParam, lParam);
      OnSetText(reinterpret_cast<const char*>(lParam));
      return r;
    }
    case WM_ENABLE: {
      const LRESULT r = CDialog::WindowProc(msg, wParam, lParam);
      if (!wParam) OnNcActivate(FALSE);  // a disabled dialog shows an inactive caption
      return r;
    }
    default:
      return CDialog::WindowProc(msg, wParam, lParam);
  }
}

// The frame as the window layer paints it, then our caption bar over its caption.
void CBlueDialog::OnNcPaint(WPARAM region) {
  // Goes straight to the default handling; sending the message through WindowProc would call this
  // method again without end.
  CDialog::DefWindowProc(WM_NCPAINT, region, 0);
  PaintCaption();
}

// Keeps the state and repaints only on a change. The message is not passed on to CDialog, and TRUE
// lets the activation go ahead.
BOOL CBlueDialog::OnNcActivate(BOOL active) {
  if (!IsWindowEnabled()) active = FALSE;
  if (active == m_active) return TRUE;
  m_active = active;
  SendMessage(WM_NCPAINT, 1, 0);
  return TRUE;
}

void CBlueDialog::OnSetText(const char* text) {
  m_caption = text ? text : "";
  SendMessage(WM_NCPAINT, 1, 0);
  Invalidate(TRUE);
}

// In window coordinates, as PaintCaption's window dc needs. With a frame of 3, a caption of 19, a
// border of 1 and a window 300 wide, the bar is (3, 3) to (297, 21).
CRect CBlueDialog::GetCaptionRect() const {
  const bool thick = GetStyle() & WS_THICKFRAME;
  const int fx = GetSystemMetrics(thick ? SM_CXFRAME : SM_CXDLGFRAME);
  const int fy = GetSystemMetrics(thick ? SM_CYFRAME : SM_CYDLGFRAME);
  CRect wr;
  GetWindowRect(&wr);
  return CRect(fx, fy, wr.Width() - fx, fy + GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER));
}

void CBlueDialog::PaintCaption() {
  if (IsIconic() || !m_hWnd) return;
  const CRect r = GetCaptionRect();
  if (r.Width() <= 0 || r.Height() <= 0) return;
  // Both states share one size, so a resize discards both bitmaps. m_captionSize has to be set
  // before DrawCaption, which takes its width and height from it.
  if (r.Size() != m_captionSize) {
    m_captionBitmaps[0].DeleteObject();
    m_captionBitmaps[1].DeleteObject();
    m_captionSize = r.Size();
  }
  CWindowDC wdc(this);
  CBitmap& image = m_captionBitmaps[m_active ? 1 : 0];
  if (image.IsNull()) image.CreateCompatibleBitmap(&wdc, r.Width(), r.Height());
  CDC mem;
  mem.CreateCompatibleDC(&wdc);
  mem.SelectObject(&image);
  DrawCaption(&mem, m_active);
  mem.End();
  wdc.BitBlt(r.left, r.top, r.Width(), r.Height(), &mem, 0, 0, SRCCOPY);
}

void CBlueDialog::DrawCaption(CDC* dc, BOOL active) {
  if (!dc) return;
  const int width = m_captionSize.cx > 0 ? m_captionSize.cx : GetCaptionRect().Width();
  const int height = m_captionSize.cy > 0 ? m_captionSize.cy : GetCaptionRect().Height();
  dc->FillSolidRect(CRect(0, 0, width, height), GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  // The buttons come first because their result sets the right limit of the text.
  const int buttons = DrawCaptionButtons(dc, width, height);
  // An empty caption is filled from the window's text, which covers a dialog that has had no
  // WM_SETTEXT yet.
  if (m_caption.empty()) m_caption = GetWindowText();
  const int saved = dc->SaveDC();
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(0xFFFFFF);
  dc->SelectObject(&ControlsApp()->m_captionFont);
  CRect text(2, 0, width - buttons, height);
  dc->DrawText(m_caption, &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  dc->RestoreDC(saved);
}

namespace {

// One caption button: a raised face with its glyph.
void DrawCaptionButton(CDC* dc, const CRect& r, UINT kind) {
  dc->FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
  dc->Draw3dRect(r, RGB(255, 255, 255), RGB(64, 64, 64));
  CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
  const int saved = dc->SaveDC();
  dc->SelectObject(&pen);
  CRect g = r;
  g.DeflateRect(4, 4);
  switch (kind) {
    case DFCS_CAPTIONCLOSE:
      dc->MoveTo(g.left, g.top);
      // LineTo leaves out its end point, so both strokes aim one pixel beyond the glyph to cover
      // its corners.
      dc->LineTo(g.right, g.bottom);
      dc->MoveTo(g.right - 1, g.top);
      dc->LineTo(g.left - 1, g.bottom);
      break;
    case DFCS_CAPTIONMIN:
      dc->FillSolidRect(CRect(g.left, g.bottom - 2, g.right, g.bottom), RGB(0, 0, 0));
      break;
    case DFCS_CAPTIONMAX:
    case DFCS_CAPTIONRESTORE:
      dc->Draw3dRect(g, RGB(0, 0, 0), RGB(0, 0, 0));
      dc->FillSolidRect(CRect(g.left, g.top, g.right, g.top + 2), RGB(0, 0, 0));
      break;
    default: {
      CRect t = r;
      dc->SetBkMode(TRANSPARENT);
      dc->SetTextColor(RGB(0, 0, 0));
      dc->DrawText("?", &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      break;
    }
  }
  // Puts the old pen back while the local one still exists.
  dc->RestoreDC(saved);
}

}  // namespace

// Places the buttons from the right and returns the space they take. For width 300 and cx 18,
// close spans 282 to 298, maximise 264 to 280 and minimise 248 to 264, and the result is 300 - 248
// - 2 = 50.
int CBlueDialog::DrawCaptionButtons(CDC* dc, int width, int height) {
  // WS_CAPTION is made of two style bits, so the whole mask is compared; a window with just a
  // border has one of them.
  if ((GetStyle() & WS_CAPTION) != WS_CAPTION) return 0;
  const int cx = GetSystemMetrics(SM_CXSIZE);
  const int cy = GetSystemMetrics(SM_CYSIZE);
  CRect b(width - cx, 0, width, cy);
  b.top += 2;
  b.bottom = std::min(b.bottom, height) - 2;
  b.right -= 2;
  DrawCaptionButton(dc, b, DFCS_CAPTIONCLOSE);
  int left = b.left;
  // Maximise and help share one place, and maximise wins when both styles are set.
  if ((GetStyle() & WS_MAXIMIZEBOX) || (GetExStyle() & WS_EX_CONTEXTHELP)) {
    b.OffsetRect(-cx, 0);
    UINT kind = DFCS_CAPTIONHELP;
    if (GetStyle() & WS_MAXIMIZEBOX) kind = (GetWidget() && GetWidget()->isMaximized()) ? DFCS_CAPTIONRESTORE : DFCS_CAPTIONMAX;
    DrawCaptionButton(dc, b, kind);
    left = b.left;
  }
  if (GetStyle() & WS_MINIMIZEBOX) {
    b.OffsetRect(-(cx - 2), 0);
    DrawCaptionButton(dc, b, DFCS_CAPTIONMIN);
    left = b.left;
  }
  return width - left - 2;
}

// ---- page base --------------------------------------------------------------------------------

BOOL CBmpPage::OnSetActive() {
  // FALSE copies the members into the controls, so a page shows current values each time it is
  // activated.
  UpdateData(FALSE);
  return TRUE;
}

// TRUE reads the controls back into the members; a failed validation returns FALSE to the caller.
BOOL CBmpPage::OnKillActive() { return UpdateData(TRUE); }
