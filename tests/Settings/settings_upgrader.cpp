// Test rig: settings_upgrader <ftp host:port> is the main program as far as an upgrade from the
// settings sheet goes. It opens the sheet on its Internet page, checks for an upgrade against
// the server, takes the offer and ends as the program then does. Exit status: 0 when the sheet
// set the program to end, 1 when the program stays, 2 on bad arguments, 3 when the sheet did not
// end within 45 s. Its folders come from the environment.
#include <memory>

#include "Halvio/Settings/SettingsDialogs.h"
#include "Halvio/Settings/SetupSheet.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Web/WebContainer.h"
#include "platform/ui/Resources.h"
#include "tests/StationWindows/UpdateAnswers.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: settings_upgrader <ftp host:port>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  SetResourceFolder(QCoreApplication::applicationDirPath().toStdString() + "/../bin/Resources");
  auto app = std::make_unique<CControlTestApp>();
  app->OpenProfile();
  app->SetDialogs(std::make_unique<SettingsDialogs>());
  SetWebServer(argv[1]);
  SetWebLogin("", "");
  SetWebProxySetting("");
  CWebUpdate update;
  update.SetProgramPath(app->m_programFolder + "/Halvio");
  SetApplicationWebUpdate(&update);

  QObject guard;
  update_rig::AnswerUpdateWindows(guard);
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kInternetPage);
  bool clicked = false, stayed = false;
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, &guard, [&] {
    if (clicked || !sheet.m_hWnd || !sheet.IsWindowVisible()) return;
    clicked = true;
    CWnd& page = *sheet.m_internet;
    page.SendMessage(WM_COMMAND, MAKEWPARAM(1056, BN_CLICKED), reinterpret_cast<LPARAM>(page.GetDlgItem(1056)->GetSafeHwnd()));
    if (!sheet.GetEndCode()) {
      stayed = true;
      std::printf("the sheet stays open\n");
      sheet.EndDialog(IDCANCEL);
    }
  });
  press.start(20);
  // A sheet that never ends would hold the test that runs this program until its limit.
  bool hung = false;
  QTimer::singleShot(45000, &guard, [&] {
    if (!sheet.m_hWnd || sheet.GetEndCode()) return;
    hung = true;
    std::fprintf(stderr, "settings_upgrader: the settings sheet did not end within 45 s (%s)\n",
                 clicked ? "the upgrade check was clicked" : "it never showed");
    sheet.EndDialog(IDCANCEL);
  });
  sheet.DoModal();
  if (hung) return 3;
  const bool ends = app->m_exitPending != 0 && !stayed;
  update.Reset();
  SetApplicationWebUpdate(nullptr);
  app.reset();
  return ends ? 0 : 1;
}
