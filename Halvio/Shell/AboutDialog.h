// The About box: the product, the notices of the outside components and the system report.
#pragma once

#include <string>

#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/VlkButton.h"

class CAboutDlg : public CBlueDialog {
 public:
  CAboutDlg();
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CVlkButton m_okButton;
  std::string m_notices;
  std::string m_systemInfo;
};

// The fixed notices text of the About box.
const char* AboutNotices();
