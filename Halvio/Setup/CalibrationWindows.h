// The windows around the volume calibration: the calibration dialog of the settings, the
// wizard's calibration page, and the wizard's sound-card check page.
#pragma once

#include <memory>

#include "Halvio/Controls/LocalControls.h"
#include "Halvio/Setup/SetupSounds.h"
#include "Halvio/Setup/VolumeCalibration.h"
#include "Halvio/Setup/WizardFrame.h"

// The controller under a window: ticks, the quieter box and the slider.
class CCalibrationWindow {
 protected:
  CCalibrationWindow(ISetupHost& host, ICalibrationAudio& audio, bool wizard) : m_cal(host, audio, wizard) {}
  // Shows the method's controls; the wizard page hides Next, Help and Skip in the automatic run.
  void Setup(CWnd& wnd, CLocalProgress& progress);
  // One timer tick; returns the dialog's end code, 0 to go on.
  int Step(CWnd& wnd, CLocalProgress& progress);
  void Quieter(CWnd& wnd);
  void Slider(CWnd& wnd);
  void BindFace(CDataExchange* dx);
  void ShowFace(int phase);

 public:
  CVolumeCalibration m_cal;
  bool m_inTick = false;  // a tick that comes while a message box of an earlier one is open
  // The manual comparison's picture of what sounds now: the computer's tone or the radio's buzzer.
  CStatic m_face;
  CBitmap m_faces[2];
  int m_shownFace = -1;
};

// The calibration dialog (dialog 104): automatic with newer radio firmware, else manual.
class CCalibrateVolume : public CBlueDialog, public CCalibrationWindow {
  DECLARE_MESSAGE_MAP()
 public:
  CCalibrateVolume(ISetupHost& host, ICalibrationAudio& audio, int radioVolume, int page, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  CLocalProgress m_progress;
  CVlkButton m_ok, m_help, m_cancel;
  int m_radioVolume;
  int m_page;  // the main window's page: the radio goes back to its source on close
  ISetupHost& m_host;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  void OnHScroll(UINT, UINT, CWnd*) override { Slider(*this); }
  void OnQuieter() { Quieter(*this); }
  void OnHelpButton();
};

// State 2 of the wizard.
class CSetupCalibrateVolume : public CWizardPage, public CCalibrationWindow {
  DECLARE_MESSAGE_MAP()
 public:
  CSetupCalibrateVolume(ISetupHost& host, ICalibrationAudio& audio);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnNext() override;
  void OnCancel() override;

  CLocalProgress m_progress;
  int m_savedMute = 0;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  void OnHScroll(UINT, UINT, CWnd*) override { Slider(*this); }
  void OnQuieter() { Quieter(*this); }
};

// State 1 of the wizard: music through the sound card, the radio on its PC input.
class CAudioConnection : public CWizardPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CAudioConnection(ISetupHost& host);
  BOOL OnInitDialog() override;
  void Poll();
  int m_shownConnected = 0;
  CLoopedSound m_sound;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  void OnHScroll(UINT, UINT, CWnd*) override;
};
