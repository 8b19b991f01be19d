// HalvioMonitor: the tray program that owns the radio link and serves the main program.
#include <QApplication>
#include <csignal>
#include <cstdio>

#include "CommentLog.h"
#include "DeleteLib.h"
#include "FilePath.h"
#include "HalvioMonitor/MiniApp.h"
#include "HalvioMonitor/MiniAppWin.h"
#include "VLKError.h"
#include "platform/core/Folders.h"
#include "platform/core/Window.h"
#include "platform/ui/DisplayLoss.h"
#include "platform/ui/Resources.h"

int main(int argc, char** argv) {
  QApplication qtApp(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  RunPendingFileOperations();
  const std::string moduleDir = QCoreApplication::applicationDirPath().toStdString();
  SetResourceFolder(PathString::join(moduleDir.c_str(), "MonitorResources"));
  SetErrorLogDirectory(platform::ProgramDir().c_str());

  // The end of the session (or a plain kill) ends the monitor in order, through its timer.
  std::signal(SIGTERM, [](int signal) { RequestMonitorExit(signal); });
  std::signal(SIGHUP, [](int signal) { RequestMonitorExit(signal); });
  CMiniApp app;
  app.m_moduleDir = moduleDir;
  CommentLog comments;
  comments.Open(PathString::join(moduleDir.c_str(), "HalvioMonitor.CLG").c_str());
  // The end of an X session takes the display away without asking: the radio link is closed
  // in order all the same, and the monitor ends as it does on its Exit command.
  platform::OnDisplayLost([&app, &comments] {
    const int code = app.EndWithoutDisplay();
    comments.Close();
    std::fprintf(stderr, "HalvioMonitor: the display went away; the radio link was closed and the monitor ended\n");
    return code;
  });
  if (app.InitInstance(argc, argv)) RunMessageLoop();
  const int code = app.ExitInstance();
  comments.Close();
  return code;
}
