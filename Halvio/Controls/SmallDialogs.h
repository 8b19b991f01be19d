// Two small dialogs: the notice that the radio's stations were updated (rescan or not), and
// the start-up prompt that the PC's volume settings no longer match the calibration.
#pragma once

#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/VlkButton.h"

constexpr UINT IDD_STATIONS_UPDATED = 147;
constexpr UINT IDD_VOLUME_CHANGE = 149;
// End codes of the volume prompt besides IDOK (new calibration) and IDCANCEL (ignore).
constexpr int IDC_USE_CALIBRATION = 1228;
constexpr int IDC_LEAVE_ALONE = 1425;

class CStationsUpdated : public CBlueDialog {
 public:
  explicit CStationsUpdated(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CVlkButton m_yes;
  CVlkButton m_no;
};

class CVolumeChange : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CVolumeChange(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CVlkButton m_okButton;
  CVlkButton m_calibrate;  // IDOK, hidden
  CVlkButton m_ignore;     // IDCANCEL, hidden
  CVlkButton m_useCalibration;
  CVlkButton m_help;
  CButton m_alwaysOriginal;
  int m_leaveAlone = -1;
  BOOL m_noPrompt = FALSE;

 protected:
  void OnOkButton();
  void OnUseCalibration();
  void OnHelpButton();
  void OnDestroy() override;
};

// The two dialogs' templates, registered once (also done by their constructors).
void RegisterSmallDialogTemplates();
