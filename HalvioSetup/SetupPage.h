// The installer's page base: Arial fonts of fixed pixel sizes, patterned backgrounds, fixed
// colours, the painted caption, a fixed size and control places from a layout text. The
// pages' push buttons are the monitor's bitmap buttons.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/Dib.h"
#include "HalvioMonitor/MonitorButton.h"

constexpr UINT IDC_BACK = 1017;
constexpr UINT IDC_HELPBTN = 1030;
constexpr UINT IDC_TITLE = 1026;

class CSetupPage : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CSetupPage(UINT templateId, CWnd* parent, BOOL largeFontFix = TRUE);
  ~CSetupPage() override;

  BOOL OnInitDialog() override;
  // The class name the driver and the screenshots go by.
  virtual const char* ClassName() const = 0;

  // The shared set-up of a page: caption, base, size, button bitmaps, layout, title font.
  void SetUpPage(int cx, int cy, UINT layoutId, const char* layoutName, std::initializer_list<UINT> buttons);
  void OnBack();
  void ConfirmCancel();
  void OnCancel() override { ConfirmCancel(); }
  void OnOK() override { EndDialog(IDOK); }
  // Opens the page's help topic (none: nothing).
  void OnHelpButton();

  // Places the controls from a layout text (window coordinates); with "/debug" at 96 DPI
  // writes the current places instead.
  void LoadLayout(UINT layoutId, const char* layoutName);
  // The bitmap button bound to a control id (made on first use).
  monitor::CVlkButton& Button(UINT id);
  // For the driver: a click on a control as the user makes it.
  void Click(UINT id);

  CFont m_bodyFont;
  CFont m_titleFont;
  CDib m_bitmap1, m_bitmap2, m_bitmap3;
  CDib m_header, m_separator;
  CBrush m_brush1, m_brush2, m_brush3;
  std::string m_helpTopic;

 protected:
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  LRESULT OnCreateMsg(WPARAM, LPARAM);
  LRESULT OnDrive(WPARAM, LPARAM);
  std::vector<std::unique_ptr<monitor::CVlkButton>> m_buttons;
  std::vector<UINT> m_buttonIds;
};

// The folder browser of the pages.
class CFolderPicker {
 public:
  CFolderPicker(const std::string& title, const std::string& start) : m_title(title), m_start(start) {}
  std::string Browse();
  std::string m_title;
  std::string m_start;
};

// The wait cursor the copy page keeps while the integration step runs.
void BeginSetupWaitCursor();
void EndSetupWaitCursor();
