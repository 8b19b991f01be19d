// The base of every bitmap-skinned window: a background bitmap that is the window's whole
// look, sizing to it, dragging by the background and by drag controls, control positions
// from a layout text, accelerators, drops handed to the dialog, and fifteen virtual
// operations in one fixed order that every derived window overrides as it needs.
#pragma once

#include <string>

#include "Halvio/Controls/ControlMessages.h"
#include "Halvio/Controls/Dib.h"
#include "Halvio/Controls/SkinControls.h"
#include "Halvio/Controls/VlkButton.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Ole.h"

class CBmpDialog;
class CTipWnd;

class CBmpDialogDropTarget : public COleDropTarget {
 public:
  DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
  DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
  void OnDragLeave(CWnd* wnd) override;
  BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
};

constexpr UINT SC_CONTEXTHELP_COMMAND = 32822;

class CBmpDialog : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CBmpDialog();
  explicit CBmpDialog(UINT templateId, CWnd* parent = nullptr);
  ~CBmpDialog() override;

  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;

  // The fifteen operations of every skinned window, in this order.
  virtual BOOL PreTranslateHook(MSG* msg);
  virtual void OnMinimize(BOOL minimized);
  virtual BOOL OnDrop(COleDataObject* data, DROPEFFECT effect, CPoint point);
  virtual DROPEFFECT OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point);
  virtual DROPEFFECT OnDragOver(COleDataObject* data, DWORD keyState, CPoint point);
  virtual void OnDragLeave();
  virtual void RestoreWindowPosition();
  virtual void UpdateWindowRegion();
  virtual void PaintOverlay(CDC* dc);
  virtual void PaintSizeGrip(CDC* dc);
  virtual void DrawBackground(CDC* dc, CDib* dib, CRect* dst, CRect* src);
  virtual UINT OnNcHitTest(int x, int y);
  virtual void OnRButtonDown(UINT flags, int x, int y);
  virtual void OnMouseDrag(UINT flags, int x, int y);
  virtual void OnSizeDialog(UINT type, int cx, int cy);

  void SetBackground(UINT bitmapId, CBrush* fillBrush, CPalette* palette);
  void SizeToBackground(int x, int y, BOOL noRedraw);
  void SizeWidthToBackground(int x, int y, BOOL noRedraw);
  void LoadLayout(UINT layoutId, const char* fileName);
  BOOL LoadAccelerators(const char* name);
  int GetClientOffset(CRect* out, BOOL withCaption);
  void PaintBackground(CDC* dc, int dx, int dy);
  void CancelToolTip();
  BOOL ShowToolTip(int id, CWnd* control);
  // Hover tracking of a mouse move (the cursor already in m_cursor).
  void TrackHover(MSG* msg);
  void DeleteTip();
  // The context-help mode's handling of one message; TRUE when the mode took it.
  BOOL HelpModeMessage(MSG* msg);
  void EndHelpMode(int context);
  // Lets the mouse go and gives the window's own cursor back.
  void ReleaseHelpCapture();

  void SkinPresetButton(CVlkButton& b, char label, int downKey, int upKey, int pressedCode, int releasedCode);
  void SkinAMButton(CVlkButton& b, BOOL sticky);
  void SkinFMButton(CVlkButton& b, BOOL sticky);
  void SkinSmallButton(CVlkButton& b, BOOL sticky);
  void SkinSetupButton(CVlkButton& b, BOOL sticky);
  void SkinWideButton(CVlkButton& b, BOOL sticky, int downKey = 0, int upKey = 0, int pressedCode = 0, int releasedCode = 0);
  void SkinSourceButton(CVlkButton& b, BOOL sticky, int downKey = 0, int upKey = 0, int pressedCode = 0, int releasedCode = 0);
  void SkinViewButton(CVlkButton& b, BOOL sticky, int downKey = 0, int upKey = 0, int pressedCode = 0, int releasedCode = 0);
  void SkinPushButton(CVlkButton& b, BOOL sticky, int downKey = 0, int upKey = 0, int pressedCode = 0, int releasedCode = 0);
  void SetControlFont(CSkinStatic* label, CFont* font);
  void SetControlFontFilled(CSkinStatic* label, CFont* font);

  BOOL m_lButtonWasDown = FALSE;
  POINT m_dragAnchor{};
  BOOL m_helpMode = FALSE;
  HCURSOR m_helpCursor = nullptr;
  HACCEL m_hAccel = nullptr;
  BOOL m_capturing = FALSE;
  int m_hoverId = 0;
  BOOL m_tipBlocked = FALSE;
  int m_lastHoverId = 0;
  int m_steadyTicks = 0;
  int m_tipSuppress = 0;
  POINT m_lastCursor{};
  int m_lastSize[2] = {0, 0};
  CTipWnd* m_tip = nullptr;
  POINT m_cursor{};
  int m_lastHitTest = HTCLIENT;
  CBmpDialogDropTarget m_dropTarget;
  int m_height = 0, m_altHeight = 0, m_width = 0, m_altWidth = 0;
  BOOL m_positionRestored = FALSE;
  DWORD m_dragKeyState = 0;
  UINT m_contextMenuId = 0;
  CDib* m_background = nullptr;
  CBrush* m_fillBrush = nullptr;
  CPalette* m_palette = nullptr;
  int m_helpContext = 0;
  class QEventLoop* m_helpLoop = nullptr;

 protected:
  using CWnd::OnNcHitTest;
  using CWnd::OnRButtonDown;
  void OnPaint() override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnKillFocus(CWnd* newWnd) override;
  void OnTimer(UINT_PTR id) override;
  LRESULT OnSysCommandMessage(WPARAM wParam, LPARAM lParam);
  LRESULT OnRButtonDownMessage(WPARAM wParam, LPARAM lParam);
  void OnContextHelp();
  void OnSysCommand(UINT id, LPARAM lParam);
  bool IsDragControl(HWND hwnd) const;
  // The steps of PreTranslateMessage for a skinned window (its own drag, capture and tips);
  // true: the message is used up.
  bool SkinnedMessage(MSG* msg);
  void StoreCursor(const MSG* msg);
  void StopTips();
  bool MouseMoved(MSG* msg, CWnd* target, bool dragControl);
  bool LeftButtonDown(MSG* msg, CWnd* target, bool dragControl);
  bool LeftButtonUp(MSG* msg, CWnd* target, bool dragControl);
  void SkinButton(CVlkButton& b, UINT n, BOOL sticky);
  void SetCodes(CVlkButton& b, int downKey, int upKey, int pressedCode, int releasedCode);
};
