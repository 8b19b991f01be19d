#include "platform/ui/Controls.h"
#include "platform/ui/ControlsInternal.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>

using namespace control_internal;

// ---- buttons ----------------------------------------------------------------------------------

QWidget* CButton::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("Button", m_style, parent); }

void CButton::SetCheck(int check) {
  // The checked radio button is its group's tab stop, so Tab reaches the group there.
  const UINT type = m_style & BS_TYPEMASK;
  if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
    if (check == BST_CHECKED) m_style |= WS_TABSTOP;
    else m_style &= ~WS_TABSTOP;
  }
  if (m_check == check) return;
  m_check = check;
  Invalidate();
}

UINT CButton::GetState() const {
  UINT s = static_cast<UINT>(m_check);
  if (m_pushed) s |= BST_PUSHED;
  if (m_widget && m_widget->hasFocus()) s |= BST_FOCUS;
  return s;
}

void CButton::SetState(BOOL pushed) {
  if (m_pushed == (pushed != FALSE)) return;
  m_pushed = pushed != FALSE;
  Invalidate();
}

void CButton::SetButtonStyle(UINT style, BOOL redraw) {
  m_style = (m_style & ~BS_TYPEMASK) | (style & BS_TYPEMASK);
  if (redraw) Invalidate();
}

void CButton::Click() {
  const UINT type = m_style & BS_TYPEMASK;
  if (type == BS_AUTOCHECKBOX) SetCheck(m_check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
  else if (type == BS_AUTO3STATE) SetCheck((m_check + 1) % 3);
  else if (type == BS_AUTORADIOBUTTON) {
    // Only the buttons of its own group go off.
    for (CWnd* c : GetGroup()) {
      auto* b = dynamic_cast<CButton*>(c);
      if (b && b != this && (b->m_style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) b->SetCheck(BST_UNCHECKED);
    }
    SetCheck(BST_CHECKED);
  }
  if (m_widget) NotifyParent(m_widget, BN_CLICKED);
}

namespace {

// The widget's style with the mnemonic letters always underlined, as the classic controls
// show them (the toolkit may show them only while Alt is held).
QStyle* UnderliningStyle(QWidget* w) {
  class Underlined : public QProxyStyle {
   public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* out) const override {
      return hint == SH_UnderlineShortcut ? 1 : QProxyStyle::styleHint(hint, option, widget, out);
    }
  };
  static QPointer<QStyle> style;
  static QString name;
  if (!style || name != w->style()->name()) {
    name = w->style()->name();
    QStyle* base = QStyleFactory::create(name);
    if (!base) return w->style();
    delete style.data();
    style = new Underlined(base);
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

void CButton::PaintSelf(CDC* dc) {
  QPainter* p = dc->painter();
  if (!p || !m_widget) return;
  const UINT type = m_style & BS_TYPEMASK;
  // The style underlines the mnemonic letter itself.
  const QString marked = QString::fromStdString(m_text);
  const QString text = QString(marked).replace("&&", "\x01").remove('&').replace('\x01', '&');
  QStyle* st = UnderliningStyle(m_widget);
  if (type == BS_GROUPBOX) {
    // The painter may not start with the control's font (its backing image has the toolkit
    // default): draw and measure with one font, or the caption is cut or its gap too wide.
    p->setFont(m_widget->font());
    const QFontMetrics fm = p->fontMetrics();
    p->setPen(m_widget->palette().color(QPalette::Mid));
    p->drawRect(QRect(0, fm.height() / 2, m_widget->width() - 1, m_widget->height() - fm.height() / 2 - 1));
    p->fillRect(QRect(6, 0, fm.horizontalAdvance(text) + 4, fm.height()), m_widget->palette().color(QPalette::Window));
    p->setPen(m_widget->palette().color(QPalette::WindowText));
    p->drawText(QRect(8, 0, fm.horizontalAdvance(text) + 2, fm.height()), Qt::TextShowMnemonic, marked);
    return;
  }
  QStyleOptionButton opt;
  opt.initFrom(m_widget);
  opt.text = marked;
  opt.state |= m_pushed ? QStyle::State_Sunken : QStyle::State_Raised;
  if (m_check == BST_CHECKED) opt.state |= QStyle::State_On;
  else if (m_check == BST_INDETERMINATE) opt.state |= QStyle::State_NoChange;
  else opt.state |= QStyle::State_Off;
  if (!m_widget->isEnabled()) opt.state &= ~QStyle::State_Enabled;
  QStyle::ControlElement el = QStyle::CE_PushButton;
  if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) el = QStyle::CE_CheckBox;
  else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) el = QStyle::CE_RadioButton;
  else if (type == BS_DEFPUSHBUTTON) opt.features |= QStyleOptionButton::DefaultButton;
  p->setFont(m_widget->font());  // as for the group box: the caption in the control's own font
  constexpr DWORD kMultiLine = 0x2000;  // BS_MULTILINE
  if ((m_style & kMultiLine) && el != QStyle::CE_PushButton) {
    // The caption wraps at the control's width beside its box.
    QStyleOptionButton box = opt;
    box.text.clear();
    st->drawControl(el, &box, p, m_widget);
    const auto part = el == QStyle::CE_CheckBox ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
    const QRect r = st->subElementRect(part, &opt, m_widget);
    const auto group = m_widget->isEnabled() ? QPalette::Active : QPalette::Disabled;
    p->setPen(m_widget->palette().color(group, QPalette::WindowText));
    p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, marked);
    return;
  }
  st->drawControl(el, &opt, p, m_widget);
}

BOOL CButton::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_DRAWITEM && (m_style & BS_TYPEMASK) == BS_OWNERDRAW) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    return TRUE;
  }
  return CWnd::OnChildNotify(msg, wParam, lParam, result);
}

LRESULT CButton::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!m_widget || !m_widget->isEnabled()) return 0;
      SetCapture();
      if (m_widget->focusPolicy() != Qt::NoFocus) SetFocus();
      m_tracking = true;
      SetState(TRUE);
      return 0;
    case WM_MOUSEMOVE:
      if (m_tracking && m_widget) SetState(m_widget->rect().contains(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))));
      return 0;
    case WM_LBUTTONUP:
      if (m_tracking) {
        m_tracking = false;
        if (::GetCapture() == m_hWnd) ::ReleaseCapture();
        if (m_pushed) {
          SetState(FALSE);
          Click();
        }
      }
      return 0;
    case WM_CAPTURECHANGED:
      if (m_tracking) {
        m_tracking = false;
        SetState(FALSE);
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) SetState(TRUE);
      break;
    case WM_KEYUP:
      if (wParam == VK_SPACE && m_pushed) {
        SetState(FALSE);
        Click();
      }
      break;
    case WM_KILLFOCUS:
      if (m_pushed && !m_tracking) SetState(FALSE);
      if (m_widget) m_widget->update();
      return 0;
    case WM_SETFOCUS:
      if (m_widget) m_widget->update();
      return 0;
    case BM_GETCHECK:
      return m_check;
    case BM_SETCHECK:
      SetCheck(static_cast<int>(wParam));
      return 0;
    case BM_GETSTATE:
      return static_cast<LRESULT>(GetState());
    case BM_SETSTATE:
      SetState(static_cast<BOOL>(wParam));
      return 0;
    case BM_CLICK:
      // A press and a release at the button's corner, through the whole dispatch, so that a
      // button acting on the press itself (a skinned button's radio keys) acts as for the mouse.
      // A disabled button takes no click.
      if (!m_widget || !m_widget->isEnabled()) return 0;
      SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
      SendMessage(WM_LBUTTONUP, 0, 0);
      return 0;
    case WM_ERASEBKGND:
      return TRUE;  // drawn over the parent's background
    case WM_PAINT: {
      CPaintDC dc(this);
      if ((m_style & BS_TYPEMASK) == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = m_id;
        dis.itemState = (m_pushed ? ODS_SELECTED : 0) | (m_widget && m_widget->hasFocus() ? ODS_FOCUS : 0) |
                        (m_widget && !m_widget->isEnabled() ? ODS_DISABLED : 0) | (m_check == BST_CHECKED ? ODS_CHECKED : 0);
        dis.hwndItem = m_hWnd;
        dis.hDC = &dc;
        GetClientRect(&dis.rcItem);
        CWnd* parent = GetParent();
        if (parent) parent->SendMessage(WM_DRAWITEM, m_id, reinterpret_cast<LPARAM>(&dis));
        else DrawItem(&dis);
      } else {
        PaintSelf(&dc);
      }
      return 0;
    }
    default:
      break;
  }
  return CWnd::DefWindowProc(msg, wParam, lParam);
}
