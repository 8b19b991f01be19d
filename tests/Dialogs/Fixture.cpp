/*
 * Gives a dialog test surroundings of its own. SetUp puts the program folder, the runtime
 * directory, the profile and the Music location under a temporary directory, then installs the
 * fixture's app and host for the dialogs to use; TearDown takes both out again. The free functions
 * serve a test while its dialog is up: they deliver events, save pictures and pick the widget for
 * key strokes.
 */
#include "Fixture.h"

#include <QCoreApplication>
#include <cstdlib>

#include "platform/os/Profile.h"
#include "platform/ui/Resources.h"

namespace fs = std::filesystem;

namespace dialogs_test {

std::string BuiltResources() { return QCoreApplication::applicationDirPath().toStdString() + "/../bin/Resources"; }

std::string ScreenshotDir() {
  const std::string dir = QCoreApplication::applicationDirPath().toStdString() + "/screenshots";
  fs::create_directories(dir);
  return dir;
}

void Pump() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

void Screenshot(CWnd& dlg, const std::string& name) {
  QWidget* w = dlg.GetWidget();
  // A failed ASSERT leaves this function, not the test that called it: the failure is recorded and
  // the caller goes on.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  ASSERT_TRUE(w->grab().toImage().save(QString::fromStdString(ScreenshotDir() + "/" + name + ".png")));
}

QWidget* KeyTarget(CWnd& dlg) {
  QWidget* focus = QApplication::focusWidget();
  QWidget* top = dlg.GetWidget();
  // isAncestorOf is false for a widget and itself, so focus on the dialog's own window is tested
  // apart.
  if (focus && (focus == top || top->isAncestorOf(focus))) return focus;
  return top;
}

void DialogFixture::SetUp() {
  root = tmp.path().toStdString();
  // Named objects (the setup mutex) of our own: tests running at once must not share them.
  setenv("HALVIO_RUNTIME_DIR", (root + "/run").c_str(), 1);
  app.m_programFolder = root;
  // The collection's folder as every installation writes it.
  WritePrivateProfileString("Locations", "Music", (root + "/Music").c_str(), Ini().c_str());
  SetControlsApp(&app);
  SetDialogsHost(&host);
  SetResourceFolder(BuiltResources());
}

void DialogFixture::TearDown() {
  // Host and app are members and die with the fixture, so the pointers handed out in SetUp are
  // withdrawn first.
  SetDialogsHost(nullptr);
  SetControlsApp(nullptr);
}

std::string DialogFixture::Profile(const char* section, const char* key) const {
  return platform::ProfileValue(Ini(), section, key).value_or("");
}

}  // namespace dialogs_test
