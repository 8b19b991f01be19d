// The one item painter of the owner-drawn lists and combo boxes: each item is painted by the
// control's DrawItem through a borrowed device context, and sized by the control.
#pragma once

#include <QStyledItemDelegate>
#include <functional>

#include "platform/ui/Controls.h"

class OwnerDrawItemDelegate : public QStyledItemDelegate {
 public:
  using DrawFn = std::function<void(DRAWITEMSTRUCT*)>;
  using SizeFn = std::function<QSize(int row)>;
  // ctlType: the DRAWITEMSTRUCT control type; withFocus: the focused item carries ODS_FOCUS.
  OwnerDrawItemDelegate(CWnd* owner, UINT ctlType, bool withFocus, DrawFn draw, SizeFn size, QObject* parent)
      : QStyledItemDelegate(parent),
        m_owner(owner),
        m_ctlType(ctlType),
        m_withFocus(withFocus),
        m_draw(std::move(draw)),
        m_size(std::move(size)) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    CDC dc;
    dc.Borrow(painter);
    DRAWITEMSTRUCT dis;
    dis.CtlType = m_ctlType;
    dis.CtlID = static_cast<UINT>(m_owner->GetDlgCtrlID());
    dis.itemID = static_cast<UINT>(index.row());
    dis.itemState = ((option.state & QStyle::State_Selected) ? ODS_SELECTED : 0) |
                    ((m_withFocus && (option.state & QStyle::State_HasFocus)) ? ODS_FOCUS : 0);
    dis.hwndItem = m_owner->m_hWnd;
    dis.hDC = &dc;
    const QRect r = option.rect;
    dis.rcItem = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    m_draw(&dis);
    dc.End();
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override { return m_size(index.row()); }

 private:
  CWnd* m_owner;
  UINT m_ctlType;
  bool m_withFocus;
  DrawFn m_draw;
  SizeFn m_size;
};
