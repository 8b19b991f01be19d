// Test rig: update_starter <ftp host:port> [tamper] runs "Update Halvio™" against the server,
// answers the question and Continue, then hands the downloaded program to Postexec and exits:
// 0 when it was handed over, 1 when refused, 2 on bad arguments, 3 when the update window did
// not end within 45 s. With "tamper" the downloaded
// file is changed before the hand-over. The program folder is HALVIO_PROGRAM_DIR.
#include <cstring>
#include <fstream>

#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Web/WebContainer.h"
#include "platform/core/Folders.h"
#include "platform/ui/Resources.h"
#include "tests/StationWindows/UpdateAnswers.h"

int main(int argc, char** argv) {
  if (argc < 2 || (argc > 2 && std::strcmp(argv[2], "tamper") != 0)) {
    std::fprintf(stderr, "usage: update_starter <ftp host:port> [tamper]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  CControlsApp controls;
  controls.m_programFolder = platform::ProgramDir();
  SetControlsApp(&controls);
  SetResourceFolder(QCoreApplication::applicationDirPath().toStdString() + "/../bin/Resources");
  SetWebServer(argv[1]);
  SetWebLogin("", "");
  SetWebProxySetting("");
  CWebUpdate update;
  update.SetProgramPath(platform::ProgramDir() + "/Halvio");
  SetApplicationWebUpdate(&update);

  QObject guard;
  update_rig::AnswerUpdateWindows(guard);
  CWebUpdateDlg dlg;
  // A window that never ends would hold the test that runs this program until its limit.
  bool hung = false;
  QTimer::singleShot(45000, &guard, [&] {
    if (!dlg.m_hWnd || dlg.GetEndCode()) return;
    hung = true;
    std::fprintf(stderr, "update_starter: the update window did not end within 45 s\n");
    dlg.EndDialog(IDCANCEL);
  });
  int result = static_cast<int>(dlg.DoModal());
  if (hung) return 3;
  if (result != IDOK || dlg.m_runPath.empty()) {
    std::fprintf(stderr, "no program to run (%d)\n", result);
    return 1;
  }
  if (argc > 2) std::ofstream(dlg.m_runPath, std::ios::app) << "changed";
  bool linkClosed = false;
  BOOL started = StartDownloadedUpdate(dlg.m_runPath, dlg.m_runChecksum, nullptr, [&] { linkClosed = true; });
  update.Reset();
  SetApplicationWebUpdate(nullptr);
  SetControlsApp(nullptr);
  return started && linkClosed ? 0 : 1;
}
