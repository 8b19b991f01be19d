#include "platform/ui/Controls.h"

#include "platform/ui/TreeRefill.h"

#include <QComboBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QApplication>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <unordered_set>

namespace {

// The control's parent is told with WM_COMMAND (id, code) and the control's handle.
void NotifyParent(QWidget* w, UINT code) {
  CWnd* wnd = CWnd::FromWidget(w);
  if (!wnd || !wnd->m_hWnd) return;
  CWnd* parent = wnd->GetParent();
  if (!parent) return;
  parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(wnd->GetDlgCtrlID()), static_cast<WORD>(code)),
                      reinterpret_cast<LPARAM>(wnd->m_hWnd));
}

LRESULT NotifyTree(QWidget* w, int code, HTREEITEM oldItem, HTREEITEM newItem, UINT action = 0) {
  CWnd* wnd = CWnd::FromWidget(w);
  if (!wnd || !wnd->m_hWnd) return 0;
  CWnd* parent = wnd->GetParent();
  if (!parent) return 0;
  NMTREEVIEW nm;
  nm.hdr.hwndFrom = wnd->m_hWnd;
  nm.hdr.idFrom = static_cast<std::uintptr_t>(wnd->GetDlgCtrlID());
  nm.hdr.code = code;
  nm.itemOld = oldItem;
  nm.itemNew = newItem;
  nm.action = action;
  return parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(wnd->GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm));
}

// Makes the rows below `item` that are still to come (see TreeRefill.h).
void MakeRowsToCome(QTreeWidget* t, QTreeWidgetItem* item);

// An item opened or closed: the parent is asked first, with the item as it was, and may
// refuse (TVN_ITEMEXPANDING answered TRUE); then it is told.
void ExpandChanged(QTreeWidget* t, QTreeWidgetItem* item, bool expanded) {
  if (expanded) MakeRowsToCome(t, item);
  if (t->property("halvio.expanding").isValid() || item->childCount() == 0) return;
  t->setProperty("halvio.expanding", true);
  const QPointer<QTreeWidget> tree(t);
  item->setExpanded(!expanded);
  const UINT action = expanded ? TVE_EXPAND : TVE_COLLAPSE;
  const bool refused = NotifyTree(t, TVN_ITEMEXPANDING, nullptr, item, action) != 0;
  if (!tree) return;
  if (!refused) item->setExpanded(expanded);
  t->setProperty("halvio.expanding", QVariant());
  if (!refused) NotifyTree(t, TVN_ITEMEXPANDED, nullptr, item, action);
}

// Changes made by the program are not reported as the user's. The guards nest; their count is
// kept by widget, not in a named property, which a fill of many tree rows would look up by name
// twice a row.
std::unordered_map<const QWidget*, int>& QuietCounts() {
  static auto* counts = new std::unordered_map<const QWidget*, int>();
  return *counts;
}
// A widget's entry stays at 0 once its guards end: a guard a row would otherwise cost an
// allocation and a free.
struct Quiet {
  explicit Quiet(QWidget* w) : count(++QuietCounts()[w]) {}
  ~Quiet() { --count; }
  int& count;
};
bool IsQuiet(QWidget* w) {
  auto it = QuietCounts().find(w);
  return it != QuietCounts().end() && it->second > 0;
}

// The item after `start` (wrapping round) whose text equals `text`, or begins with it, without
// regard to case; -1 when none.
int FindItem(int count, int start, const std::function<QString(int)>& textOf, const std::string& text, bool prefix) {
  const QString s = QString::fromStdString(text);
  for (int k = 1; k <= count; ++k) {
    const int i = ((start + k) % count + count) % count;
    const QString t = textOf(i);
    if (prefix ? t.startsWith(s, Qt::CaseInsensitive) : QString::compare(t, s, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

std::string ToCrLf(const QString& s) {
  std::string out;
  for (char c : s.toStdString()) {
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  return out;
}

QString FromCrLf(const std::string& s) {
  QString q = QString::fromStdString(s);
  q.remove('\r');
  return q;
}

// A combo box is given a rectangle that holds its dropped list too, as Windows sizes them; it
// shows only its selection field, as high as its font asks, and its list drops below that.
class ComboWidget : public QComboBox {
 public:
  explicit ComboWidget(QWidget* parent) : QComboBox(parent) { FitField(); }
  void FitField() { setMaximumHeight(sizeHint().height()); }
  void changeEvent(QEvent* e) override {
    QComboBox::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) FitField();
  }
  void showPopup() override {
    NotifyParent(this, CBN_DROPDOWN);
    QComboBox::showPopup();
    dropped = true;
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    if (dropped) {
      dropped = false;
      NotifyParent(this, CBN_CLOSEUP);
    }
  }
  bool dropped = false;
};

}  // namespace

QWidget* CreateControlWidget(const std::string& name, DWORD style, QWidget* parent) {
  auto is = [&](const char* n) { return strcasecmp(name.c_str(), n) == 0; };
  if (is("Edit")) {
    if (style & ES_MULTILINE) {
      auto* e = new QPlainTextEdit(parent);
      e->setReadOnly(style & ES_READONLY);
      QObject::connect(e, &QPlainTextEdit::textChanged, e, [e] {
        if (!IsQuiet(e)) NotifyParent(e, EN_CHANGE);
      });
      return e;
    }
    auto* e = new QLineEdit(parent);
    e->setReadOnly(style & ES_READONLY);
    if (style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
    if (style & ES_NUMBER) e->setValidator(new QIntValidator(0, 2147483647, e));
    e->setFrame(style & WS_BORDER);
    QObject::connect(e, &QLineEdit::textChanged, e, [e] { NotifyParent(e, EN_CHANGE); });
    return e;
  }
  if (is("ComboBox")) {
    auto* c = new ComboWidget(parent);
    c->setEditable((style & 0x3) == CBS_DROPDOWN || (style & 0x3) == CBS_SIMPLE);
    c->FitField();
    QObject::connect(c, qOverload<int>(&QComboBox::activated), c, [c](int) { NotifyParent(c, CBN_SELCHANGE); });
    QObject::connect(c, &QComboBox::editTextChanged, c, [c](const QString&) {
      if (!IsQuiet(c)) NotifyParent(c, CBN_EDITCHANGE);
    });
    return c;
  }
  if (is("ListBox")) {
    auto* l = new QListWidget(parent);
    l->setSelectionMode((style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) ? QAbstractItemView::ExtendedSelection
                                                                      : QAbstractItemView::SingleSelection);
    if (style & LBS_SORT) l->setSortingEnabled(true);
    const bool notify = style & LBS_NOTIFY;
    QObject::connect(l, &QListWidget::itemSelectionChanged, l, [l, notify] {
      if (notify && !IsQuiet(l)) NotifyParent(l, LBN_SELCHANGE);
    });
    QObject::connect(l, &QListWidget::itemDoubleClicked, l, [l, notify](QListWidgetItem*) {
      if (notify) NotifyParent(l, LBN_DBLCLK);
    });
    return l;
  }
  if (is("SysTreeView32")) {
    auto* t = new QTreeWidget(parent);
    t->setHeaderHidden(true);
    t->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);  // labels are edited through EditLabel
    QObject::connect(t, &QTreeWidget::itemExpanded, t, [t](QTreeWidgetItem* i) { ExpandChanged(t, i, true); });
    QObject::connect(t, &QTreeWidget::itemCollapsed, t, [t](QTreeWidgetItem* i) { ExpandChanged(t, i, false); });
    t->setColumnCount(1);
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(t, &QTreeWidget::currentItemChanged, t, [t](QTreeWidgetItem* now, QTreeWidgetItem* before) {
      if (!IsQuiet(t)) NotifyTree(t, TVN_SELCHANGED, before, now);
    });
    QObject::connect(t, &QTreeWidget::itemClicked, t, [t](QTreeWidgetItem* i, int) { NotifyTree(t, NM_CLICK, nullptr, i); });
    QObject::connect(t, &QTreeWidget::itemDoubleClicked, t, [t](QTreeWidgetItem* i, int) { NotifyTree(t, NM_DBLCLK, nullptr, i); });
    QObject::connect(t, &QTreeWidget::customContextMenuRequested, t,
                     [t](const QPoint& p) { NotifyTree(t, NM_RCLICK, nullptr, t->itemAt(p)); });
    return t;
  }
  if (is("ScrollBar")) {
    auto* s = new QScrollBar((style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    QObject::connect(s, &QAbstractSlider::actionTriggered, s, [s](int action) {
      CWnd* wnd = CWnd::FromWidget(s);
      CWnd* parent = wnd ? wnd->GetParent() : nullptr;
      if (!parent) return;
      UINT code = SB_ENDSCROLL;
      switch (action) {
        case QAbstractSlider::SliderSingleStepSub: code = SB_LINELEFT; break;
        case QAbstractSlider::SliderSingleStepAdd: code = SB_LINERIGHT; break;
        case QAbstractSlider::SliderPageStepSub: code = SB_PAGELEFT; break;
        case QAbstractSlider::SliderPageStepAdd: code = SB_PAGERIGHT; break;
        case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
        default: return;
      }
      const UINT msg = s->orientation() == Qt::Horizontal ? WM_HSCROLL : WM_VSCROLL;
      parent->SendMessage(msg, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(s->sliderPosition())),
                          reinterpret_cast<LPARAM>(wnd->m_hWnd));
    });
    return s;
  }
  if (is("msctls_progress32")) {
    auto* p = new QProgressBar(parent);
    p->setTextVisible(false);
    p->setRange(0, 100);
    p->setValue(0);
    return p;
  }
  auto* w = new WndWidget(parent);
  if (is("Button") && (style & BS_TYPEMASK) != BS_GROUPBOX) w->setFocusPolicy(Qt::StrongFocus);
  return w;
}

UINT ControlDlgCode(const CWnd* wnd) {
  QWidget* w = wnd ? wnd->GetWidget() : nullptr;
  if (!w) return 0;
  if (auto* b = dynamic_cast<const CButton*>(wnd)) {
    switch (b->GetButtonStyle()) {
      case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      case BS_PUSHBUTTON:
      case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
      case BS_GROUPBOX: return DLGC_STATIC;
      default: return DLGC_BUTTON;
    }
  }
  if (dynamic_cast<const CStatic*>(wnd)) return DLGC_STATIC;
  if (qobject_cast<QPlainTextEdit*>(w)) return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL | DLGC_WANTALLKEYS;
  if (qobject_cast<QLineEdit*>(w)) return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
  if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w)) return DLGC_WANTCHARS | DLGC_WANTARROWS;
  if (qobject_cast<QScrollBar*>(w)) return DLGC_WANTARROWS;
  return 0;
}

std::string ControlText(const CWnd* wnd, const std::string& stored) {
  QWidget* w = wnd ? wnd->GetWidget() : nullptr;
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return ToCrLf(e->toPlainText());
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText().toStdString();
  return stored;
}

void ApplyCtlColor(CWnd* wnd) {
  QWidget* w = wnd->GetWidget();
  CWnd* parent = wnd->GetParent();
  if (!w || !parent || !parent->m_hWnd) return;
  UINT msg = WM_CTLCOLOREDIT;
  if (qobject_cast<QListWidget*>(w) || qobject_cast<QTreeWidget*>(w)) msg = WM_CTLCOLORLISTBOX;
  else if (qobject_cast<QScrollBar*>(w)) msg = WM_CTLCOLORSCROLLBAR;
  else if (auto* e = qobject_cast<QLineEdit*>(w); e && e->isReadOnly()) msg = WM_CTLCOLORSTATIC;
  else if (qobject_cast<QProgressBar*>(w)) return;
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  auto* brush = reinterpret_cast<CBrush*>(parent->SendMessage(msg, reinterpret_cast<WPARAM>(&dc),
                                                              reinterpret_cast<LPARAM>(wnd->m_hWnd)));
  // A combo box's list asks the combo box itself, as its owner.
  if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->view()) {
    CDC listDc;
    listDc.CreateCompatibleDC(nullptr);
    auto* listBrush = reinterpret_cast<CBrush*>(wnd->SendMessage(WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(&listDc),
                                                                 reinterpret_cast<LPARAM>(wnd->m_hWnd)));
    if (listBrush && !listBrush->IsNull()) {
      QPalette lp = combo->view()->palette();
      // A pattern brush's colour alone is black: the list takes the pattern itself.
      if (listBrush->brush().style() == Qt::TexturePattern) lp.setBrush(QPalette::Base, listBrush->brush());
      else lp.setColor(QPalette::Base, listBrush->brush().color());
      lp.setColor(QPalette::Text, ToQColor(listDc.GetTextColor()));
      if (lp != combo->view()->palette()) combo->view()->setPalette(lp);
    }
  }
  if (!brush || brush->IsNull()) return;
  QPalette pal = w->palette();
  const QColor text = ToQColor(dc.GetTextColor());
  // A pattern brush paints with its bitmap (its colour alone is black); parts drawn in one
  // colour, such as a scroll bar, take the pattern's first pixel.
  const QBrush& fill = brush->brush();
  const bool pattern = fill.style() == Qt::TexturePattern && !fill.textureImage().isNull();
  const QColor back = pattern ? QColor(fill.textureImage().pixel(0, 0)) : fill.color();
  for (auto role : {QPalette::Base, QPalette::Window}) {
    if (pattern) pal.setBrush(role, fill);
    else pal.setColor(role, back);
  }
  pal.setColor(QPalette::Button, back);
  for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) pal.setColor(role, text);
  // Only a change is applied: applying schedules another paint.
  if (pal != w->palette()) {
    w->setPalette(pal);
    w->setAutoFillBackground(true);
  }
}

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
      Click();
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

// ---- statics ----------------------------------------------------------------------------------

QWidget* CStatic::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("Static", m_style, parent); }

CBitmap* CStatic::SetBitmap(CBitmap* bitmap) {
  CBitmap* old = m_bitmap;
  m_bitmap = bitmap;
  Invalidate();
  return old;
}

LRESULT CStatic::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCHITTEST:
      return (m_style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONUP:
      if (m_style & SS_NOTIFY) NotifyParent(m_widget, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (m_style & SS_NOTIFY) NotifyParent(m_widget, 1 /* STN_DBLCLK */);
      return 0;
    case WM_ERASEBKGND:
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
      UINT fmt = (m_style & 0x1F) == SS_CENTER ? DT_CENTER : (m_style & 0x1F) == SS_RIGHT ? DT_RIGHT : DT_LEFT;
      fmt |= (m_style & SS_CENTERIMAGE) ? (DT_SINGLELINE | DT_VCENTER) : DT_WORDBREAK;
      if (m_style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
      if (!brush) dc.SetBkMode(TRANSPARENT);
      if (m_widget && !m_widget->isEnabled()) dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
      dc.DrawText(m_text, &r, fmt);
      return 0;
    }
    default:
      return CWnd::DefWindowProc(msg, wParam, lParam);
  }
}

// ---- edits ------------------------------------------------------------------------------------

QWidget* CEdit::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("Edit", m_style, parent); }

void CEdit::ApplyText() {
  if (auto* e = qobject_cast<QLineEdit*>(m_widget.data())) {
    const QString t = QString::fromStdString(m_text);
    if (e->text() != t) e->setText(t);
  } else if (auto* e = qobject_cast<QPlainTextEdit*>(m_widget.data())) {
    e->setPlainText(FromCrLf(m_text));
    NotifyParent(e, EN_CHANGE);
  }
}

LRESULT CEdit::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  const LRESULT r = CWnd::DefWindowProc(msg, wParam, lParam);
  if (msg == WM_SETFOCUS) NotifyParent(m_widget, EN_SETFOCUS);
  else if (msg == WM_KILLFOCUS) NotifyParent(m_widget, EN_KILLFOCUS);
  return r;
}

void CEdit::SetSel(int start, int end, BOOL) {
  if (auto* e = qobject_cast<QLineEdit*>(m_widget.data())) {
    const int len = static_cast<int>(e->text().size());
    if (start < 0) {
      e->deselect();
      return;
    }
    if (end < 0 || end > len) end = len;
    e->setSelection(start, end - start);
  } else if (auto* e = qobject_cast<QPlainTextEdit*>(m_widget.data())) {
    QTextCursor c = e->textCursor();
    const int len = static_cast<int>(e->toPlainText().size());
    c.setPosition(std::clamp(start, 0, len));
    c.setPosition(end < 0 ? len : std::clamp(end, 0, len), QTextCursor::KeepAnchor);
    e->setTextCursor(c);
  }
}

void CEdit::GetSel(int& start, int& end) const {
  start = end = 0;
  if (auto* e = qobject_cast<QLineEdit*>(m_widget.data())) {
    if (e->hasSelectedText()) {
      start = e->selectionStart();
      end = start + static_cast<int>(e->selectedText().size());
    } else {
      start = end = e->cursorPosition();
    }
  } else if (auto* e = qobject_cast<QPlainTextEdit*>(m_widget.data())) {
    start = e->textCursor().selectionStart();
    end = e->textCursor().selectionEnd();
  }
}

void CEdit::ReplaceSel(const std::string& text, BOOL) {
  if (auto* e = qobject_cast<QLineEdit*>(m_widget.data())) e->insert(QString::fromStdString(text));
  else if (auto* e = qobject_cast<QPlainTextEdit*>(m_widget.data())) e->insertPlainText(FromCrLf(text));
}

void CEdit::SetLimitText(UINT max) {
  if (auto* e = qobject_cast<QLineEdit*>(m_widget.data())) e->setMaxLength(max == 0 ? 32767 : static_cast<int>(max));
}

UINT CEdit::GetLimitText() const {
  if (auto* e = qobject_cast<QLineEdit*>(m_widget.data())) return static_cast<UINT>(e->maxLength());
  return 0x7FFFFFFE;
}

BOOL CEdit::SetReadOnly(BOOL readOnly) {
  if (readOnly) m_style |= ES_READONLY;
  else m_style &= ~ES_READONLY;
  if (auto* e = qobject_cast<QLineEdit*>(m_widget.data())) e->setReadOnly(readOnly);
  else if (auto* e = qobject_cast<QPlainTextEdit*>(m_widget.data())) e->setReadOnly(readOnly);
  return TRUE;
}

int CEdit::GetLineCount() const {
  if (auto* e = qobject_cast<QPlainTextEdit*>(m_widget.data())) return e->document()->blockCount();
  return 1;
}

// ---- combo boxes --------------------------------------------------------------------------------

namespace {
QComboBox* Combo(const QWidget* w) { return qobject_cast<QComboBox*>(const_cast<QWidget*>(w)); }
constexpr int CB_ERR = -1;
}  // namespace

QWidget* CComboBox::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("ComboBox", m_style, parent); }

void CComboBox::ApplyText() {
  if (auto* c = Combo(m_widget); c && c->isEditable()) {
    Quiet q(c);
    c->setEditText(QString::fromStdString(m_text));
  }
}

LRESULT CComboBox::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) { return CWnd::DefWindowProc(msg, wParam, lParam); }

int CComboBox::AddString(const std::string& text) {
  auto* c = Combo(m_widget);
  if (!c) return CB_ERR;
  Quiet q(c);
  const QString s = QString::fromStdString(text);
  int at = c->count();
  if (m_style & CBS_SORT) {
    // After the items that sort before it or equal it.
    int lo = 0, hi = c->count();
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (QString::compare(c->itemText(mid), s, Qt::CaseInsensitive) <= 0) lo = mid + 1;
      else hi = mid;
    }
    at = lo;
  }
  c->insertItem(at, s);
  if (c->isEditable() && c->count() == 1) c->setCurrentIndex(-1);
  return at;
}

void CComboBox::AddStrings(const std::vector<std::string>& texts) {
  auto* c = Combo(m_widget);
  if (!c || texts.empty()) return;
  if (m_style & CBS_SORT) {
    for (const std::string& t : texts) AddString(t);
    return;
  }
  Quiet q(c);
  const bool wasEmpty = c->count() == 0;
  QStringList list;
  list.reserve(static_cast<qsizetype>(texts.size()));
  for (const std::string& t : texts) list.push_back(QString::fromStdString(t));
  c->insertItems(c->count(), list);
  if (c->isEditable() && wasEmpty) c->setCurrentIndex(-1);
}

int CComboBox::InsertString(int index, const std::string& text) {
  auto* c = Combo(m_widget);
  if (!c) return CB_ERR;
  Quiet q(c);
  if (index < 0 || index > c->count()) index = c->count();
  c->insertItem(index, QString::fromStdString(text));
  return index;
}

int CComboBox::DeleteString(UINT index) {
  auto* c = Combo(m_widget);
  if (!c || static_cast<int>(index) >= c->count()) return CB_ERR;
  Quiet q(c);
  c->removeItem(static_cast<int>(index));
  return c->count();
}

void CComboBox::ResetContent() {
  if (auto* c = Combo(m_widget)) {
    Quiet q(c);
    c->clear();
  }
}

int CComboBox::GetCount() const { return Combo(m_widget) ? Combo(m_widget)->count() : 0; }
int CComboBox::GetCurSel() const { return Combo(m_widget) ? Combo(m_widget)->currentIndex() : CB_ERR; }

int CComboBox::SetCurSel(int index) {
  auto* c = Combo(m_widget);
  if (!c) return CB_ERR;
  Quiet q(c);
  if (index < 0 || index >= c->count()) {
    c->setCurrentIndex(-1);
    return CB_ERR;
  }
  c->setCurrentIndex(index);
  return index;
}

int CComboBox::GetLBText(int index, std::string& text) const {
  auto* c = Combo(m_widget);
  if (!c || index < 0 || index >= c->count()) return CB_ERR;
  text = c->itemText(index).toStdString();
  return static_cast<int>(text.size());
}

std::string CComboBox::GetLBText(int index) const {
  std::string s;
  GetLBText(index, s);
  return s;
}

int CComboBox::GetLBTextLen(int index) const {
  std::string s;
  return GetLBText(index, s);
}

int CComboBox::SetItemData(int index, std::uintptr_t data) {
  auto* c = Combo(m_widget);
  if (!c || index < 0 || index >= c->count()) return CB_ERR;
  c->setItemData(index, QVariant::fromValue<qulonglong>(data));
  return 0;
}

std::uintptr_t CComboBox::GetItemData(int index) const {
  auto* c = Combo(m_widget);
  if (!c || index < 0 || index >= c->count()) return 0;
  return static_cast<std::uintptr_t>(c->itemData(index).toULongLong());
}

int CComboBox::FindStringExact(int start, const std::string& text) const {
  auto* c = Combo(m_widget);
  return c ? FindItem(c->count(), start, [&](int i) { return c->itemText(i); }, text, false) : CB_ERR;
}

int CComboBox::SelectString(int start, const std::string& text) {
  auto* c = Combo(m_widget);
  const int i = c ? FindItem(c->count(), start, [&](int k) { return c->itemText(k); }, text, true) : CB_ERR;
  return i < 0 ? CB_ERR : SetCurSel(i);
}

void CComboBox::ShowDropDown(BOOL show) {
  if (auto* c = Combo(m_widget)) {
    if (show) c->showPopup();
    else c->hidePopup();
  }
}

BOOL CComboBox::GetDroppedState() const {
  auto* c = dynamic_cast<ComboWidget*>(Combo(m_widget));
  return c && c->dropped ? TRUE : FALSE;
}

BOOL CComboBox::SetEditSel(int start, int end) {
  auto* c = Combo(m_widget);
  if (!c || !c->lineEdit()) return FALSE;
  const int len = static_cast<int>(c->lineEdit()->text().size());
  if (start < 0) c->lineEdit()->deselect();
  else c->lineEdit()->setSelection(start, (end < 0 ? len : end) - start);
  return TRUE;
}

void CComboBox::LimitText(int max) {
  if (auto* c = Combo(m_widget); c && c->lineEdit()) c->lineEdit()->setMaxLength(max <= 0 ? 32767 : max);
}

CWnd* CComboBox::GetEditWindow() {
  if (m_editWnd && m_editWnd->m_hWnd) return m_editWnd;
  auto* c = Combo(m_widget);
  if (!c || !c->lineEdit()) return nullptr;
  auto* edit = new CEdit;
  edit->m_layerOwned = true;
  if (!edit->AttachWidget(c->lineEdit(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, this, 1001)) {
    delete edit;
    return nullptr;
  }
  m_editWnd = edit;
  return edit;
}

// ---- list boxes ----------------------------------------------------------------------------------

namespace {
QListWidget* List(const QWidget* w) { return qobject_cast<QListWidget*>(const_cast<QWidget*>(w)); }
constexpr int LB_ERR = -1;
}  // namespace

QWidget* CListBox::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("ListBox", m_style, parent); }

int CListBox::AddString(const std::string& text) {
  auto* l = List(m_widget);
  if (!l) return LB_ERR;
  Quiet q(l);
  auto* item = new QListWidgetItem(QString::fromStdString(text));
  l->addItem(item);
  return l->row(item);
}

int CListBox::InsertString(int index, const std::string& text) {
  auto* l = List(m_widget);
  if (!l) return LB_ERR;
  Quiet q(l);
  if (index < 0 || index > l->count()) index = l->count();
  l->insertItem(index, QString::fromStdString(text));
  return index;
}

int CListBox::DeleteString(UINT index) {
  auto* l = List(m_widget);
  if (!l || static_cast<int>(index) >= l->count()) return LB_ERR;
  Quiet q(l);
  delete l->takeItem(static_cast<int>(index));
  return l->count();
}

void CListBox::ResetContent() {
  if (auto* l = List(m_widget)) {
    Quiet q(l);
    l->clear();
  }
}

int CListBox::GetCount() const { return List(m_widget) ? List(m_widget)->count() : 0; }

int CListBox::GetCurSel() const {
  auto* l = List(m_widget);
  if (!l) return LB_ERR;
  const auto sel = l->selectedItems();
  return sel.isEmpty() ? LB_ERR : l->row(sel.front());
}

int CListBox::SetCurSel(int index) {
  auto* l = List(m_widget);
  if (!l) return LB_ERR;
  Quiet q(l);
  if (index < 0 || index >= l->count()) {
    l->clearSelection();
    l->setCurrentRow(-1);
    return LB_ERR;
  }
  l->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  return index;
}

int CListBox::GetText(int index, std::string& text) const {
  auto* l = List(m_widget);
  if (!l || index < 0 || index >= l->count()) return LB_ERR;
  text = l->item(index)->text().toStdString();
  return static_cast<int>(text.size());
}

std::string CListBox::GetText(int index) const {
  std::string s;
  GetText(index, s);
  return s;
}

int CListBox::SetItemData(int index, std::uintptr_t data) {
  auto* l = List(m_widget);
  if (!l || index < 0 || index >= l->count()) return LB_ERR;
  l->item(index)->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(data));
  return 0;
}

std::uintptr_t CListBox::GetItemData(int index) const {
  auto* l = List(m_widget);
  if (!l || index < 0 || index >= l->count()) return 0;
  return static_cast<std::uintptr_t>(l->item(index)->data(Qt::UserRole).toULongLong());
}

int CListBox::GetSel(int index) const {
  auto* l = List(m_widget);
  if (!l || index < 0 || index >= l->count()) return LB_ERR;
  return l->item(index)->isSelected() ? 1 : 0;
}

int CListBox::SetSel(int index, BOOL select) {
  auto* l = List(m_widget);
  if (!l) return LB_ERR;
  Quiet q(l);
  if (index == -1) {
    for (int i = 0; i < l->count(); ++i) l->item(i)->setSelected(select);
    return 0;
  }
  if (index < 0 || index >= l->count()) return LB_ERR;
  l->item(index)->setSelected(select);
  return 0;
}

int CListBox::GetSelCount() const { return List(m_widget) ? static_cast<int>(List(m_widget)->selectedItems().size()) : LB_ERR; }

int CListBox::GetSelItems(int max, int* out) const {
  auto* l = List(m_widget);
  if (!l) return LB_ERR;
  int n = 0;
  for (int i = 0; i < l->count() && n < max; ++i)
    if (l->item(i)->isSelected()) out[n++] = i;
  return n;
}

int CListBox::FindStringExact(int start, const std::string& text) const {
  auto* l = List(m_widget);
  return l ? FindItem(l->count(), start, [&](int i) { return l->item(i)->text(); }, text, false) : LB_ERR;
}

int CListBox::GetTopIndex() const {
  auto* l = List(m_widget);
  if (!l) return 0;
  QListWidgetItem* i = l->itemAt(1, 1);
  return i ? l->row(i) : 0;
}

int CListBox::SetTopIndex(int index) {
  auto* l = List(m_widget);
  if (!l || index < 0 || index >= l->count()) return LB_ERR;
  l->scrollToItem(l->item(index), QAbstractItemView::PositionAtTop);
  return 0;
}

// ---- image lists ---------------------------------------------------------------------------------

BOOL CImageList::Create(int cx, int cy, UINT, int, int) {
  if (cx <= 0 || cy <= 0) return FALSE;
  m_size = CSize(cx, cy);
  m_images.clear();
  return TRUE;
}

BOOL CImageList::Create(UINT bitmapId, int cx, int, COLORREF mask) {
  CBitmap bitmap;
  if (cx <= 0 || !bitmap.LoadBitmap(bitmapId)) return FALSE;
  m_size = CSize(cx, bitmap.image().height());
  m_images.clear();
  return Add(&bitmap, mask) >= 0;
}

int CImageList::Add(const CBitmap* bitmap, COLORREF mask) {
  if (!bitmap || bitmap->IsNull() || m_size.cx <= 0) return -1;
  const QImage& all = bitmap->image();
  const int first = GetImageCount();
  for (int x = 0; x + m_size.cx <= all.width(); x += m_size.cx) {
    QImage one = all.copy(x, 0, m_size.cx, std::min(m_size.cy, all.height())).convertToFormat(QImage::Format_ARGB32);
    if (mask != CLR_NONE) {
      const QRgb see = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
      for (int y = 0; y < one.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(one.scanLine(y));
        for (int i = 0; i < one.width(); ++i)
          if ((line[i] & 0xFFFFFF) == (see & 0xFFFFFF)) line[i] = 0;
      }
    }
    m_images.push_back(QPixmap::fromImage(one));
  }
  return GetImageCount() > first ? first : -1;
}

BOOL CImageList::Remove(int index) {
  if (index == -1) m_images.clear();
  else if (index >= 0 && index < GetImageCount()) m_images.erase(m_images.begin() + index);
  else return FALSE;
  return TRUE;
}

BOOL CImageList::DeleteImageList() {
  m_images.clear();
  m_size = CSize();
  return TRUE;
}

const QPixmap* CImageList::Image(int index) const {
  return index >= 0 && index < GetImageCount() ? &m_images[static_cast<size_t>(index)] : nullptr;
}

BOOL CImageList::Draw(CDC* dc, int index, POINT at, UINT) const {
  const QPixmap* p = Image(index);
  if (!p || !dc || !dc->painter()) return FALSE;
  dc->painter()->drawPixmap(at.x, at.y, *p);
  return TRUE;
}

// ---- trees ---------------------------------------------------------------------------------------

namespace {
QTreeWidget* Tree(const QWidget* w) { return qobject_cast<QTreeWidget*>(const_cast<QWidget*>(w)); }
bool Special(HTREEITEM i) { return i == TVI_ROOT || i == TVI_FIRST || i == TVI_LAST; }
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kSelectedImageRole = Qt::UserRole + 2;

// Whether `item` is `ancestor` or lies below it.
bool Within(HTREEITEM item, HTREEITEM ancestor) {
  for (HTREEITEM i = item; i; i = i->parent())
    if (i == ancestor) return true;
  return false;
}

// The items each tree holds, so that a handle is checked without walking the tree (a fill of
// many rows under their parents stays linear). Kept for the program's whole life: a tree may go
// after static objects do.
// The set's entries come from a pool of the tree's own: a fill of many rows would otherwise
// ask the heap for each.
struct LiveSet {
  std::pmr::unsynchronized_pool_resource pool;
  std::pmr::unordered_set<HTREEITEM> items{&pool};
  std::function<void(HTREEITEM)> makeRows;  // of rows still to come
};
using LiveItemSet = std::pmr::unordered_set<HTREEITEM>;

std::unordered_map<const QTreeWidget*, std::unique_ptr<LiveSet>>& LiveItems() {
  static auto* all = new std::unordered_map<const QTreeWidget*, std::unique_ptr<LiveSet>>();
  return *all;
}

LiveItemSet& LiveItemsOf(QTreeWidget* t) {
  auto& all = LiveItems();
  auto it = all.find(t);
  if (it == all.end()) {
    it = all.emplace(t, std::make_unique<LiveSet>()).first;
    QObject::connect(t, &QObject::destroyed, [t] { LiveItems().erase(t); });
  }
  return it->second->items;
}

// A tree row. Its label and data are fields: as the item's roles they would cost each row two
// lists and a text in the toolkit's form, made for every row though only the rows shown need
// that form.
class TreeRow : public QTreeWidgetItem {
 public:
  static constexpr int kType = QTreeWidgetItem::UserType + 1;
  TreeRow() : QTreeWidgetItem(kType) {}
  QVariant data(int column, int role) const override {
    if (IsLabel(column, role)) return QString::fromStdString(label);
    return QTreeWidgetItem::data(column, role);
  }
  void setData(int column, int role, const QVariant& value) override {
    if (IsLabel(column, role)) SetLabel(value.toString().toStdString());
    else QTreeWidgetItem::setData(column, role, value);
  }
  // A label set to what it holds is left alone: the tree would repaint the row for nothing.
  void SetLabel(std::string_view text) {
    if (text == label) return;
    label.assign(text);
    emitDataChanged();
  }
  // The rows below are still to come: the row shows that it opens all the same.
  void SetRowsToCome(bool toCome) {
    rowsToCome = toCome;
    setChildIndicatorPolicy(toCome ? ShowIndicator : DontShowIndicatorWhenChildless);
  }
  std::string label;  // UTF-8
  std::uintptr_t value = 0;  // the item data
  bool rowsToCome = false;

 private:
  static bool IsLabel(int column, int role) { return column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole); }
};

TreeRow* RowOf(HTREEITEM item) {
  return item && !Special(item) && item->type() == TreeRow::kType ? static_cast<TreeRow*>(item) : nullptr;
}

void MakeRowsToCome(QTreeWidget* t, QTreeWidgetItem* item) {
  TreeRow* row = RowOf(item);
  if (!row || !row->rowsToCome) return;
  row->SetRowsToCome(false);
  auto it = LiveItems().find(t);
  if (it != LiveItems().end() && it->second->makeRows && it->second->items.count(item)) it->second->makeRows(item);
}

// An item and everything below it leave the tree.
void ForgetLive(LiveItemSet& live, HTREEITEM item) {
  live.erase(item);
  for (int i = 0; i < item->childCount(); ++i) ForgetLive(live, item->child(i));
}

bool StillInTree(QTreeWidget* t, HTREEITEM item) {
  auto it = LiveItems().find(t);
  return it != LiveItems().end() && it->second->items.count(item) != 0;
}

// Whether rows may go under `parent`: the top, or a row still in the tree.
bool TakesRows(QTreeWidget* t, HTREEITEM parent) {
  return !parent || parent == TVI_ROOT || (!Special(parent) && StillInTree(t, parent));
}

// A made row, with any rows below it, joins the tree under `parent` after `after`.
void JoinTree(QTreeWidget* t, HTREEITEM parent, HTREEITEM after, HTREEITEM item) {
  const bool top = !parent || parent == TVI_ROOT;
  const int count = top ? t->topLevelItemCount() : parent->childCount();
  int at = count;
  if (after == TVI_FIRST) at = 0;
  else if (after && !Special(after)) {
    const int i = top ? t->indexOfTopLevelItem(after) : parent->indexOfChild(after);
    if (i >= 0) at = i + 1;
  }
  Quiet q(t);
  if (top) t->insertTopLevelItem(at, item);
  else parent->insertChild(at, item);
  auto& live = LiveItemsOf(t);
  std::vector<HTREEITEM> pending{item};
  while (!pending.empty()) {
    HTREEITEM i = pending.back();
    pending.pop_back();
    live.insert(i);
    for (int c = 0; c < i->childCount(); ++c) pending.push_back(i->child(c));
  }
}

// The line edit the tree opened to edit a label.
QLineEdit* OpenLabelEditor(QTreeWidget* t) {
  for (QLineEdit* e : t->viewport()->findChildren<QLineEdit*>())
    if (!e->isHidden()) return e;
  return nullptr;
}

}  // namespace

// The label editor answers for itself, so that the dialog around the tree leaves it Enter and Esc.
class CTreeLabelEdit : public CEdit {
 public:
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_GETDLGCODE) return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    return CEdit::DefWindowProc(msg, wParam, lParam);
  }
};

CTreeCtrl::~CTreeCtrl() {
  // While this is still a tree: its label editor goes with it.
  if (m_hWnd) DestroyWindow();
}

QWidget* CTreeCtrl::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("SysTreeView32", m_style, parent); }

void CTreeCtrl::Forget(HTREEITEM item) {
  if (m_dropHilite && Within(m_dropHilite, item)) m_dropHilite = nullptr;
  if (m_pressItem && Within(m_pressItem, item)) m_pressItem = nullptr;
  if (m_insertMark && Within(m_insertMark, item)) m_insertMark = nullptr;
}

HTREEITEM CTreeCtrl::InsertItem(const std::string& text, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCT insert;
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = text.c_str();
  return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(const std::string& text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCT insert;
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = text.c_str();
  insert.item.iImage = image;
  insert.item.iSelectedImage = selectedImage;
  return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCT* insert) {
  auto* t = Tree(m_widget);
  if (!t || !insert || !TakesRows(t, insert->hParent)) return nullptr;
  // The fields go in before the row joins the tree, which then hears of the row once and not of
  // each field; its state needs the tree.
  auto* item = new TreeRow();
  TVITEM fields = insert->item;
  fields.hItem = item;
  fields.mask &= ~static_cast<UINT>(TVIF_STATE);
  SetItem(&fields);
  JoinTree(t, insert->hParent, insert->hInsertAfter, item);
  if (insert->item.mask & TVIF_STATE) SetItemState(item, insert->item.state, insert->item.stateMask);
  // A new row has no picture: it needs one only from an image list.
  if (m_images) ShowImages(item);
  return item;
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item)) return item == TVI_ROOT ? DeleteAllItems() : FALSE;
  if (!StillInTree(t, item)) return FALSE;
  Quiet q(t);
  Forget(item);
  ForgetLive(LiveItemsOf(t), item);
  delete item;
  return TRUE;
}

BOOL CTreeCtrl::DeleteAllItems() {
  auto* t = Tree(m_widget);
  if (!t) return FALSE;
  Quiet q(t);
  m_dropHilite = m_pressItem = m_insertMark = nullptr;
  LiveItemsOf(t).clear();
  t->clear();
  return TRUE;
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const {
  const TreeRow* row = RowOf(item);
  return row ? row->label : std::string();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, const std::string& text) {
  TreeRow* row = RowOf(item);
  if (!row) return FALSE;
  row->SetLabel(text);
  return TRUE;
}

std::uintptr_t CTreeCtrl::GetItemData(HTREEITEM item) const {
  const TreeRow* row = RowOf(item);
  return row ? row->value : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, std::uintptr_t data) {
  TreeRow* row = RowOf(item);
  if (!row) return FALSE;
  row->value = data;
  return TRUE;
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  if (!item || Special(item)) return FALSE;
  image = item->data(0, kImageRole).toInt();
  selectedImage = item->data(0, kSelectedImageRole).toInt();
  return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  if (!item || Special(item)) return FALSE;
  item->setData(0, kImageRole, image);
  item->setData(0, kSelectedImageRole, selectedImage);
  ShowImages(item);
  return TRUE;
}

void CTreeCtrl::ShowImages(HTREEITEM item) const {
  if (!item || Special(item)) return;
  QIcon icon;
  if (m_images) {
    if (const QPixmap* normal = m_images->Image(item->data(0, kImageRole).toInt())) icon.addPixmap(*normal, QIcon::Normal);
    if (const QPixmap* selected = m_images->Image(item->data(0, kSelectedImageRole).toInt()))
      icon.addPixmap(*selected, QIcon::Selected);
  }
  item->setIcon(0, icon);
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int which) {
  auto* t = Tree(m_widget);
  CImageList* old = which == TVSIL_STATE ? m_stateImages : m_images;
  if (which == TVSIL_STATE) {
    // State pictures (check boxes and the like) are kept for the caller only.
    m_stateImages = list;
    return old;
  }
  m_images = list;
  if (t) {
    if (list && list->GetImageSize().cx > 0) t->setIconSize(QSize(list->GetImageSize().cx, list->GetImageSize().cy));
    for (QTreeWidgetItemIterator it(t); *it; ++it) ShowImages(*it);
  }
  return old;
}

CImageList* CTreeCtrl::GetImageList(int which) const { return which == TVSIL_STATE ? m_stateImages : m_images; }

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item)) return 0;
  UINT state = 0;
  if (item->isExpanded() && item->childCount() > 0) state |= TVIS_EXPANDED;
  if (item->isSelected() || t->currentItem() == item) state |= TVIS_SELECTED;
  if (item->font(0).bold()) state |= TVIS_BOLD;
  if (item == m_dropHilite) state |= TVIS_DROPHILITED;
  return state & mask;
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item)) return FALSE;
  if (mask & TVIS_BOLD) {
    QFont f = item->font(0);
    f.setBold(state & TVIS_BOLD);
    item->setFont(0, f);
  }
  if (mask & TVIS_EXPANDED) {
    if (state & TVIS_EXPANDED) MakeRowsToCome(t, item);
    // Set, not done by the user: no notifications.
    t->setProperty("halvio.expanding", true);
    item->setExpanded(state & TVIS_EXPANDED);
    t->setProperty("halvio.expanding", QVariant());
  }
  if (mask & TVIS_SELECTED) {
    Quiet q(t);
    item->setSelected(state & TVIS_SELECTED);
  }
  if (mask & TVIS_DROPHILITED) SelectDropTarget((state & TVIS_DROPHILITED) ? item : (m_dropHilite == item ? nullptr : m_dropHilite));
  return TRUE;
}

BOOL CTreeCtrl::GetItem(TVITEM* item) const {
  if (!item || !item->hItem || Special(item->hItem)) return FALSE;
  if (item->mask & TVIF_PARAM) item->lParam = GetItemData(item->hItem);
  if (item->mask & (TVIF_IMAGE | TVIF_SELECTEDIMAGE)) GetItemImage(item->hItem, item->iImage, item->iSelectedImage);
  if (item->mask & TVIF_STATE) item->state = GetItemState(item->hItem, item->stateMask);
  return TRUE;
}

BOOL CTreeCtrl::SetItem(const TVITEM* item) {
  if (!item || !item->hItem || Special(item->hItem)) return FALSE;
  HTREEITEM i = item->hItem;
  if ((item->mask & TVIF_TEXT) && item->pszText) SetItemText(i, item->pszText);
  if (item->mask & TVIF_PARAM) SetItemData(i, item->lParam);
  if (item->mask & (TVIF_IMAGE | TVIF_SELECTEDIMAGE)) {
    int image = 0, selected = 0;
    GetItemImage(i, image, selected);
    SetItemImage(i, (item->mask & TVIF_IMAGE) ? item->iImage : image,
                 (item->mask & TVIF_SELECTEDIMAGE) ? item->iSelectedImage : selected);
  }
  if (item->mask & TVIF_STATE) SetItemState(i, item->state, item->stateMask);
  return TRUE;
}

HTREEITEM CTreeCtrl::GetRootItem() const {
  auto* t = Tree(m_widget);
  return t && t->topLevelItemCount() ? t->topLevelItem(0) : nullptr;
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
  if (!item || item == TVI_ROOT) return GetRootItem();
  if (Special(item)) return nullptr;
  // Whoever walks below a row finds its rows, made now if they were still to come.
  if (auto* t = Tree(m_widget)) MakeRowsToCome(t, item);
  return item->childCount() ? item->child(0) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item)) return nullptr;
  if (QTreeWidgetItem* p = item->parent()) {
    // A walk along the children asks for each one's place: the last answer is tried first, as
    // looking the place up runs through the children.
    static const QTreeWidgetItem* lastNext = nullptr;
    static int lastIndex = -1;
    const int i = lastNext == item && lastIndex < p->childCount() && p->child(lastIndex) == item ? lastIndex : p->indexOfChild(item);
    HTREEITEM next = i + 1 < p->childCount() ? p->child(i + 1) : nullptr;
    lastNext = next;
    lastIndex = i + 1;
    return next;
  }
  const int i = t->indexOfTopLevelItem(item);
  return i + 1 < t->topLevelItemCount() ? t->topLevelItem(i + 1) : nullptr;
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item)) return nullptr;
  if (QTreeWidgetItem* p = item->parent()) {
    const int i = p->indexOfChild(item);
    return i > 0 ? p->child(i - 1) : nullptr;
  }
  const int i = t->indexOfTopLevelItem(item);
  return i > 0 ? t->topLevelItem(i - 1) : nullptr;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const { return item && !Special(item) ? item->parent() : nullptr; }

HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const {
  switch (code) {
    case TVGN_ROOT: return GetRootItem();
    case TVGN_NEXT: return GetNextSiblingItem(item);
    case TVGN_PREVIOUS: return GetPrevSiblingItem(item);
    case TVGN_PARENT: return GetParentItem(item);
    case TVGN_CHILD: return GetChildItem(item);
    case TVGN_FIRSTVISIBLE: return GetFirstVisibleItem();
    case TVGN_NEXTVISIBLE: return GetNextVisibleItem(item);
    case TVGN_PREVIOUSVISIBLE: return GetPrevVisibleItem(item);
    case TVGN_DROPHILITE: return m_dropHilite;
    case TVGN_CARET: return GetSelectedItem();
    case TVGN_LASTVISIBLE: return GetLastVisibleItem();
    default: return nullptr;
  }
}

HTREEITEM CTreeCtrl::GetSelectedItem() const {
  auto* t = Tree(m_widget);
  return t ? t->currentItem() : nullptr;
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
  auto* t = Tree(m_widget);
  if (!t) return FALSE;
  t->setCurrentItem(item && !Special(item) ? item : nullptr);
  return TRUE;
}

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
  if (!item || Special(item)) return FALSE;
  if (code != TVE_COLLAPSE)
    if (auto* t = Tree(m_widget)) MakeRowsToCome(t, item);
  if (item->childCount() == 0) return FALSE;
  const bool want = code == TVE_TOGGLE ? !item->isExpanded() : code == TVE_EXPAND;
  if (code != TVE_EXPAND && code != TVE_COLLAPSE && code != TVE_TOGGLE) return FALSE;
  if (item->isExpanded() == want) return TRUE;
  item->setExpanded(want);
  // The parent may refuse (TVN_ITEMEXPANDING).
  return item->isExpanded() == want ? TRUE : FALSE;
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM item) {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item)) return FALSE;
  for (HTREEITEM p = item->parent(); p; p = p->parent())
    if (!p->isExpanded()) Expand(p, TVE_EXPAND);
  t->scrollToItem(item);
  return TRUE;
}

UINT CTreeCtrl::GetCount() const {
  auto* t = Tree(m_widget);
  if (!t) return 0;
  // Rows still to come count: they are made first.
  for (bool made = true; made;) {
    std::vector<QTreeWidgetItem*> waiting;
    for (QTreeWidgetItemIterator it(t); *it; ++it)
      if (const TreeRow* row = RowOf(*it); row && row->rowsToCome) waiting.push_back(*it);
    for (QTreeWidgetItem* item : waiting) MakeRowsToCome(t, item);
    made = !waiting.empty();
  }
  UINT n = 0;
  for (QTreeWidgetItemIterator it(t); *it; ++it) ++n;
  return n;
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
  const TreeRow* row = RowOf(item);
  return row && (row->childCount() > 0 || row->rowsToCome) ? TRUE : FALSE;
}

namespace {

// The label's box of an item's row: after the indentation and the icon.
QRect LabelRect(QTreeWidget* t, QTreeWidgetItem* item) {
  const QRect row = t->visualItemRect(item);
  int left = row.left();
  if (!item->icon(0).isNull()) left += t->iconSize().width() + 2;
  const int width = t->fontMetrics().horizontalAdvance(item->text(0)) + 6;
  return QRect(left, row.top(), width, row.height());
}

}  // namespace

HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const {
  auto* t = Tree(m_widget);
  UINT f = TVHT_NOWHERE;
  HTREEITEM found = nullptr;
  if (t) {
    const QWidget* view = t->viewport();
    const QPoint p(point.x, point.y);
    if (p.y() < 0) f = TVHT_ABOVE;
    else if (p.y() >= view->height()) f = TVHT_BELOW;
    else if (p.x() < 0) f = TVHT_TOLEFT;
    else if (p.x() >= view->width()) f = TVHT_TORIGHT;
    else if (QTreeWidgetItem* item = t->itemAt(p)) {
      found = item;
      const QRect row = t->visualItemRect(item);
      const QRect label = LabelRect(t, item);
      if (p.x() < row.left()) {
        // The indentation; its last step holds the expand button.
        const TreeRow* r = RowOf(item);
        const bool opens = item->childCount() > 0 || (r && r->rowsToCome);
        f = opens && p.x() >= row.left() - t->indentation() ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
      } else if (!item->icon(0).isNull() && p.x() < label.left()) {
        f = TVHT_ONITEMICON;
      } else if (p.x() < label.right() + 1) {
        f = TVHT_ONITEMLABEL;
      } else {
        f = TVHT_ONITEMRIGHT;
      }
    }
  }
  if (flags) *flags = f;
  return found;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item) || !rect) return FALSE;
  QRect r = t->visualItemRect(item);
  if (r.isEmpty()) return FALSE;
  if (textOnly) r = LabelRect(t, item);
  else r = QRect(0, r.top(), t->viewport()->width(), r.height());
  *rect = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
  return TRUE;
}

HTREEITEM CTreeCtrl::GetFirstVisibleItem() const {
  auto* t = Tree(m_widget);
  return t ? t->itemAt(QPoint(t->viewport()->width() / 2, 0)) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextVisibleItem(HTREEITEM item) const {
  auto* t = Tree(m_widget);
  return t && item && !Special(item) ? t->itemBelow(item) : nullptr;
}

HTREEITEM CTreeCtrl::GetPrevVisibleItem(HTREEITEM item) const {
  auto* t = Tree(m_widget);
  return t && item && !Special(item) ? t->itemAbove(item) : nullptr;
}

HTREEITEM CTreeCtrl::GetLastVisibleItem() const {
  auto* t = Tree(m_widget);
  if (!t || t->topLevelItemCount() == 0) return nullptr;
  // The last top-level item, then down its last expanded children.
  HTREEITEM item = t->topLevelItem(t->topLevelItemCount() - 1);
  while (item->isExpanded() && item->childCount() > 0) item = item->child(item->childCount() - 1);
  return item;
}

int CTreeCtrl::GetItemHeight() const {
  auto* t = Tree(m_widget);
  if (!t) return 0;
  if (t->topLevelItemCount() > 0) return t->visualItemRect(t->topLevelItem(0)).height();
  return t->fontMetrics().height() + 2;
}

UINT CTreeCtrl::GetVisibleCount() const {
  auto* t = Tree(m_widget);
  const int h = GetItemHeight();
  return t && h > 0 ? static_cast<UINT>(t->viewport()->height() / h) : 0;
}

COLORREF CTreeCtrl::SetBkColor(COLORREF color) {
  const COLORREF old = m_bkColor;
  m_bkColor = color;
  if (auto* t = Tree(m_widget)) {
    QPalette pal = t->palette();
    pal.setColor(QPalette::Base, color == CLR_NONE || color == CLR_DEFAULT ? QApplication::palette(t).color(QPalette::Base)
                                                                           : ToQColor(color));
    t->setPalette(pal);
  }
  return old;
}

BOOL CTreeCtrl::SetInsertMark(HTREEITEM item, BOOL after) {
  auto* t = Tree(m_widget);
  if (!t) return FALSE;
  m_insertMark = item && !Special(item) ? item : nullptr;
  m_insertAfter = after;
  t->viewport()->update();
  return TRUE;
}

COLORREF CTreeCtrl::SetInsertMarkColor(COLORREF color) {
  const COLORREF old = m_insertMarkColor;
  m_insertMarkColor = color;
  if (auto* t = Tree(m_widget); t && m_insertMark) t->viewport()->update();
  return old;
}

void CTreeCtrl::PaintInsertMark() {
  auto* t = Tree(m_widget);
  if (!t || !m_insertMark) return;
  const QRect row = t->visualItemRect(m_insertMark);
  if (row.isEmpty()) return;
  const QRect label = LabelRect(t, m_insertMark);
  const int y = m_insertAfter ? row.bottom() : row.top();
  CPaintDC dc(this);
  if (!dc.painter()) return;
  dc.painter()->fillRect(QRect(label.left(), y - 1, t->viewport()->width() - label.left(), 2), ToQColor(m_insertMarkColor));
}

BOOL CTreeCtrl::SelectDropTarget(HTREEITEM item) {
  auto* t = Tree(m_widget);
  if (!t) return FALSE;
  if (m_dropHilite) {
    m_dropHilite->setData(0, Qt::BackgroundRole, QVariant());
    m_dropHilite->setData(0, Qt::ForegroundRole, QVariant());
  }
  m_dropHilite = item && !Special(item) ? item : nullptr;
  if (m_dropHilite) {
    m_dropHilite->setData(0, Qt::BackgroundRole, t->palette().brush(QPalette::Highlight));
    m_dropHilite->setData(0, Qt::ForegroundRole, t->palette().brush(QPalette::HighlightedText));
  }
  return TRUE;
}

CEdit* CTreeCtrl::EditLabel(HTREEITEM item) {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item) || !m_hWnd) return nullptr;
  if (m_labelEdit) EndEditLabelNow(TRUE);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  t->editItem(item, 0);
  QLineEdit* line = OpenLabelEditor(t);
  if (!line) {
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return nullptr;
  }
  // The edit control is a window of its own, there when the parent is asked.
  auto* edit = new CTreeLabelEdit;
  edit->m_layerOwned = true;
  if (!edit->AttachWidget(line, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, this, 1)) {
    delete edit;
    return nullptr;
  }
  m_labelEdit = edit;
  const HWND self = m_hWnd, editHwnd = edit->m_hWnd;
  const std::string before = GetItemText(item);
  NMTVDISPINFO info;
  info.hdr.hwndFrom = m_hWnd;
  info.hdr.idFrom = static_cast<std::uintptr_t>(GetDlgCtrlID());
  info.hdr.code = TVN_BEGINLABELEDIT;
  info.item.hItem = item;
  info.item.lParam = GetItemData(item);
  info.item.pszText = before.c_str();
  CWnd* parent = GetParent();
  const bool refused = parent && parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&info));
  if (CWnd::FromHandle(self) != this) return nullptr;
  auto endEditor = [self, editHwnd] {
    if (CWnd* e = CWnd::FromHandle(editHwnd)) e->DestroyWindow();
    if (auto* wnd = dynamic_cast<CTreeCtrl*>(CWnd::FromHandle(self)); wnd && !CWnd::FromHandle(editHwnd)) wnd->m_labelEdit = nullptr;
  };
  if (refused || !CWnd::FromHandle(editHwnd)) {
    if (QLineEdit* open = OpenLabelEditor(t)) Q_EMIT t->itemDelegate()->closeEditor(open, QAbstractItemDelegate::RevertModelCache);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    endEditor();
    return nullptr;
  }
  // The end: the parent keeps the typed text (or the one it puts in its place) by answering
  // TRUE, else the label stays as it was.
  const QPointer<QTreeWidget> tree(t);
  const QPointer<QLineEdit> editor(line);
  auto conn = std::make_shared<QMetaObject::Connection>();
  *conn = QObject::connect(
      t->itemDelegate(), &QAbstractItemDelegate::closeEditor, t,
      [tree, editor, self, item, before, conn, endEditor](QWidget* closed, QAbstractItemDelegate::EndEditHint hint) {
        if (closed != editor.data()) return;
        QObject::disconnect(*conn);
        auto* wnd = dynamic_cast<CTreeCtrl*>(CWnd::FromHandle(self));
        if (!tree || !wnd || !StillInTree(tree, item)) {
          endEditor();
          return;
        }
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        const bool cancelled = hint == QAbstractItemDelegate::RevertModelCache;
        const std::string typed = item->text(0).toStdString();
        {
          Quiet q(tree);
          item->setText(0, QString::fromStdString(before));
        }
        NMTVDISPINFO end;
        end.hdr.hwndFrom = self;
        end.hdr.idFrom = static_cast<std::uintptr_t>(wnd->GetDlgCtrlID());
        end.hdr.code = TVN_ENDLABELEDIT;
        end.item.hItem = item;
        end.item.lParam = wnd->GetItemData(item);
        end.item.pszText = cancelled ? nullptr : typed.c_str();
        CWnd* owner = wnd->GetParent();
        const LRESULT keep =
            owner ? owner->SendMessage(WM_NOTIFY, static_cast<WPARAM>(wnd->GetDlgCtrlID()), reinterpret_cast<LPARAM>(&end)) : 0;
        if (keep && end.item.pszText && tree && StillInTree(tree, item)) item->setText(0, QString::fromUtf8(end.item.pszText));
        endEditor();
      });
  return edit;
}

BOOL CTreeCtrl::EndEditLabelNow(BOOL cancel) {
  auto* t = Tree(m_widget);
  QLineEdit* line = m_labelEdit ? qobject_cast<QLineEdit*>(m_labelEdit->GetWidget()) : nullptr;
  if (!t || !line) return FALSE;
  QAbstractItemDelegate* delegate = t->itemDelegate();
  if (!cancel) Q_EMIT delegate->commitData(line);
  Q_EMIT delegate->closeEditor(line, cancel ? QAbstractItemDelegate::RevertModelCache : QAbstractItemDelegate::SubmitModelCache);
  return TRUE;
}

LRESULT CTreeCtrl::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* t = Tree(m_widget);
  const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  switch (msg) {
    case WM_VSCROLL:
      if (t && !lParam) {
        // Sent by the program: one item per line.
        QScrollBar* bar = t->verticalScrollBar();
        const int page = std::max(1, static_cast<int>(GetVisibleCount()));
        switch (LOWORD(wParam)) {
          case SB_LINEUP: bar->setValue(bar->value() - 1); break;
          case SB_LINEDOWN: bar->setValue(bar->value() + 1); break;
          case SB_PAGEUP: bar->setValue(bar->value() - page); break;
          case SB_PAGEDOWN: bar->setValue(bar->value() + page); break;
          case SB_TOP: bar->setValue(bar->minimum()); break;
          case SB_BOTTOM: bar->setValue(bar->maximum()); break;
          case SB_THUMBPOSITION:
          case SB_THUMBTRACK: bar->setValue(static_cast<int>(HIWORD(wParam))); break;
          default: break;
        }
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      UINT flags = 0;
      HTREEITEM item = HitTest(point, &flags);
      m_pressItem = (flags & TVHT_ONITEM) || ((m_style & TVS_FULLROWSELECT) && (flags & TVHT_ONITEMRIGHT)) ? item : nullptr;
      m_pressPoint = point;
      if (msg == WM_LBUTTONDOWN && !HasToolkitDefault(this, msg) && item) {
        // A press the program sends selects as the user's would.
        if (flags & TVHT_ONITEMBUTTON) Expand(item, TVE_TOGGLE);
        else if (m_pressItem || (flags & TVHT_ONITEMINDENT) == 0) SelectItem(item);
        return 0;
      }
      break;
    }
    case WM_MOUSEMOVE:
      if (m_pressItem && (wParam & MK_LBUTTON) &&
          (std::abs(point.x - m_pressPoint.x) >= QApplication::startDragDistance() ||
           std::abs(point.y - m_pressPoint.y) >= QApplication::startDragDistance())) {
        HTREEITEM item = m_pressItem;
        m_pressItem = nullptr;
        if (!(m_style & TVS_DISABLEDRAGDROP)) {
          CWnd* parent = GetParent();
          NMTREEVIEW nm;
          nm.hdr.hwndFrom = m_hWnd;
          nm.hdr.idFrom = static_cast<std::uintptr_t>(GetDlgCtrlID());
          nm.hdr.code = TVN_BEGINDRAG;
          nm.itemNew = item;
          nm.ptDrag = m_pressPoint;
          if (parent) parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm));
          return 0;  // the tree's own handling does not see the drag
        }
      }
      if (!(wParam & MK_LBUTTON)) m_pressItem = nullptr;
      break;
    case WM_LBUTTONUP:
      m_pressItem = nullptr;
      break;
    case WM_KEYDOWN: {
      const HWND self = m_hWnd;
      if (CWnd* parent = GetParent()) {
        NMTVKEYDOWN key;
        key.hdr.hwndFrom = m_hWnd;
        key.hdr.idFrom = static_cast<std::uintptr_t>(GetDlgCtrlID());
        key.hdr.code = TVN_KEYDOWN;
        key.wVKey = static_cast<WORD>(wParam);
        parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&key));
        if (wParam == VK_RETURN && CWnd::FromHandle(self) == this) {
          NMHDR ret;
          ret.hwndFrom = m_hWnd;
          ret.idFrom = static_cast<std::uintptr_t>(GetDlgCtrlID());
          ret.code = NM_RETURN;
          parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&ret));
        }
      }
      if (CWnd::FromHandle(self) != this) return 0;
      break;
    }
    case TVM_ENDEDITLABELNOW:
      return EndEditLabelNow(static_cast<BOOL>(wParam));
    case WM_PAINT: {
      const LRESULT r = CWnd::DefWindowProc(msg, wParam, lParam);
      PaintInsertMark();
      return r;
    }
    case WM_DESTROY:
      if (m_labelEdit) {
        CEdit* edit = m_labelEdit;
        m_labelEdit = nullptr;
        edit->DestroyWindow();
      }
      break;
    default:
      break;
  }
  return CWnd::DefWindowProc(msg, wParam, lParam);
}

// ---- scroll bars and progress bars ------------------------------------------------------------------

namespace {
QScrollBar* Scroll(const QWidget* w) { return qobject_cast<QScrollBar*>(const_cast<QWidget*>(w)); }
QProgressBar* Progress(const QWidget* w) { return qobject_cast<QProgressBar*>(const_cast<QWidget*>(w)); }
}  // namespace

QWidget* CScrollBar::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("ScrollBar", m_style, parent); }

int CScrollBar::GetScrollPos() const { return Scroll(m_widget) ? Scroll(m_widget)->value() : 0; }

int CScrollBar::SetScrollPos(int pos, BOOL) {
  auto* s = Scroll(m_widget);
  if (!s) return 0;
  const int old = s->value();
  s->setValue(pos);
  return old;
}

void CScrollBar::GetScrollRange(int* min, int* max) const {
  auto* s = Scroll(m_widget);
  if (min) *min = s ? s->minimum() : 0;
  if (max) *max = s ? s->maximum() : 0;
}

void CScrollBar::SetScrollRange(int min, int max, BOOL) {
  if (auto* s = Scroll(m_widget)) s->setRange(min, max);
}

void CScrollBar::SetPageSize(int page) {
  if (auto* s = Scroll(m_widget)) s->setPageStep(page);
}

QWidget* CProgressCtrl::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("msctls_progress32", m_style, parent); }

void CProgressCtrl::SetRange32(int lower, int upper) {
  if (auto* p = Progress(m_widget)) p->setRange(lower, upper);
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  auto* p = Progress(m_widget);
  lower = p ? p->minimum() : 0;
  upper = p ? p->maximum() : 0;
}

int CProgressCtrl::SetPos(int pos) {
  auto* p = Progress(m_widget);
  if (!p) return 0;
  const int old = p->value();
  p->setValue(std::clamp(pos, p->minimum(), p->maximum()));
  return old;
}

int CProgressCtrl::GetPos() const { return Progress(m_widget) ? Progress(m_widget)->value() : 0; }

int CProgressCtrl::SetStep(int step) { return std::exchange(m_step, step); }

int CProgressCtrl::StepIt() {
  auto* p = Progress(m_widget);
  if (!p) return 0;
  const int old = p->value();
  int next = old + m_step;
  if (next > p->maximum()) next = p->minimum() + (next - p->maximum());  // wraps as the classic bar does
  p->setValue(next);
  return old;
}

// ---- tooltips -----------------------------------------------------------------------------------

BOOL CToolTipCtrl::Create(CWnd* parent) {
  m_parent = parent;
  return parent != nullptr;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const std::string& text) {
  if (!wnd || !wnd->GetWidget()) return FALSE;
  m_tools[wnd] = text;
  wnd->GetWidget()->setToolTip(m_active ? QString::fromStdString(text) : QString());
  return TRUE;
}

void CToolTipCtrl::UpdateTipText(const std::string& text, CWnd* wnd) { AddTool(wnd, text); }

void CToolTipCtrl::DelTool(CWnd* wnd) {
  if (m_tools.erase(wnd) && wnd->GetWidget()) wnd->GetWidget()->setToolTip(QString());
}

void CToolTipCtrl::Activate(BOOL active) {
  m_active = active != FALSE;
  for (auto& [wnd, text] : m_tools)
    if (wnd->GetWidget()) wnd->GetWidget()->setToolTip(m_active ? QString::fromStdString(text) : QString());
}

std::string CToolTipCtrl::GetText(CWnd* wnd) const {
  auto it = m_tools.find(wnd);
  return it == m_tools.end() ? std::string() : it->second;
}

HTREEITEM InsertTreeBranch(CTreeCtrl& tree, const std::vector<TreeBranchRow>& rows, HTREEITEM parent, HTREEITEM after) {
  auto* t = Tree(tree.GetWidget());
  if (!t || rows.empty() || !TakesRows(t, parent)) return nullptr;
  auto rowOf = [](const TreeBranchRow& r) {
    auto* item = new TreeRow();
    item->label.assign(r.text);
    item->value = r.data;
    if (r.rowsToCome) item->SetRowsToCome(true);
    return item;
  };
  if (tree.GetImageList(TVSIL_NORMAL)) {
    // Each row needs its picture from the tree: row by row.
    std::vector<HTREEITEM> under{parent};
    HTREEITEM first = nullptr;
    for (const TreeBranchRow& r : rows) {
      const std::size_t depth = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(r.depth, 0)), first ? 1 : 0, under.size() - 1);
      under.resize(depth + 1);
      HTREEITEM made = tree.InsertItem(std::string(r.text), under.back(), depth == 0 ? after : TVI_LAST);
      if (!made) break;
      tree.SetItemData(made, r.data);
      if (r.rowsToCome) SetRowsToCome(tree, made);
      if (!first) first = made;
      under.push_back(made);
    }
    return first;
  }
  // The rows above the next one, by depth; a row deeper than one below its predecessor hangs
  // under the predecessor.
  HTREEITEM top = rowOf(rows.front());
  std::vector<HTREEITEM> above{top};
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::size_t depth = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(rows[i].depth, 1)), 1, above.size());
    above.resize(depth);
    HTREEITEM made = rowOf(rows[i]);
    above.back()->addChild(made);
    above.push_back(made);
  }
  JoinTree(t, parent, after, top);
  return top;
}

void SetTreeRowMaker(CTreeCtrl& tree, std::function<void(HTREEITEM)> makeRows) {
  if (auto* t = Tree(tree.GetWidget())) {
    LiveItemsOf(t);
    LiveItems()[t]->makeRows = std::move(makeRows);
  }
}

bool RowsToCome(CTreeCtrl& tree, HTREEITEM item) {
  auto* t = Tree(tree.GetWidget());
  const TreeRow* row = t && StillInTree(t, item) ? RowOf(item) : nullptr;
  return row && row->rowsToCome;
}

void SetRowsToCome(CTreeCtrl& tree, HTREEITEM item) {
  TreeRow* row = RowOf(item);
  auto* t = Tree(tree.GetWidget());
  if (!row || !t || !StillInTree(t, item)) return;
  while (row->childCount()) tree.DeleteItem(row->child(0));
  // Closed, as a row without rows below: the rows made later must not show open.
  t->setProperty("halvio.expanding", true);
  row->setExpanded(false);
  t->setProperty("halvio.expanding", QVariant());
  row->SetRowsToCome(true);
}

void ClearTreeSelectionQuietly(CTreeCtrl& tree) {
  auto* t = Tree(tree.GetWidget());
  if (!t || !t->currentItem()) return;
  Quiet q(t);
  t->setCurrentItem(nullptr);
  t->clearSelection();
}
