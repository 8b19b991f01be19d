// The program's own message box, in the skin of its other dialogs, and the question whether
// to start a downloaded application update now.
#pragma once

#include <string>

#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/VlkButton.h"

constexpr UINT IDD_MESSAGE_BOX = 539;
constexpr UINT IDD_NEW_APP = 522;

// Styles the program passes (the values of the system's MB_ constants); any other value is
// an OK-only box.
constexpr int kMessageBoxOk = 0;
constexpr int kMessageBoxOkCancel = 1;
constexpr int kMessageBoxYesNo = 4;
// The program's own: files of the names to be written are there. Answers kAnswerReplace,
// kAnswerKeepBoth, kAnswerSkip or IDCANCEL; Enter keeps both.
constexpr int kMessageBoxReplaceKeepSkip = 0x4000;
constexpr int kAnswerReplace = 100, kAnswerKeepBoth = 101, kAnswerSkip = 102;

class CMessageBoxDlg : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CMessageBoxDlg(const std::string& title, const std::string& text, int style, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  CVlkButton m_okButton;   // 3, OK-only boxes
  CVlkButton m_yesButton;  // 1, "Yes" or "OK"
  CVlkButton m_noButton;   // 2, "No" or "Cancel"
  CVlkButton m_skipButton;  // 4, "Skip" (kMessageBoxReplaceKeepSkip only)
  std::string m_title;
  std::string m_text;
  int m_style;

 protected:
  void OnOkOnly();
  void OnSkip();
  bool IsOkOnly() const {
    return m_style != kMessageBoxOkCancel && m_style != kMessageBoxYesNo && m_style != kMessageBoxReplaceKeepSkip;
  }
};

// Shows the box modally and returns IDOK, IDCANCEL, IDYES or IDNO. An OK-only box answers
// IDOK however it is closed. The parent may be null.
int ShowMessageBox(const std::string& caption, const std::string& text, int style, CWnd* parent = nullptr);

class CNewAppDialog : public CBlueDialog {
 public:
  explicit CNewAppDialog(double sizeMB, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CVlkButton m_continue;  // IDOK: update now
  CVlkButton m_cancel;    // IDCANCEL: later
  double m_sizeMB;
};
