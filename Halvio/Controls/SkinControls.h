// Thin controls that show text over the skins and answer the tooltip and help messages:
// a label that keeps and paints its own text, an owner-drawn combo box whose edit field
// reports Enter to the dialog, and an edit field with a tooltip and help id.
#pragma once

#include <string>

#include "Halvio/Controls/ControlMessages.h"
#include "platform/ui/Controls.h"

// The text colour of labels over the main window's dark display panel.
constexpr COLORREF kDisplayTextColor = RGB(255, 251, 240);

class CSkinStatic : public CStatic {
  DECLARE_MESSAGE_MAP()
 public:
  void SetText(const std::string& text);
  const std::string& GetText() const { return m_text; }

  std::string m_text;
  BOOL m_hidden = FALSE;
  BOOL m_fill = TRUE;
  CBrush* m_fillBrush = nullptr;
  CPalette* m_palette = nullptr;
  // Black over the light skins; the main window's display panel is dark and gives its texts
  // the light one below.
  COLORREF m_textColor = RGB(0, 0, 0);

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  LRESULT OnGetHelpId(WPARAM, LPARAM);
  LRESULT OnSetTextMessage(WPARAM, LPARAM);
  LRESULT OnGetTextMessage(WPARAM, LPARAM);
};

class CSkinComboBox : public CComboBox {
  DECLARE_MESSAGE_MAP()
 public:
  ~CSkinComboBox() override;
  // Owner drawing of one item (the combo box asks for it while painting its list).
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void MeasureItem(LPMEASUREITEMSTRUCT item);

  CBrush* m_selBrush = nullptr;
  CBrush* m_brush = nullptr;
  COLORREF m_selTextColor = 0;
  COLORREF m_textColor = 0;
  std::string m_tooltip;
  CWnd* m_edit = nullptr;
  BOOL m_subclassEdit = FALSE;
  WNDPROC m_oldEditProc = nullptr;
  int m_helpId = 0;
  BOOL m_droppedDown = FALSE;
  // Takes the edit field's procedure over when `m_subclassEdit` asks for it, once. The first
  // paint does it; a box whose toolkit paints it without a paint message is set up by its
  // window, which calls this itself.
  void SubclassEdit();

 protected:
  void PreSubclassWindow() override;
  void OnStyleChanged() override;
  void OnPaint() override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
  void OnDropDown();
  void OnCloseUp();
  LRESULT OnGetTooltipText(WPARAM, LPARAM);
  LRESULT OnGetHelpId(WPARAM, LPARAM);
  void InstallDelegate();
  static LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

class CSkinEdit : public CEdit {
  DECLARE_MESSAGE_MAP()
 public:
  int m_helpId = 0;
  std::string m_tooltip;

 protected:
  LRESULT OnGetTooltipText(WPARAM, LPARAM);
  LRESULT OnGetHelpId(WPARAM, LPARAM);
};
