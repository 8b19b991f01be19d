// The settings sheet and the maintenance dialogs as the application opens them: they take the
// place of the stand-ins of the dialogs they are; every other dialog stays the program's own.
#pragma once

#include "Halvio/Shell/ShellDialogs.h"

class CSetupSheet;

class SettingsDialogs : public ShellDialogs {
 public:
  int RunUninstallDialog(CWnd* parent) override;
  int RunSetupSheet(const char* title, int volume, int firstPage, CWnd* parent) override;
  CWnd* SettingsWindow(int selector) override;
  int RunFileUpdate(CWnd* parent) override;
  int RunNewFilesDialog(argcargv& files, CWnd* parent) override;
  int RunRadioScan(CWnd* parent) override;

 private:
  CSetupSheet* m_openSheet = nullptr;  // the sheet RunSetupSheet shows, while it runs
};
