// Two small skinned controls of the program's dialogs: a list box with a check box per line,
// drawn with the program's own check images and colours, and an owner-painted progress bar.
#pragma once

#include "platform/ui/Controls.h"

class dualargv;

// Notification of a check-list box whose check state changed by the user.
constexpr UINT CLBN_CHKCHANGE = 40;

class CLocalCheckListBox : public CListBox {
 public:
  CLocalCheckListBox();
  ~CLocalCheckListBox() override;

  // Texts are the keys; the values are check states (0 unchecked, 1 checked, 2 indeterminate).
  void SetItems(const dualargv& list);
  int GetItems(dualargv& list);
  BOOL IsAnyChecked();

  void SetCheck(int index, int state);
  int GetCheck(int index) const;
  void Enable(int index, BOOL enabled = TRUE);
  BOOL IsEnabled(int index) const;

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  int ItemHeight() const;

  COLORREF m_selBackColor = 0x996600;
  COLORREF m_backColor = 0xF0FBFF;
  CBitmap m_checkImages;
  CSize m_checkSize;

 protected:
  void PreSubclassWindow() override;
  void OnStyleChanged() override;
  void InstallDelegate();
  void Toggle(int index);
};

class CLocalProgress : public CStatic {
  DECLARE_MESSAGE_MAP()
 public:
  void SetRange(short lower, short upper);
  int SetPos(int pos);

  int m_lower = 0;
  int m_upper = 100;
  int m_pos = 0;

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
  void OnDrawItem(int, LPDRAWITEMSTRUCT) override;
  void PaintBar(CDC* dc);
};
