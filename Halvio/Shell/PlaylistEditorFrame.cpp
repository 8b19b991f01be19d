// The playlist editor's own frame: hit test, edge drags with the minimum size, the layout of
// its controls, the background in stretched slices, the size grip and the window region.
#include "Diag.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/Player/PlaylistTreeRules.h"

using namespace playlists;

namespace {
Box BoxOf(const CRect& r) { return {r.left, r.top, r.right, r.bottom}; }
}  // namespace

UINT CPlaylistEditor::OnNcHitTest(int x, int y) {
  CRect w;
  GetWindowRect(&w);
  const int hit = FrameHitTest(x, y, BoxOf(w));
  // A non-negative key state means the left button is up. The hit code is frozen while the button
  // is down, so a drag keeps the edge it began on even when the pointer leaves it.
  if (GetAsyncKeyState(VK_LBUTTON) >= 0) {
    m_hitCode = hit;
    m_sizing = false;
  }
  if (hit != kHitClient) return static_cast<UINT>(hit);
  return CBmpDialog::OnNcHitTest(x, y);
}

void CPlaylistEditor::OnMouseDrag(UINT flags, int x, int y) {
  // The hit codes from kHitLeft to kHitBottomRight are the edges and corners. Any other code
  // leaves the drag to the base class.
  const bool edge = m_hitCode >= kHitLeft && m_hitCode <= kHitBottomRight;
  if (!edge) {
    m_sizing = false;
    CBmpDialog::OnMouseDrag(flags, x, y);
    return;
  }
  if (flags != MK_LBUTTON || m_dragAnchor.x < 0 || m_dragAnchor.y < 0) return;
  // The first move of a drag records the starting rectangle, the press point and the minimum
  // height. Later moves are worked out from these, so small errors do not add up.
  if (!m_sizing) {
    GetWindowRect(&m_sizingWindow);
    m_sizingAsked = m_sizingWindow;
    m_sizingPress = CPoint(m_dragAnchor.x, m_dragAnchor.y);
    m_sizingMinHeight = EditorMinHeight(GetClientOffset(nullptr, FALSE));
    m_sizing = true;
  }
  // The pointer's place on the screen as its event gave it.
  POINT p;
  GetCursorPos(&p);
  const EdgeDrag d = DragEdges(BoxOf(m_sizingWindow), m_hitCode, m_sizingPress.x, m_sizingPress.y, p.x, p.y,
                               kEditorMinWidth, m_sizingMinHeight);
  // Nothing is done when the wanted rectangle is unchanged, for instance while the pointer moves
  // on after the window has reached its minimum size.
  if (d.window == BoxOf(m_sizingAsked)) return;
  m_sizingAsked = CRect(d.window.left, d.window.top, d.window.right, d.window.bottom);
  // The bottom and right edges and the grip leave the top-left corner where it is.
  const bool moves = m_hitCode == kHitLeft || m_hitCode == kHitTop || m_hitCode == kHitTopLeft ||
                     m_hitCode == kHitTopRight || m_hitCode == kHitBottomLeft;
  SetWindowPos(nullptr, d.window.left, d.window.top, d.window.Width(), d.window.Height(),
               SWP_NOZORDER | SWP_NOACTIVATE | (moves ? 0 : SWP_NOMOVE));
  // The whole window is repainted, since the stretched background slices depend on its width.
  Invalidate();
}

void CPlaylistEditor::OnSizeDialog(UINT type, int cx, int cy) {
  CBmpDialog::OnSizeDialog(type, cx, cy);
  // A minimized window has no useful size to lay out, and size messages that arrive before
  // initialisation must not move controls.
  if (type == SIZE_MINIMIZED || !m_initialised) return;
  LayoutControls(cx, cy);
}

void CPlaylistEditor::LayoutControls(int cx, int cy) {
  if (cx <= 0 || cy <= 0) return;
  // EditorLayout works from the present boxes, in client coordinates and keyed by control id. All
  // are collected before the first control is moved.
  std::map<int, Box> current;
  for (CWnd* w = GetWindow(GW_CHILD); w; w = w->GetWindow(GW_HWNDNEXT)) {
    CRect r;
    w->GetWindowRect(&r);
    ScreenToClient(&r);
    current[w->GetDlgCtrlID()] = BoxOf(r);
  }
  const int o = GetClientOffset(nullptr, FALSE);
  for (const auto& [id, b] : EditorLayout(cx, cy, o, current))
    if (CWnd* w = GetDlgItem(id))
      w->SetWindowPos(nullptr, b.left, b.top, b.Width(), b.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  if (Tree().GetSafeHwnd()) {
    CRect tr;
    Tree().GetClientRect(&tr);
    // Windows sends no WM_SIZE when a size stays the same, so the tree is sent one explicitly and
    // can lay itself out in either case.
    Tree().SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(tr.Width(), tr.Height()));
  }
  if (m_finder.GetSafeHwnd()) m_finder.RecalcLayout(FALSE);
  // The legend's room follows the window's width.
  FitCaption(m_btnTitle);
  UpdateWindow();
  // Where the controls stand now, as the window has them: the trace of a layout gone wrong.
  std::string placed;
  for (CWnd* w = GetWindow(GW_CHILD); w; w = w->GetWindow(GW_HWNDNEXT)) {
    // The style bit is tested rather than IsWindowVisible, which would report every control as
    // hidden while the editor itself is hidden.
    if (!(w->GetStyle() & WS_VISIBLE)) continue;
    CRect r;
    w->GetWindowRect(&r);
    ScreenToClient(&r);
    placed += " " + std::to_string(w->GetDlgCtrlID()) + "=" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
              std::to_string(r.right) + "," + std::to_string(r.bottom);
  }
  CommentPrintf("CPlaylistEditor::LayoutControls: %dx%d o=%d%s\n", cx, cy, o, placed.c_str());
}

void CPlaylistEditor::DrawBackground(CDC* dc, CDib* dib, CRect* dst, CRect* src) {
  if (!dib || !dst || !src) return;
  CRect r;
  GetClientOffset(&r, FALSE);
  // The background is cut into slices across the width; each keeps the full height of the source
  // and target rectangles. Empty slices, as a narrow window may give, are skipped.
  for (const Slice& s : BackgroundSlices(src->left, src->right, dst->left, r.Width(), r.right)) {
    if (s.dstRight <= s.dstLeft || s.srcRight <= s.srcLeft) continue;
    CRect d(s.dstLeft, dst->top, s.dstRight, dst->bottom);
    CRect from(s.srcLeft, src->top, s.srcRight, src->bottom);
    dib->Draw(dc, &d, &from, SRCCOPY);
  }
}

void CPlaylistEditor::PaintSizeGrip(CDC* dc) {
  static CDib grip;
  if (grip.IsNull()) grip.LoadResource(316);
  if (grip.IsNull() || !dc) return;
  CRect r;
  GetClientOffset(&r, FALSE);
  const CSize s = grip.GetSize();
  // The grip sits two pixels in from the right and bottom. With a right edge of 580 and a grip 12
  // wide, it covers 566 to 578.
  CRect dst(r.right - 2 - s.cx, r.bottom - 2 - s.cy, r.right - 2, r.bottom - 2);
  CRect src(0, 0, s.cx, s.cy);
  grip.Draw(dc, &dst, &src);
}

void CPlaylistEditor::UpdateWindowRegion() {
  CRect w;
  GetWindowRect(&w);
  const int o = GetClientOffset(nullptr, FALSE);
  CRgn region;
  // A window region is measured from the window's own corner, not from the screen, so width and
  // height are used here instead of the rectangle's right and bottom.
  region.CreateRectRgn(0, -o, w.Width(), w.Height());
  SetWindowRgn(&region, TRUE);
}
