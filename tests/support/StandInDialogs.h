// The dialogs of the settings area for tests that link the main window without them: each
// answers as a user who cancels. Tests that need the real ones install SettingsDialogs.
#pragma once

#include "Halvio/Shell/ShellDialogs.h"
#include "platform/ui/Wnd.h"

namespace testsupport {

class StandInDialogs : public ShellDialogs {
 public:
  int RunUninstallDialog(CWnd*) override { return IDCANCEL; }
  int RunSetupSheet(const char*, int, int, CWnd*) override { return IDCANCEL; }
  int RunFileUpdate(CWnd*) override { return IDCANCEL; }
  int RunNewFilesDialog(argcargv&, CWnd*) override { return IDCANCEL; }
  int RunRadioScan(CWnd*) override { return IDCANCEL; }
};

}  // namespace testsupport
