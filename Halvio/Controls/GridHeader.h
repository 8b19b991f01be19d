// The heading bar at the top of a grid: its column set, the sort mark and the press state of
// the mouse operations. Painting and the mouse operations live with the grid window.
#pragma once

#include "Halvio/Controls/GridColumns.h"
#include "platform/core/Types.h"
#include "platform/ui/Gdi.h"

class CWnd;
class CBitmap;
class CBrush;
class CDC;
class CFont;
class ObjGrid;

class ObjHeader {
 public:
  // Whether both sort arrow bitmaps are set, so that the sorted heading is marked.
  bool HasSortArrows() const { return sortUpBitmap && sortDownBitmap; }
  // Marks the sorted heading and repaints the bar.
  void SetSortMark(int column, BOOL ascending);
  void Repaint();
  // Forgets any press, capture or resize in progress.
  void ResetPress();
  // Mouse events of the bar (client coordinates of the grid window); TRUE when the event
  // belonged to the bar, which the rows then ignore.
  BOOL OnLButtonDown(UINT flags, int x, int y);
  BOOL OnMouseMove(UINT flags, int x, int y);
  BOOL OnLButtonUp(UINT flags, int x, int y);
  void OnCancelMode();
  BOOL OnRButtonDown(UINT flags, int x, int y);
  // Tracks the heading menu for a request over the bar; TRUE when the point lies in the bar.
  BOOL OnContextMenu(CWnd* window, POINT screenPoint);
  // Paints the bar.
  void Paint(CDC* dc);
  // Index of the heading under x (its right edge - 2 lies right of x), or -1.
  int HeadingAt(int x) const;
  // Left edge of a heading on the window.
  int HeadingLeft(int heading) const;

  CWnd* owner = nullptr;
  ObjGrid* grid = nullptr;
  ObjColumn columns;
  int height = 0;
  BOOL sortableHeadings = FALSE;
  UINT resizeCursorId = 0;
  UINT menuId = 0;
  BOOL pressed = FALSE;
  BOOL pushed = FALSE;
  BOOL resizing = FALSE;
  BOOL captured = FALSE;
  int hitHeading = -1;
  CBitmap* sortUpBitmap = nullptr;    // not owned
  CBitmap* sortDownBitmap = nullptr;  // not owned
  int markedColumn = -1;
  BOOL markAscending = TRUE;
  CFont* headingFont = nullptr;       // not owned
  CFont* secondFont = nullptr;        // heading 1 only; not owned
  CBrush* backgroundBrush = nullptr;  // right of the last heading; not owned
  COLORREF shadowColour = RGB(160, 160, 160);
  COLORREF faceColour = RGB(240, 240, 240);
  COLORREF highlightColour = RGB(227, 227, 227);

 private:
  friend class ObjGrid;
  bool InBar(int x, int y) const;
  // Within 2 pixels of the right edge of a resizable heading.
  bool AtResizeBoundary(int x) const;
};
