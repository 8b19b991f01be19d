// Halvio: the main program.
#include <QAccessible>
#include <QApplication>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CommentLog.h"
#include "DeleteLib.h"
#include "FilePath.h"
#include "Halvio/Settings/SettingsDialogs.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "VLKError.h"
#include "platform/core/Folders.h"
#include "platform/os/Process.h"
#include "platform/ui/Resources.h"

namespace {

// The uninstaller's remover: waits for the program that started it, then removes exactly
// the profile and the program file, and the folder when nothing else is left in it.
int RunRemover(int argc, char** argv) {
  if (argc != 6) return 2;
  const pid_t parent = static_cast<pid_t>(std::atol(argv[2]));
  if (parent > 0) platform::WaitForProcess(parent, 60000);
  std::remove(argv[3]);
  // The profile functions keep a lock file beside it.
  std::remove((std::string(argv[3]) + ".lock").c_str());
  std::remove(argv[4]);
  ::rmdir(argv[5]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--remove-after") == 0) return RunRemover(argc, argv);
  // A write past a file-size limit fails as on a full disk, where the program reports it,
  // instead of ending the program with the user's changes unsaved.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication qtApp(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // The accessibility bridge joins the session bus when the first window shows; where no bus
  // is named, joining forks a bus launcher. Forked after the library is loaded, every page of
  // it would fault on its next write: the bridge is made now, while the heap is small.
  QAccessible::isActive();
  RunPendingFileOperations();
  const std::string moduleDir = QCoreApplication::applicationDirPath().toStdString();
  SetResourceFolder(PathString::join(moduleDir.c_str(), "Resources"));
  SetErrorLogDirectory(platform::ProgramDir().c_str());
  CommentLog comments;
  comments.Open(PathString::join(platform::ProgramDir().c_str(), "Halvio.CLG").c_str());
  int code = 0;
  {
    CControlTestApp app;
    app.SetDialogs(std::make_unique<SettingsDialogs>());
    code = app.Run(argc, argv);
  }
  comments.Close();
  return code;
}
