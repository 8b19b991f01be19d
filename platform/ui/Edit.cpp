/*
 * Implements the edit control over two Qt widgets, QLineEdit for a single line and QPlainTextEdit
 * for several. The text and selection methods cast m_widget to find which one is there; with
 * neither, they change no widget and return a plain default. m_text and m_style hold what a widget
 * is filled and created from, and focus changes go to the parent as EN_ notifications once the
 * base class has handled them.
 */
#include "platform/ui/Controls.h"
#include "platform/ui/ControlsInternal.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

using namespace control_internal;

// ---- edits ------------------------------------------------------------------------------------

namespace {

QString FromCrLf(const std::string& s) {
  QString q = QString::fromStdString(s);
  q.remove('\r');
  return q;
}

}  // namespace

QWidget* CEdit::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("Edit", m_style, parent); }

void CEdit::ApplyText() {
  if (auto* e = qobject_cast<QLineEdit*>(m_widget.data())) {
    const QString t = QString::fromStdString(m_text);
    // Setting equal text again would move the cursor to the end and drop the undo history, so only
    // a real difference reaches the line edit.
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
    // A negative end means the end of the text: with 5 characters, SetSel(1, -1) selects the 4
    // from index 1.
    if (end < 0 || end > len) end = len;
    e->setSelection(start, end - start);
  } else if (auto* e = qobject_cast<QPlainTextEdit*>(m_widget.data())) {
    QTextCursor c = e->textCursor();
    const int len = static_cast<int>(e->toPlainText().size());
    c.setPosition(std::clamp(start, 0, len));
    // KeepAnchor leaves the anchor at start and moves only the cursor, which is what makes the
    // selection.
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
  // The style bit changes even with no widget yet, since CreateWidget builds one from m_style.
  if (readOnly) m_style |= ES_READONLY;
  else m_style &= ~ES_READONLY;
  if (auto* e = qobject_cast<QLineEdit*>(m_widget.data())) e->setReadOnly(readOnly);
  else if (auto* e = qobject_cast<QPlainTextEdit*>(m_widget.data())) e->setReadOnly(readOnly);
  return TRUE;
}

int CEdit::GetLineCount() const {
  // Blocks are paragraphs, so a long line wrapped on screen counts once.
  if (auto* e = qobject_cast<QPlainTextEdit*>(m_widget.data())) return e->document()->blockCount();
  return 1;
}
