// What the control files share; users of the controls include Controls.h. Controls.cpp makes
// the controls' widgets by class name and answers for every control (texts, colours, dialog
// codes); each kind has a file of its own: Button.cpp, Static.cpp, Edit.cpp, ComboBox.cpp,
// ListBox.cpp, ImageList.cpp, TreeCtrl.cpp, ScrollBar.cpp, ProgressCtrl.cpp, ToolTipCtrl.cpp.
#pragma once

#include <QComboBox>
#include <QEvent>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <unordered_map>

#include "platform/ui/Controls.h"

namespace control_internal {

// The control's parent is told with WM_COMMAND (id, code) and the control's handle.
void NotifyParent(QWidget* w, UINT code);

// A tree's parent is told with WM_NOTIFY (TreeCtrl.cpp).
LRESULT NotifyTree(QWidget* w, int code, HTREEITEM oldItem, HTREEITEM newItem, UINT action = 0);

// An item opened or closed: the parent is asked first, with the item as it was, and may
// refuse (TVN_ITEMEXPANDING answered TRUE); then it is told.
void ExpandChanged(QTreeWidget* t, QTreeWidgetItem* item, bool expanded);

// Changes made by the program are not reported as the user's. The guards nest; their count is
// kept by widget, not in a named property, which a fill of many tree rows would look up by name
// twice a row.
std::unordered_map<const QWidget*, int>& QuietCounts();
// A widget's entry stays at 0 once its guards end: a guard a row would otherwise cost an
// allocation and a free.
struct Quiet {
  explicit Quiet(QWidget* w) : count(++QuietCounts()[w]) {}
  ~Quiet() { --count; }
  int& count;
};
bool IsQuiet(QWidget* w);

// The item after `start` (wrapping round) whose text equals `text`, or begins with it, without
// regard to case; -1 when none.
int FindItem(int count, int start, const std::function<QString(int)>& textOf, const std::string& text, bool prefix);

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

}  // namespace control_internal
