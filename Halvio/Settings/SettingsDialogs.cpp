#include "Halvio/Settings/SettingsDialogs.h"

#include "Halvio/Settings/MaintenanceDialogs.h"
#include "Halvio/Settings/SetupSheet.h"

int SettingsDialogs::RunUninstallDialog(CWnd* parent) {
  CUninstallDlg dialog(parent);
  return static_cast<int>(dialog.DoModal());
}

int SettingsDialogs::RunSetupSheet(const char* title, int volume, int firstPage, CWnd* parent) {
  CSetupSheet sheet(title ? title : "", volume, parent, firstPage);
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
