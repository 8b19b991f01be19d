// The settings sheet and the maintenance dialogs as the application opens them: they take the
// place of the stand-ins of the dialogs they are, and every other dialog is the one given.
#pragma once

#include <memory>

#include "Halvio/Shell/ShellDialogs.h"

class SettingsDialogs : public ShellDialogs {
 public:
  // `others` answers the dialogs that are not ours (null: the stand-ins).
  explicit SettingsDialogs(std::unique_ptr<ShellDialogs> others = nullptr);

  int RunUninstallDialog(CWnd* parent) override;
  int RunSetupSheet(const char* title, int firstPage, CWnd* parent) override;
  int RunFileUpdate(CWnd* parent) override;
  int RunNewFilesDialog(argcargv& files, CWnd* parent) override;
  int RunRadioScan(CWnd* parent) override;

  int ShowMessageBox(const char* caption, const char* text, UINT style, CWnd* parent) override;
  int RunSetupWizard() override;
  int RunWebStationUpdate(const char* targetPath, CWnd* parent) override;
  int RunWebUpdateDialog(CWnd* parent, std::string* installer) override;
  int RunVolumeChangePrompt(CWnd* parent) override;
  int RunCalibrateVolume(int radioVolume, CWnd* parent) override;
  int RunDeleteItems(const char* text, BOOL multiple, BOOL showOptions, int* option, CWnd* parent) override;
  int RunStationsUpdated(CWnd* parent) override;
  bool AnalyzeCalibrationFile(const char* path, double* total, double* bandPass, double* bandStop) override;

 private:
  std::unique_ptr<ShellDialogs> m_others;
};
