/*
 * Finds the controls whose text needs more room than they have. It walks the shown children of a
 * window depth first, asks each what kind it is, measures its text in its own font as a button or
 * label would lay it out, and records those that are too small. Nothing in the window is changed.
 */
#include "platform/ui/TextFit.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QWidget>

#include "platform/ui/Gdi.h"

namespace {

constexpr DWORD kStaticType = 0x001F, kLeftNoWordWrap = 0x000C, kMultiLineButton = 0x2000;

// The text as drawn: a single '&' marks the next letter and takes no room.
QString Drawn(const std::string& text) {
  QString out;
  const QString in = QString::fromStdString(text);
  for (int i = 0; i < in.size(); ++i) {
    if (in[i] == '&') {
      // A doubled '&' gives one: "A && B" is measured as "A & B" and "&Open" as "Open". A lone '&'
      // at the end gives nothing.
      if (i + 1 < in.size() && in[i + 1] == '&') out += '&';
      ++i;
      if (i < in.size() && in[i] != '&') out += in[i];
      continue;
    }
    out += in[i];
  }
  return out;
}

QFont FontOf(CWnd* w) {
  if (CFont* f = w->GetFont(); f && !f->IsNull()) return f->font();
  return w->GetWidget()->font();
}

void Check(CWnd* w, std::vector<CutText>& out) {
  QWidget* widget = w->GetWidget();
  if (!widget || !widget->isVisible()) return;
  const std::string text = w->GetWindowText();
  // The control's own answer decides between button and label; one that claims to be neither is
  // not measured.
  const UINT code = static_cast<UINT>(w->SendMessage(WM_GETDLGCODE));
  const bool button = (code & DLGC_BUTTON) != 0, label = (code & DLGC_STATIC) != 0;
  if (text.empty() || (!button && !label)) return;
  const QFontMetrics m(FontOf(w));
  const DWORD style = w->GetStyle();
  if (label && ((style & kStaticType) == SS_BITMAP || (style & kStaticType) == SS_OWNERDRAW)) return;
  const QString drawn = label && (style & SS_NOPREFIX) ? QString::fromStdString(text) : Drawn(text);
  const QSize have = widget->size();
  QSize need;
  if (button) {
    const DWORD type = style & BS_TYPEMASK;
    const bool indicator = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                           type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE;
    // A multi-line button wraps its caption (a check box's beside its box).
    const bool wrap = (style & kMultiLineButton) != 0;
    // A check box's box and gap; a push button's edges (a skinned one draws none).
    const int edges = type == BS_OWNERDRAW ? 2 : 6;
    // A check box 100 wide leaves 82 for its caption. The same 18 are added back to the need
    // below, so that both sides are compared as whole controls.
    const int room = have.width() - (indicator ? 18 : edges);
    // The 10000 is room without a practical limit: a caption that does not wrap shows its natural
    // width, which can then exceed the real one. The floor of 1 keeps the rectangle valid when the
    // control is narrower than its indicator.
    const QRect r = m.boundingRect(QRect(0, 0, wrap ? std::max(1, room) : 10000, 10000),
                                   Qt::AlignLeft | Qt::AlignTop | (wrap ? Qt::TextWordWrap : 0), drawn);
    need = QSize(r.width() + (indicator ? 18 : edges), r.height() + (indicator ? 0 : 2));
    // A skinned button's wrapped lines stand the font's height apart, with no edges above and
    // below (the skin draws none).
    if (wrap && type == BS_OWNERDRAW && m.lineSpacing() > 0)
      need.setHeight((r.height() + m.lineSpacing() / 2) / m.lineSpacing() * m.height());
  } else {
    const bool oneLine = (style & kStaticType) == kLeftNoWordWrap || (style & SS_CENTERIMAGE);
    const int flags = Qt::AlignLeft | Qt::AlignTop | (oneLine ? 0 : Qt::TextWordWrap);
    // A wrapped label is laid out in its real width, so a text that is too long shows up as too
    // much height.
    const QRect r = m.boundingRect(QRect(0, 0, oneLine ? 10000 : have.width(), 10000), flags, drawn);
    need = QSize(r.width(), r.height());
    // A wrapped word longer than the line overflows it.
    if (!oneLine)
      for (const QString& word : drawn.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        need.setWidth(std::max(need.width(), m.horizontalAdvance(word)));
  }
  // One side too small is enough; a need equal to the size still fits.
  if (need.width() > have.width() || need.height() > have.height())
    out.push_back({static_cast<UINT>(w->GetDlgCtrlID()), text, CSize(need.width(), need.height()),
                   CSize(have.width(), have.height())});
}

void Walk(CWnd* parent, std::vector<CutText>& out) {
  for (CWnd* c : parent->GetChildren()) {
    // A hidden child is skipped with everything below it.
    if (!c->GetWidget() || !c->GetWidget()->isVisible()) continue;
    Check(c, out);
    Walk(c, out);
  }
}

}  // namespace

std::vector<CutText> FindCutTexts(CWnd* window) {
  std::vector<CutText> out;
  // The window's own text is not measured, and a null window gives an empty list.
  if (window) Walk(window, out);
  return out;
}

std::string DescribeCutTexts(const std::vector<CutText>& cut) {
  std::string s;
  for (const CutText& c : cut)
    s += std::to_string(c.id) + " '" + c.text + "' needs " + std::to_string(c.need.cx) + "x" + std::to_string(c.need.cy) +
         ", has " + std::to_string(c.have.cx) + "x" + std::to_string(c.have.cy) + "\n";
  return s;
}
