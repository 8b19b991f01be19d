// HalvioMonitor: the tray program that owns the radio link and serves the main program.
#include <QApplication>
#include <csignal>

#include "CommentLog.h"
#include "DeleteLib.h"
#include "FilePath.h"
#include "HalvioMonitor/MiniApp.h"
#include "HalvioMonitor/MiniAppWin.h"
#include "VLKError.h"
#include "platform/core/Folders.h"
#include "platform/core/Window.h"
#include "platform/ui/Resources.h"

int main(int argc, char** argv) {
  QApplication qtApp(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  RunPendingFileOperations();
  const std::string moduleDir = QCoreApplication::applicationDirPath().toStdString();
  SetResourceFolder(PathString::join(moduleDir.c_str(), "MonitorResources"));
  SetErrorLogDirectory(platform::ProgramDir().c_str());

  // The end of the session (or a plain kill) ends the monitor in order, through its timer.
  std::signal(SIGTERM, [](int) { RequestMonitorExit(); });
  std::signal(SIGHUP, [](int) { RequestMonitorExit(); });
  CMiniApp app;
  app.m_moduleDir = moduleDir;
  CommentLog comments;
  comments.Open(PathString::join(moduleDir.c_str(), "HalvioMonitor.CLG").c_str());
  if (app.InitInstance(argc, argv)) RunMessageLoop();
  const int code = app.ExitInstance();
  comments.Close();
  return code;
}
