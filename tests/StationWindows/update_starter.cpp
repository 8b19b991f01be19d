// Test rig: update_starter <ftp host:port> [tamper] runs "Update Halvio™" against the server,
// answers the question and Continue, then hands the downloaded program to Postexec and exits:
// 0 when it was handed over, 1 when refused, 2 on bad arguments. With "tamper" the downloaded
// file is changed before the hand-over. The program folder is HALVIO_PROGRAM_DIR.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "Halvio/StationWindows/UpdateWindow.h"
#include "Halvio/Web/WebContainer.h"
#include "platform/core/Folders.h"
#include "platform/ui/Resources.h"

namespace {

template <class W>
W* Shown() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* found = dynamic_cast<W*>(CWnd::FromWidget(w));
    if (found && found->m_hWnd && found->IsWindowVisible() && !found->GetEndCode()) return found;
  }
  return nullptr;
}

void Answer(QObject& guard) {
  QTimer::singleShot(20, &guard, [&guard] {
    if (auto* q = Shown<CNewAppDialog>()) q->SendMessage(WM_COMMAND, IDOK);
    if (auto* box = Shown<CMessageBoxDlg>()) {
      std::fprintf(stderr, "%s\n", box->m_text.c_str());
      box->SendMessage(WM_COMMAND, IDOK);
    }
    if (auto* d = Shown<CWebUpdateDlg>(); d && d->State() >= static_cast<int>(UPDATE_READY)) d->SendMessage(WM_COMMAND, 1413);
    Answer(guard);
  });
}

}  // namespace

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
  Answer(guard);
  CWebUpdateDlg dlg;
  int result = static_cast<int>(dlg.DoModal());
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
