// The main window's first ticks make what the start leaves for after the first paint (the
// playlist editor); an exit that comes before them leaves nothing half made.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "tests/Shell/ShellFixture.h"

namespace {

class StartupTicks : public shell_test::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    app_->LoadLibrary();
    app_->WriteProfileInt("Settings", "EditorIsVisible", 1);
  }
  void TearDown() override {
    if (dlg_ && dlg_->GetSafeHwnd()) dlg_->DestroyWindow();
    dlg_.reset();
    if (CPlaylistEditor* e = app_->m_playlistEditor) {
      e->DestroyWindow();
      delete e;
      app_->m_playlistEditor = nullptr;
    }
    ShellTest::TearDown();
  }
  // As the program opens it: the editor left for later, and no turn of the loop yet, so no
  // tick has come.
  CControlTestDlg& Open() {
    app_->DeferPlaylistEditor();
    dlg_ = std::make_unique<CControlTestDlg>(nullptr);
    EXPECT_TRUE(dlg_->Create(108));
    dlg_->ShowWindow(SW_SHOW);
    return *dlg_;
  }
  std::unique_ptr<CControlTestDlg> dlg_;
};

TEST_F(StartupTicks, TheEditorIsMadeOnTheSecondTickAsTheUserLeftItAndLeavesTheMainWindowsViewAlone) {
  CControlTestDlg& dlg = Open();
  EXPECT_EQ(app_->m_playlistEditor, nullptr) << "made before the window was shown";
  const int view = dlg.m_finderView;
  const int depth = app_->m_finderTrailDepth;
  dlg.OnTimer(dlg.m_timerId);
  EXPECT_EQ(app_->m_playlistEditor, nullptr) << "made on the first tick, before the window's first turn";
  dlg.OnTimer(dlg.m_timerId);
  CPlaylistEditor* made = app_->m_playlistEditor;
  ASSERT_NE(made, nullptr) << "not made on the second tick";
  EXPECT_FALSE(app_->PlaylistEditorPending());
  EXPECT_TRUE(made->IsWindowVisible()) << "the editor the user left open is not shown again";
  EXPECT_EQ(dlg.m_finderView, view);
  EXPECT_EQ(app_->m_finderTrailDepth, depth);
  EXPECT_EQ(app_->m_mainDlg, &dlg);
  for (int tick = 0; tick < 4; ++tick) dlg.OnTimer(dlg.m_timerId);
  EXPECT_EQ(app_->m_playlistEditor, made) << "made more than once";
}

TEST_F(StartupTicks, AnExitBeforeTheTicksLeavesTheEditorUnmadeAndWhereTheUserLeftIt) {
  CControlTestDlg& dlg = Open();
  dlg.SendMessage(WM_COMMAND, 1063, 0);
  EXPECT_EQ(dlg.m_timerId, 0u);
  EXPECT_FALSE(dlg.IsWindowVisible());
  // A tick already on its way comes too late to make it.
  app_->RunDeferredStartSteps();
  QTest::qWait(150);
  EXPECT_EQ(app_->m_playlistEditor, nullptr);
  EXPECT_EQ(app_->GetProfileInt("Settings", "EditorIsVisible", 0), 1);
}

}  // namespace
