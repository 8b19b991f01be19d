// The in-place editors of the grid cells: a single-line edit box and a drop-down combo box.
// Both pass the grid's navigation keys (Enter, Tab, Shift+Tab, Esc; Up and Down from the edit
// box) to the grid window before the dialog or the editor sees them.
#pragma once

#include "platform/ui/Controls.h"

class ObjGrid;

constexpr UINT IDC_INPLACE_EDIT = 4103;
constexpr UINT IDC_INPLACE_COMBO = 4104;

// Whether the key is held now: the grid and its editors read Shift, Ctrl and Alt so.
bool KeyDown(int vk);

class CInPlaceEdit : public CEdit {
 public:
  explicit CInPlaceEdit(ObjGrid* grid) : m_grid(grid) {}
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  ObjGrid* m_grid;
};

class CInPlaceCombo : public CComboBox {
 public:
  explicit CInPlaceCombo(ObjGrid* grid) : m_grid(grid) {}
  // Keys of the combo box and of its edit field (which routes its input through here).
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // Whether the focus is in the combo box, its edit field or its open list.
  BOOL HasFocusInside() const;

  CBrush* m_selectBrush = nullptr;
  CBrush* m_brush = nullptr;
  COLORREF m_selectTextColour = 0;
  COLORREF m_textColour = 0;
  ObjGrid* m_grid;
};

// Whether a key message is one the editors hand to the grid; its grid key code or 0.
UINT EditorKeyCode(const MSG& msg, BOOL comboBox);
