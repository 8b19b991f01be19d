// The base of the program's small dialogs: the system frame with a caption bar painted by
// the dialog itself, the dialog font on every control, the skin colours behind edits, lists
// and the dialog, a fixed size with a correction for large-font screens, and control
// positions from a layout text. And the page base of the settings sheet and the wizard.
#pragma once

#include <string>

#include "Halvio/Controls/BmpDialog.h"
#include "platform/ui/Dialog.h"

// The framework's help commands.
constexpr UINT ID_HELP = 0xE146;
constexpr UINT ID_DEFAULT_HELP = 0xE147;

// Caption button kinds, as drawn by DrawCaptionButton.
constexpr UINT DFCS_CAPTIONCLOSE = 0x0000;
constexpr UINT DFCS_CAPTIONMIN = 0x0001;
constexpr UINT DFCS_CAPTIONMAX = 0x0002;
constexpr UINT DFCS_CAPTIONRESTORE = 0x0003;
constexpr UINT DFCS_CAPTIONHELP = 0x0004;

class CBlueDialog : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CBlueDialog(UINT templateId, BOOL largeFontFix, CWnd* parent = nullptr);
  ~CBlueDialog() override;

  void DoDataExchange(CDataExchange* dx) override { CDialog::DoDataExchange(dx); }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;
  virtual void OnSetFont(CFont*) {}

  // The three operations derived dialogs continue from, in this order.
  virtual void OnNcPaint(WPARAM region);  // region handle, 1 = the whole window
  virtual BOOL OnNcActivate(BOOL active);
  virtual void OnSetText(const char* text);

  // The size given here is the client area's, and layout texts place controls in client
  // coordinates: every dialog's fixed size and its text were laid out together that way, with
  // the frame and caption around them.
  void SetSize(int cx, int cy);
  void LoadLayout(UINT layoutId, const char* fileName);
  // The caption bar drawn into `dc` (its origin at the bar's top-left) for the given state.
  void DrawCaption(CDC* dc, BOOL active);
  CRect GetCaptionRect() const;
  // The 5 px added at 120 DPI when the flag is set, else 0.
  int LargeFontCorrection() const;

  int m_cy = 0;
  int m_cx = 0;
  BOOL m_largeFontFix = FALSE;
  BOOL m_active = FALSE;
  CBitmap m_captionBitmaps[2];
  CSize m_captionSize;
  std::string m_caption;

 protected:
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
  void OnHelp();
  void PaintCaption();
  int DrawCaptionButtons(CDC* dc, int width, int height);
};

class CBmpPage : public CBmpDialog {
 public:
  explicit CBmpPage(UINT templateId, CWnd* parent = nullptr) : CBmpDialog(templateId, parent) {}
  BOOL OnInitDialog() override { return CBmpDialog::OnInitDialog(); }
  void OnOK() override {}  // Enter does not close a page

  // Called by the sheet when the page is shown and when it is left.
  virtual BOOL OnSetActive();
  virtual BOOL OnKillActive();
};
