// The heading bar at the top of a grid: its column set, the sort mark and the press state of
// the mouse operations. Painting and the mouse operations live with the grid window.
#pragma once

#include "Halvio/Controls/GridColumns.h"
#include "platform/core/Types.h"

class CWnd;
class CBitmap;

class ObjHeader {
 public:
  // Whether both sort arrow bitmaps are set, so that the sorted heading is marked.
  bool HasSortArrows() const { return sortUpBitmap && sortDownBitmap; }
  // Marks the sorted heading and repaints the bar.
  void SetSortMark(int column, BOOL ascending);
  void Repaint();
  // Forgets any press, capture or resize in progress.
  void ResetPress();

  CWnd* owner = nullptr;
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
};
