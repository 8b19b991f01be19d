// Drag and drop from outside: a drop target registered on a window gets enter, over, leave
// and drop with the dragged data (files, text), the key state and the point.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Wnd.h"

class QEvent;
class QMimeData;

using DROPEFFECT = DWORD;
constexpr DROPEFFECT DROPEFFECT_NONE = 0;
constexpr DROPEFFECT DROPEFFECT_COPY = 1;
constexpr DROPEFFECT DROPEFFECT_MOVE = 2;
constexpr DROPEFFECT DROPEFFECT_LINK = 4;
constexpr UINT CF_TEXT = 1;
constexpr UINT CF_HDROP = 15;

class COleDataObject {
 public:
  explicit COleDataObject(const QMimeData* data = nullptr) : m_data(data) {}
  BOOL IsDataAvailable(UINT format) const;
  std::vector<std::string> GetFileNames() const;  // local files of a file drop
  std::string GetText() const;
  const QMimeData* mimeData() const { return m_data; }

 private:
  const QMimeData* m_data;
};

class COleDropTarget {
 public:
  COleDropTarget();
  virtual ~COleDropTarget();
  BOOL Register(CWnd* wnd);
  void Revoke();
  CWnd* GetWindow() const { return m_wnd; }

  virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
  virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
  virtual void OnDragLeave(CWnd* wnd);
  virtual BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point);

  static COleDropTarget* ForWidget(const QWidget* widget);
  // The translation of Qt's drag events for the registered window; true when handled.
  bool HandleQtEvent(CWnd* wnd, QEvent* event);

 private:
  CWnd* m_wnd = nullptr;
  QPointer<QWidget> m_widget;
  DROPEFFECT m_lastEffect = DROPEFFECT_NONE;
};
