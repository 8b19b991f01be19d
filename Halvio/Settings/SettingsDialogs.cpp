#include "Halvio/Settings/SettingsDialogs.h"

#include "Halvio/Settings/MaintenanceDialogs.h"
#include "Halvio/Settings/SetupSheet.h"

SettingsDialogs::SettingsDialogs(std::unique_ptr<ShellDialogs> others)
    : m_others(others ? std::move(others) : std::make_unique<ShellDialogs>()) {}

int SettingsDialogs::RunUninstallDialog(CWnd* parent) {
  CUninstallDlg dialog(parent);
  return static_cast<int>(dialog.DoModal());
}

int SettingsDialogs::RunSetupSheet(const char* title, int firstPage, CWnd* parent) {
  CSetupSheet sheet(title ? title : "", 0, parent, firstPage);
  return static_cast<int>(sheet.DoModal());
}

int SettingsDialogs::RunFileUpdate(CWnd* parent) {
  CFileUpdate dialog(parent);
  return static_cast<int>(dialog.DoModal());
}

int SettingsDialogs::RunNewFilesDialog(argcargv& files, CWnd* parent) {
  CNewFilesDialog dialog(files, parent);
  return static_cast<int>(dialog.DoModal());
}

int SettingsDialogs::RunRadioScan(CWnd* parent) {
  CRadioScan dialog(FALSE, parent);
  return static_cast<int>(dialog.DoModal());
}

int SettingsDialogs::ShowMessageBox(const char* caption, const char* text, UINT style, CWnd* parent) {
  return m_others->ShowMessageBox(caption, text, style, parent);
}
int SettingsDialogs::RunSetupWizard() { return m_others->RunSetupWizard(); }
int SettingsDialogs::RunWebStationUpdate(const char* targetPath, CWnd* parent) {
  return m_others->RunWebStationUpdate(targetPath, parent);
}
int SettingsDialogs::RunWebUpdateDialog(CWnd* parent, std::string* installer) {
  return m_others->RunWebUpdateDialog(parent, installer);
}
int SettingsDialogs::RunVolumeChangePrompt(CWnd* parent) { return m_others->RunVolumeChangePrompt(parent); }
int SettingsDialogs::RunCalibrateVolume(int radioVolume, CWnd* parent) {
  return m_others->RunCalibrateVolume(radioVolume, parent);
}
int SettingsDialogs::RunDeleteItems(const char* text, BOOL multiple, BOOL showOptions, int* option, CWnd* parent) {
  return m_others->RunDeleteItems(text, multiple, showOptions, option, parent);
}
int SettingsDialogs::RunStationsUpdated(CWnd* parent) { return m_others->RunStationsUpdated(parent); }
bool SettingsDialogs::AnalyzeCalibrationFile(const char* path, double* total, double* bandPass, double* bandStop) {
  return m_others->AnalyzeCalibrationFile(path, total, bandPass, bandStop);
}
