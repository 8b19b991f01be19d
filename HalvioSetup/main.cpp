// HalvioSetup: the installer, run from its medium.
#include <QApplication>

#include <csignal>
#include <string>
#include <vector>

#include "HalvioSetup/SetupApp.h"
#include "platform/ui/Resources.h"

int main(int argc, char** argv) {
  // A full disk shows as a short write, which the copy reports, not as a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication qtApp(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const std::string folder = QCoreApplication::applicationDirPath().toStdString();
  SetResourceFolder(folder + "/SetupResources");
  std::vector<std::string> args(argv, argv + argc);
  CSetupApp app;
  if (app.InitInstance(args, folder)) app.Run();
  app.ExitInstance();
  return app.m_result == IDOK ? 0 : 1;
}
