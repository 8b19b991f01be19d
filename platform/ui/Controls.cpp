// The controls' widgets by class name, and what every control answers through them: its text,
// its colours from the parent, the keys it keeps from its dialog. Each kind has a file of its
// own (ControlsInternal.h).
#include "platform/ui/Controls.h"
#include "platform/ui/ControlsInternal.h"
#include "platform/ui/WindowScrollBars.h"

#include <QApplication>
#include <QIntValidator>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTreeWidget>
#include <strings.h>

using namespace control_internal;

namespace control_internal {

// Sends WM_COMMAND with the control's ID in the low word and the code in the high word.
// SendMessage returns after the parent has handled it, so the parent's code runs inside the Qt
// signal. A widget with no CWnd, handle or parent window sends nothing.
void NotifyParent(QWidget* w, UINT code) {
  CWnd* wnd = CWnd::FromWidget(w);
  if (!wnd || !wnd->m_hWnd) return;
  CWnd* parent = wnd->GetParent();
  if (!parent) return;
  parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(wnd->GetDlgCtrlID()), static_cast<WORD>(code)),
                      reinterpret_cast<LPARAM>(wnd->m_hWnd));
}

std::unordered_map<const QWidget*, int>& QuietCounts() {
  // The map is never freed, so it can still be used while static objects are destroyed at exit. It
  // holds counts rather than flags, so quiet stretches can nest.
  static auto* counts = new std::unordered_map<const QWidget*, int>();
  return *counts;
}

bool IsQuiet(QWidget* w) {
  // A lookup with find adds no entry for a widget that was never quiet.
  auto it = QuietCounts().find(w);
  return it != QuietCounts().end() && it->second > 0;
}

int FindItem(int count, int start, const std::function<QString(int)>& textOf, const std::string& text, bool prefix) {
  const QString s = QString::fromStdString(text);
  // Starts after `start`, wraps round and tests `start` itself last: with 3 items and start 1 the
  // order is 2, 0, 1, and start -1 gives 0, 1, 2. The second remainder keeps the index from going
  // negative for lower starts. With no items the loop does not run, so nothing is divided by zero.
  for (int k = 1; k <= count; ++k) {
    const int i = ((start + k) % count + count) % count;
    const QString t = textOf(i);
    if (prefix ? t.startsWith(s, Qt::CaseInsensitive) : QString::compare(t, s, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

}  // namespace control_internal

namespace {

std::string ToCrLf(const QString& s) {
  std::string out;
  // Going byte by byte is sound in UTF-8, where a newline byte is never part of a longer
  // character.
  for (char c : s.toStdString()) {
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  return out;
}

}  // namespace

// Builds the Qt widget for a class name, compared without regard to case, and turns its signals
// into messages to the parent. Each connection has the widget as its context and so ends with it.
// The lambdas hold the widget and not a CWnd, because none can be attached before this returns.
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
    // There is no quiet test, unlike the multi-line case: a classic single-line edit also reports
    // EN_CHANGE for text set by the program.
    QObject::connect(e, &QLineEdit::textChanged, e, [e] { NotifyParent(e, EN_CHANGE); });
    return e;
  }
  if (is("ComboBox")) {
    auto* c = new ComboWidget(parent);
    // The two low bits are one number: CBS_DROPDOWNLIST (3) contains the bits of both CBS_SIMPLE
    // (1) and CBS_DROPDOWN (2), so a test of single bits would make it editable.
    c->setEditable((style & 0x3) == CBS_DROPDOWN || (style & 0x3) == CBS_SIMPLE);
    c->FitField();
    // activated fires only when the user picks an item, even the same one again, so SetCurSel
    // sends no CBN_SELCHANGE.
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
    // Captured by value, so a later change of the style does not alter what is reported.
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
    // Without this policy Qt does not emit customContextMenuRequested, and NM_RCLICK below depends
    // on it.
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    // Qt passes the new item first, NotifyTree takes the old one first.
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
      const UINT code = ScrollCodeOfSliderAction(action);
      if (code == SB_ENDSCROLL) return;
      const UINT msg = s->orientation() == Qt::Horizontal ? WM_HSCROLL : WM_VSCROLL;
      // When actionTriggered fires, sliderPosition already has the new place but value does not,
      // so the position is read from the former. The message has 16 bits for it.
      parent->SendMessage(msg, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(s->sliderPosition())),
                          reinterpret_cast<LPARAM>(wnd->m_hWnd));
    });
    return s;
  }
  if (is("msctls_progress32")) {
    auto* p = new QProgressBar(parent);
    p->setTextVisible(false);
    p->setRange(0, 100);
    // A new QProgressBar stands below its minimum until it gets a value.
    p->setValue(0);
    return p;
  }
  auto* w = new WndWidget(parent);
  // CButton's mouse press looks at this policy before it takes the focus, so a group box never
  // takes it by a click.
  if (is("Button") && (style & BS_TYPEMASK) != BS_GROUPBOX) w->setFocusPolicy(Qt::StrongFocus);
  return w;
}

// Tells the dialog which keys a control wants for itself. Buttons and statics are recognised by
// their CWnd class, since their widgets are plain WndWidgets, and the others by their Qt class.
// Zero claims no keys.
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
  // DLGC_WANTALLKEYS lets a multi-line edit have Enter, which would otherwise press the default
  // button.
  if (qobject_cast<QPlainTextEdit*>(w)) return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL | DLGC_WANTALLKEYS;
  if (qobject_cast<QLineEdit*>(w)) return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
  if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w)) return DLGC_WANTCHARS | DLGC_WANTARROWS;
  if (qobject_cast<QScrollBar*>(w)) return DLGC_WANTARROWS;
  return 0;
}

// What the user can edit or pick is read from the widget, as the stored text may be behind it;
// other controls answer with the stored text.
std::string ControlText(const CWnd* wnd, const std::string& stored) {
  QWidget* w = wnd ? wnd->GetWidget() : nullptr;
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return ToCrLf(e->toPlainText());
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText().toStdString();
  return stored;
}

// Asks the parent for colours as the classic controls do: the handler sets the text colour in the
// device context it is given and returns a background brush, and both go into the widget's
// palette. The brush stays the handler's property and is not freed here.
void ApplyCtlColor(CWnd* wnd) {
  QWidget* w = wnd->GetWidget();
  CWnd* parent = wnd->GetParent();
  if (!w || !parent || !parent->m_hWnd) return;
  // A read-only edit asks with the message of a static, and a progress bar does not ask at all.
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
    // The list has a device context of its own, so its text colour does not mix with the field's.
    // This runs before the test of the parent's brush, so the list can be coloured even when the
    // field is not.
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
  // A null image has no first pixel to read, so such a brush falls back to its plain colour.
  const bool pattern = fill.style() == Qt::TexturePattern && !fill.textureImage().isNull();
  const QColor back = pattern ? QColor(fill.textureImage().pixel(0, 0)) : fill.color();
  // Fields and lists paint their background with Base, while the automatic fill switched on below
  // uses Window.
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
