// Feedback while the program works on the window thread: the wait cursor, and a window's
// painting held back while many rows go into it (it repaints once at the end).
#pragma once

#include <QPointer>
#include <QWidget>

class CWnd;

// The wait cursor over every window of the program for as long as the object lives; nested
// ones stack, and the cursor before the outermost comes back at its end.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// The ordinary cursor for as long as the object lives, inside a wait cursor that is shown:
// for a window that waits for the user in the middle of a longer piece of work.
class CWaitCursorPause {
 public:
  CWaitCursorPause();
  ~CWaitCursorPause();
  CWaitCursorPause(const CWaitCursorPause&) = delete;
  CWaitCursorPause& operator=(const CWaitCursorPause&) = delete;

 private:
  bool m_paused = false;
};

// Painting of a window held back for as long as the object lives, when `hold` is set; at the
// end painting is switched on again (unless it was off before) and the window repainted.
class CRedrawHold {
 public:
  CRedrawHold(CWnd* wnd, bool hold = true);
  ~CRedrawHold();
  CRedrawHold(const CRedrawHold&) = delete;
  CRedrawHold& operator=(const CRedrawHold&) = delete;

 private:
  QPointer<QWidget> m_widget;
};
