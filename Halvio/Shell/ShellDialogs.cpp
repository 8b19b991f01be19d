#include "Halvio/Shell/ShellDialogs.h"

#include "Diag.h"
#include "Halvio/Dialogs/DeleteDialogs.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Wnd.h"

int ShellDialogs::ShowMessageBox(const char* caption, const char* text, UINT style, CWnd* parent) {
  CommentPrintf("ShowMessageBox: %s: %s\n", caption ? caption : "", text ? text : "");
  return ::ShowMessageBox(caption ? caption : "", text ? text : "", static_cast<int>(style), parent);
}

int ShellDialogs::RunSetupWizard() {
  ShowMessageBox("Halvio", "The set-up of Halvio is not part of this installation.", 0, nullptr);
  return -1;
}

int ShellDialogs::RunUninstallDialog(CWnd*) { return IDCANCEL; }
int ShellDialogs::RunSetupSheet(const char*, int, CWnd*) { return IDCANCEL; }
int ShellDialogs::RunFileUpdate(CWnd*) { return IDCANCEL; }
int ShellDialogs::RunWebStationUpdate(const char*, CWnd*) { return IDCANCEL; }
int ShellDialogs::RunWebUpdateDialog(CWnd*, std::string*) { return IDCANCEL; }
int ShellDialogs::RunVolumeChangePrompt(CWnd*) { return IDCANCEL; }
int ShellDialogs::RunCalibrateVolume(int, CWnd*) { return IDCANCEL; }
int ShellDialogs::RunNewFilesDialog(argcargv&, CWnd*) { return IDCANCEL; }
int ShellDialogs::RunDeleteItems(const char* text, BOOL multiple, BOOL showOptions, int* option, CWnd* parent) {
  CDeleteItems dialog(text ? text : "", multiple, showOptions, parent);
  dialog.m_deleteOption = option ? *option : 0;
  const int result = static_cast<int>(dialog.DoModal());
  if (option) *option = dialog.m_deleteOption;
  return result;
}
int ShellDialogs::RunStationsUpdated(CWnd*) { return IDCANCEL; }
int ShellDialogs::RunRadioScan(CWnd*) { return IDCANCEL; }
bool ShellDialogs::AnalyzeCalibrationFile(const char*, double*, double*, double*) { return false; }
