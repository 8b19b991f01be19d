// The main window under a real window manager, as a person ends and hides it: its close and
// minimise buttons drawn inside its shape at the top, clicked; the window manager's close
// request (Alt+F4) and its minimise and restore. Each end goes the program's whole way out:
// the process ends at once, the state to resume from and the library are saved, and the tray
// monitor goes on.
#include <sys/stat.h>

#include <ctime>

#include "tests/program/MusicFiles.h"
#include "tests/program/WindowManager.h"

namespace program {

namespace {
constexpr int kClose = 1063, kMinimise = 1150;
// The faces the skin gives the two buttons at rest.
constexpr int kCloseFace = 313, kMinimiseFace = 348;
constexpr uint32_t kF4 = 0xffc1;
}  // namespace

class WindowEnd : public MusicFiles {
 protected:
  void TearDown() override {
    MusicFiles::TearDown();
    wm_.reset();
  }
  // The three tones on the music-file page, the first playing, then openbox taking the window
  // over: listed, framed and holding its place.
  void StartManaged() {
    StartWithTracks();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForState("power 1")) << "the radio is not on: " << RadioState();
    window_ = MainWindowId();
    wm_ = std::make_unique<WindowManager>(screen_->Display());
    XRect last{-1, -1, -1, -1};
    for (const auto end = Deadline(30000); std::chrono::steady_clock::now() < end;) {
      const bool shown = wm_->Running() && wm_->Managed(window_) && wm_->Framed(window_) && screen_->Viewable(window_);
      const XRect now = shown ? screen_->Frame(window_) : XRect{-1, -1, -1, -1};
      if (shown && now.x == last.x && now.y == last.y && now.w == last.w && now.h == last.h) return;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "openbox did not take the main window over within 30 s; there: " << screen_->Describe();
  }

  static QImage Face(int id) {
    QImage image(QString::fromStdString((fs::path(Bin("Resources")) / "Bitmaps" / (std::to_string(id) + ".bmp")).string()));
    return image.convertToFormat(QImage::Format_RGB32);
  }
  // Whether the control's place on the screen shows the face whole, pixel for pixel.
  bool Shows(const QImage& screen, int controlId, int faceId) {
    const QImage want = Face(faceId);
    const QImage got = Crop(screen, controlId).convertToFormat(QImage::Format_RGB32);
    if (want.isNull() || got.size() != want.size()) return false;
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x)
        if ((got.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF)) return false;
    return true;
  }

  static long long Modified(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : 0;
  }

  // The program ended within 5 s of `since` by its own way out: the music-file page and the
  // playing track are kept to resume from (no position: it is not resumed after a restart), the
  // window's state is written, the library was saved at the end, and the monitor goes on.
  void ExpectEndedInOrder(std::chrono::steady_clock::time_point since, long long wallSince, const std::string& minimised) {
    const int code = halvio_->Wait(5000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
    ASSERT_EQ(code, 0) << "the program did not end within 5 s (" << took.count() << " ms)";
    EXPECT_LE(took.count(), 5000);
    main_ = 0;
    EXPECT_EQ(Read("Settings", "Mode"), "3");
    EXPECT_NE(Read("PriorFileState", "Track"), "<none>");
    EXPECT_NE(Read("PriorFileState", "Track"), "0");
    EXPECT_GE(std::atoll(Read("PriorFileState", "Time").c_str()), wallSince);
    EXPECT_EQ(Read("PriorFileState", "Position"), "<none>");
    EXPECT_EQ(Read("Settings", "IsMinimized"), minimised);
    EXPECT_EQ(Read("Settings", "Expanded"), "1");
    EXPECT_GE(Modified(dir_ / "prog" / "Tables" / "TrackTable.VTB"), wallSince) << "the track table was not saved at the end";
    // The radio, on while the window showed the music files, is switched off through the
    // monitor on the way out, and the monitor goes on.
    EXPECT_TRUE(WaitForState("power 0")) << "the monitor was not told to switch the radio off: " << RadioState();
    EXPECT_TRUE(MonitorAnswers(10000)) << "the tray monitor did not outlive the program";
    EXPECT_FALSE(ProgramsOfThisTest("HalvioMonitor").empty());
  }

  std::unique_ptr<WindowManager> wm_;
  xcb_window_t window_ = 0;
};

// The close and minimise buttons are drawn whole at the window's top right, inside its shape;
// a click on minimise hides the window in the window manager's icon, a taskbar's click brings
// it back, and a click on close ends the program in order.
TEST_F(WindowEnd, TheButtonsAtTheTopMinimiseAndCloseTheWindow) {
  StartManaged();
  if (HasFatalFailure()) return;
  const XRect w = screen_->Frame(window_);
  EXPECT_TRUE(WaitForScreen(
      "buttons", [&](const QImage& s) { return Shows(s, kClose, kCloseFace) && Shows(s, kMinimise, kMinimiseFace); },
      "the close and minimise buttons"));
  // The window's top edge for a person to look at.
  const fs::path top = ShotFolder() / (ShotPrefix() + "top-edge.png");
  EXPECT_TRUE(screen_->Grab().copy(w.x, w.y, w.w, 60).save(QString::fromStdString(top.string()), "PNG"));

  Click(kMinimise);
  ASSERT_TRUE(wm_->WaitForState(window_, WindowManager::kIconic)) << "the window was not minimised; its state is "
                                                                  << wm_->State(window_);
  wm_->RequestActivate(window_);
  ASSERT_TRUE(wm_->WaitForState(window_, WindowManager::kNormal)) << "the window did not come back from its icon";
  EXPECT_TRUE(WaitForScreen("restored", [&](const QImage& s) { return Shows(s, kClose, kCloseFace); }, "the restored window"));

  const long long wall = static_cast<long long>(std::time(nullptr));
  const auto clicked = std::chrono::steady_clock::now();
  Click(kClose);
  ExpectEndedInOrder(clicked, wall, "0");
}

// The window manager's close request, as Alt+F4 gives it to the active window, ends the
// program in order; minimised by the window manager (a pager's request) and brought back, the
// window is no longer minimised when it ends.
TEST_F(WindowEnd, TheWindowManagersRequestsMinimiseAndCloseTheWindow) {
  StartManaged();
  if (HasFatalFailure()) return;
  wm_->RequestMinimise(window_);
  ASSERT_TRUE(wm_->WaitForState(window_, WindowManager::kIconic)) << "the window manager did not minimise the window";
  wm_->RequestActivate(window_);
  ASSERT_TRUE(wm_->WaitForState(window_, WindowManager::kNormal)) << "the window did not come back from its icon";
  for (const auto end = Deadline(10000); std::chrono::steady_clock::now() < end && wm_->Active() != window_;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(wm_->Active(), window_) << "the restored window is not the active one";
  Shot("before-alt-f4");
  const long long wall = static_cast<long long>(std::time(nullptr));
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(screen_->Chord({XScreen::kAlt}, kF4));
  ExpectEndedInOrder(pressed, wall, "0");
}

// The window manager's close request reaches a minimised window too: the program ends in
// order and remembers that it was minimised.
TEST_F(WindowEnd, AMinimisedWindowEndsOnTheWindowManagersCloseRequest) {
  StartManaged();
  if (HasFatalFailure()) return;
  wm_->RequestMinimise(window_);
  ASSERT_TRUE(wm_->WaitForState(window_, WindowManager::kIconic)) << "the window manager did not minimise the window";
  const long long wall = static_cast<long long>(std::time(nullptr));
  const auto asked = std::chrono::steady_clock::now();
  wm_->RequestClose(window_);
  ExpectEndedInOrder(asked, wall, "1");
}

}  // namespace program
