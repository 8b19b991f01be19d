// The start-up splash: one picture, centred and topmost, until the main window's second tick.
#pragma once

#include "Halvio/Controls/VlkButton.h"
#include "platform/ui/Dialog.h"

class CSplashDialog : public CDialog {
 public:
  explicit CSplashDialog(CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void DoDataExchange(CDataExchange* dx) override;

  CVlkButton m_picture;
};
