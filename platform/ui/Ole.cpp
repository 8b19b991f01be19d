/*
 * Turns Qt's drag events into calls on drop targets. A process-wide map from widget to target,
 * filled by Register and thinned by Revoke, is what ForWidget looks up. HandleQtEvent wraps the
 * event's mime data, point and key state for the virtual handlers and translates the effect they
 * return into a Qt drop action. The effect of the latest enter or move is kept in the target,
 * because the drop that follows is carried out with it.
 */
#include "platform/ui/Ole.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <map>

namespace {
std::map<const QWidget*, COleDropTarget*>& Targets() {
  static std::map<const QWidget*, COleDropTarget*> targets;
  return targets;
}

DWORD KeyState(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  DWORD k = 0;
  if (b & Qt::LeftButton) k |= MK_LBUTTON;
  if (b & Qt::RightButton) k |= MK_RBUTTON;
  if (m & Qt::ShiftModifier) k |= MK_SHIFT;
  if (m & Qt::ControlModifier) k |= MK_CONTROL;
  if (m & Qt::AltModifier) k |= 0x20;  // MK_ALT
  return k;
}

// The first matching bit wins, with move before copy before link: COPY|MOVE (3) becomes
// MoveAction.
Qt::DropAction ToQt(DROPEFFECT e) {
  if (e & DROPEFFECT_MOVE) return Qt::MoveAction;
  if (e & DROPEFFECT_COPY) return Qt::CopyAction;
  if (e & DROPEFFECT_LINK) return Qt::LinkAction;
  return Qt::IgnoreAction;
}
}  // namespace

BOOL COleDataObject::IsDataAvailable(UINT format) const {
  if (!m_data) return FALSE;
  // Links to web pages also arrive as URLs, so a drag counts as files when at least one URL is
  // local.
  if (format == CF_HDROP) return m_data->hasUrls() && !GetFileNames().empty() ? TRUE : FALSE;
  if (format == CF_TEXT) return m_data->hasText() ? TRUE : FALSE;
  return FALSE;
}

std::vector<std::string> COleDataObject::GetFileNames() const {
  std::vector<std::string> out;
  if (!m_data) return out;
  for (const QUrl& u : m_data->urls())
    if (u.isLocalFile()) out.push_back(u.toLocalFile().toStdString());
  return out;
}

std::string COleDataObject::GetText() const { return m_data ? m_data->text().toStdString() : std::string(); }

COleDropTarget::COleDropTarget() = default;

COleDropTarget::~COleDropTarget() { Revoke(); }

BOOL COleDropTarget::Register(CWnd* wnd) {
  if (!wnd || !wnd->GetWidget()) return FALSE;
  // Ends the earlier registration first, so one target serves one window at a time.
  Revoke();
  m_wnd = wnd;
  m_widget = wnd->GetWidget();
  Targets()[m_widget] = this;
  m_widget->setAcceptDrops(true);
  return TRUE;
}

void COleDropTarget::Revoke() {
  if (m_widget) {
    Targets().erase(m_widget);
    m_widget->setAcceptDrops(false);
  }
  // m_widget is a QPointer and reads null once the widget is destroyed, so the erase by key above
  // is skipped; this sweep by value still takes the target out, and no entry points to it after
  // its destructor.
  for (auto it = Targets().begin(); it != Targets().end();) it = it->second == this ? Targets().erase(it) : std::next(it);
  m_widget = nullptr;
  m_wnd = nullptr;
}

COleDropTarget* COleDropTarget::ForWidget(const QWidget* widget) {
  auto it = Targets().find(widget);
  return it == Targets().end() ? nullptr : it->second;
}

DROPEFFECT COleDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
void COleDropTarget::OnDragLeave(CWnd*) {}
BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint) { return FALSE; }

bool COleDropTarget::HandleQtEvent(CWnd* wnd, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
      auto* e = static_cast<QDragMoveEvent*>(event);
      COleDataObject data(e->mimeData());
      const QPoint p = e->position().toPoint();
      const DWORD keys = KeyState(e->buttons(), e->modifiers());
      m_lastEffect = event->type() == QEvent::DragEnter ? OnDragEnter(wnd, &data, keys, CPoint(p.x(), p.y()))
                                                        : OnDragOver(wnd, &data, keys, CPoint(p.x(), p.y()));
      if (m_lastEffect == DROPEFFECT_NONE) {
        e->ignore();
      } else {
        e->setDropAction(ToQt(m_lastEffect));
        e->accept();
      }
      return true;
    }
    case QEvent::DragLeave:
      OnDragLeave(wnd);
      return true;
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      COleDataObject data(e->mimeData());
      const QPoint p = e->position().toPoint();
      // A last effect of MOVE (2) reaches OnDrop as 2; NONE is replaced by COPY (1).
      const DROPEFFECT effect = m_lastEffect != DROPEFFECT_NONE ? m_lastEffect : DROPEFFECT_COPY;
      if (OnDrop(wnd, &data, effect, CPoint(p.x(), p.y()))) {
        e->setDropAction(ToQt(effect));
        e->accept();
      } else {
        e->ignore();
      }
      return true;
    }
    default:
      return false;
  }
}
