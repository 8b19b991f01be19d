// The non-client side of top-level windows, for the window layer: the frame a window paints
// itself (WM_NCPAINT) and moving a window by its caption.
#pragma once

#include <QMargins>

#include "platform/ui/Wnd.h"

class QMouseEvent;

// Frame and caption around the client area of a window of this style that paints its own.
QMargins NonClientMargins(DWORD style);
// Puts a new top-level window that paints its own frame into a frame widget, which becomes
// the toolkit's window; nothing for any other window.
void MakeNonClientFrame(CWnd* wnd);
// Sizes a window to cx × cy, its frame included when it has one (the client gets the rest).
void ResizeWholeWindow(QWidget* client, int cx, int cy);
// The frame of a window that paints its own, or none.
WndWidget* NonClientFrameOf(const CWnd* wnd);
// The client widget of a frame the layer made, or none.
QWidget* FramedClientOf(const QWidget* frame);
// The toolkit window a window's widget stands for: its frame, or the widget itself.
QWidget* WindowWidgetOf(QWidget* w);
// Whether the widget is a top-level window of the layer (with or without a frame of its own).
bool IsTopLevelWidget(const QWidget* w);
// Default processing of WM_NCPAINT, WM_NCHITTEST and WM_NCACTIVATE: for a framed window, the
// frame and a plain caption in the last activation state, where the point is, and that state
// stored and painted; else nothing, HTCLIENT and 0.
void PaintDefaultFrame(CWnd* wnd);
LRESULT DefaultFrameHitTest(CWnd* wnd, POINT screen);
LRESULT DefaultFrameActivate(CWnd* wnd, BOOL active);

// Moving a window by its caption: begins at a press that the hit test answered HTCAPTION and
// takes the mouse until the button goes up.
void BeginCaptionMove(QWidget* window, QPoint globalAnchor);
// TRUE while a move runs and the event was one of its steps (or its end, then `ended` names
// the moved window).
bool StepCaptionMove(const QMouseEvent* e, QWidget** ended);

// The top-level window the user (or the program) activated last; null when it has gone.
CWnd* LastActiveWindow();
