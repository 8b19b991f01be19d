// Dialogs under a window manager, as a person sees them: each belongs to its owner (the X
// server's WM_TRANSIENT_FOR), opens centred on it, and a click on the owner while a modal
// dialog is open leaves the dialog in front.
#include "tests/program/ProgramRig.h"

namespace program {

namespace {

// What the window manager knows: its client list in stacking order and the clients'
// properties, read through a connection of the test's own.
class WindowManagerView {
 public:
  explicit WindowManagerView(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~WindowManagerView() { xcb_disconnect(c_); }
  WindowManagerView(const WindowManagerView&) = delete;
  WindowManagerView& operator=(const WindowManagerView&) = delete;

  // Whether a window manager runs and says so (EWMH).
  bool Running() { return !Windows(root_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty(); }
  // The managed windows, bottom to top.
  std::vector<xcb_window_t> Stacking() { return Windows(root_, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW); }
  // The window the window manager made active; 0 when none.
  xcb_window_t Active() {
    auto list = Windows(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return list.empty() ? 0 : list.front();
  }
  // Whether the window manager has put the window into a frame of its own (it then tells the
  // frame's borders).
  bool Framed(xcb_window_t w) { return Cardinals(w, "_NET_FRAME_EXTENTS").size() == 4; }
  xcb_window_t TransientFor(xcb_window_t w) {
    auto list = Windows(w, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW);
    return list.empty() ? 0 : list.front();
  }
  std::string Title(xcb_window_t w) {
    auto* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 1024), nullptr);
    std::string t;
    if (r) t.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    free(r);
    return t;
  }
  // The managed window of that title; 0 when there is none.
  xcb_window_t Find(const std::string& title) {
    for (xcb_window_t w : Stacking())
      if (Title(w) == title) return w;
    return 0;
  }
  // The managed window whose title holds `part`; 0 when there is none.
  xcb_window_t FindContaining(const std::string& part) {
    for (xcb_window_t w : Stacking())
      if (Title(w).find(part) != std::string::npos) return w;
    return 0;
  }
  // Position in the stacking order (higher is nearer the user); -1 when not managed.
  int Level(xcb_window_t w) {
    const auto list = Stacking();
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == w) return static_cast<int>(i);
    return -1;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return a;
  }
  std::vector<uint32_t> Cardinals(xcb_window_t w, const char* name) { return Windows(w, name, XCB_ATOM_CARDINAL); }
  std::vector<xcb_window_t> Windows(xcb_window_t w, const char* name, xcb_atom_t type) {
    std::vector<xcb_window_t> out;
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, Atom(name), type, 0, 4096), nullptr);
    if (r && r->format == 32) {
      const auto* v = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
      out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return out;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

}  // namespace

class Dialogs : public ProgramFixture {
 protected:
  // The program as Start() leaves it, then a window manager that takes its windows over.
  void StartUnderWindowManager() {
    Start();
    if (HasFatalFailure()) return;
    wm_ = std::make_unique<Proc>("openbox", std::vector<std::string>{"--sm-disable"}, true);
    view_ = std::make_unique<WindowManagerView>(screen_->Display());
    const xcb_window_t main = MainWindowId();
    // Listed is not yet ready for a click: the window manager lists a window before it has
    // put it into its frame and shown that frame, and a click meanwhile meets the root. The
    // window is taken over once it is listed, shown again and holds its place.
    XRect last{-1, -1, -1, -1};
    for (const auto end = Deadline(30000); std::chrono::steady_clock::now() < end;) {
      const bool listed = view_->Running() && view_->Level(main) >= 0;
      const bool shown = listed && screen_->Viewable(main) && view_->Framed(main);
      const XRect now = shown ? screen_->Frame(main) : XRect{-1, -1, -1, -1};
      if (shown && now.x == last.x && now.y == last.y && now.w == last.w && now.h == last.h) return;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "openbox did not take the main window over within 30 s (is it installed?); there: " << screen_->Describe();
  }
  void TearDown() override {
    ProgramFixture::TearDown();
    view_.reset();
    wm_.reset();
  }
  xcb_window_t WaitForManaged(const std::string& title, int ms = 30000) {
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      if (xcb_window_t w = view_->Find(title)) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  // The dialog's place once the program has centred it on its owner and it holds still there
  // (the window manager shows it where it likes first); where it last stood when that did not
  // happen within `ms`. Centred: the window manager's title bar may move it down a little.
  XRect WaitCentredOn(xcb_window_t dialog, xcb_window_t owner, int ms = 10000) {
    XRect s, last{-1, -1, -1, -1};
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      const XRect m = screen_->Frame(owner);
      s = screen_->Frame(dialog);
      const bool centred = std::abs(s.CenterX() - m.CenterX()) <= 8 && std::abs(s.CenterY() - m.CenterY()) <= 30;
      if (centred && s.x == last.x && s.y == last.y && s.w == last.w && s.h == last.h) return s;
      last = centred ? s : XRect{-1, -1, -1, -1};
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return s;
  }

  std::unique_ptr<Proc> wm_;
  std::unique_ptr<WindowManagerView> view_;
};

// The settings sheet opens centred on the main window, not at the screen's corner.
TEST_F(Dialogs, TheSettingsSheetOpensCentredOnTheMainWindow) {
  StartUnderWindowManager();
  if (HasFatalFailure()) return;
  const xcb_window_t main = MainWindowId();
  Click(ids::Setup);
  const xcb_window_t sheet = WaitForManaged("Halvio\u2122 Setup");
  ASSERT_NE(0u, sheet) << "the settings sheet did not show; there: " << screen_->Describe();
  const XRect s = WaitCentredOn(sheet, main), m = screen_->Frame(main);
  EXPECT_LE(std::abs(s.CenterX() - m.CenterX()), 8) << "sheet at " << s.x << "," << s.y << ", main at " << m.x << "," << m.y;
  EXPECT_LE(std::abs(s.CenterY() - m.CenterY()), 30) << "sheet at " << s.x << "," << s.y << ", main at " << m.x << "," << m.y;
  Shot("sheet");
}

// The settings sheet belongs to the main window as the window manager sees it, and a click on
// the main window while the sheet is open leaves the sheet in front.
TEST_F(Dialogs, AModalSheetIsTransientForItsOwnerAndStaysInFrontAfterAClickOnIt) {
  StartUnderWindowManager();
  if (HasFatalFailure()) return;
  const xcb_window_t main = MainWindowId();
  Click(ids::Setup);
  const xcb_window_t sheet = WaitForManaged("Halvio\u2122 Setup");
  ASSERT_NE(0u, sheet) << "the settings sheet did not show; there: " << screen_->Describe();
  EXPECT_EQ(main, view_->TransientFor(sheet)) << "the sheet is not transient for the main window";
  // The click goes to the main window's top, clear of the sheet once that stands centred on it.
  const XRect s = WaitCentredOn(sheet, main), m = screen_->Frame(main);
  ASSERT_GT(s.y - m.y, 12) << "the sheet at " << s.x << "," << s.y << " " << s.w << "x" << s.h
                           << " covers the top of the main window at " << m.x << "," << m.y << " " << m.w << "x" << m.h;
  screen_->Click(m.CenterX(), m.y + 6);
  for (const auto end = Deadline(2000); std::chrono::steady_clock::now() < end;) {
    ASSERT_GT(view_->Level(sheet), view_->Level(main)) << "the main window came over its modal settings sheet";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Shot("sheet-after-click");
}

// A tooltip shows under a window manager: the pointer resting on a preset button of the
// active main window opens its bordered tip 20 px below the pointer, in front of everything, with
// no frame of the window manager's and without taking the activation from the window.
TEST_F(Dialogs, APresetsTooltipShowsUnderAWindowManager) {
  StartUnderWindowManager();
  if (HasFatalFailure()) return;
  const xcb_window_t main = MainWindowId();
  // A person works in the window first: a click on its skin, away from every control, makes
  // it the active one (an inactive window shows no tips).
  const XRect m = screen_->Frame(main);
  screen_->Click(m.x + 300, m.y + 30);
  for (const auto end = Deadline(10000); std::chrono::steady_clock::now() < end && view_->Active() != main;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(main, view_->Active()) << "the main window did not become active after a click on it";
  std::set<xcb_window_t> before;
  for (const auto& w : screen_->TopLevels()) before.insert(w.id);
  const XRect preset = OnScreen(ids::Preset(3));
  const int x = preset.CenterX(), y = preset.CenterY();
  screen_->MoveTo(x - 1, y);
  screen_->MoveTo(x, y);
  testsupport::XTopLevel tip;
  for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end && !tip.id;) {
    for (const auto& w : screen_->TopLevels())
      if (!before.count(w.id) && w.title.rfind(" 3: ", 0) == 0) tip = w;
    if (!tip.id) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(0u, tip.id) << "no tip ' 3: …' showed for the pointer resting on preset 3 at " << x << "," << y
                        << "; there: " << screen_->Describe();
  // Its thin border is drawn all round; a tip is mapped before it is painted, so the screen is
  // read again until the border shows or the wait runs out.
  const XRect f = tip.frame;
  const std::pair<int, int> edges[] = {
      {f.x, f.y + f.h / 2}, {f.x + f.w - 1, f.y + f.h / 2}, {f.x + f.w / 2, f.y}, {f.x + f.w / 2, f.y + f.h - 1}};
  const auto bordered = [&](const QImage& img) {
    for (const auto& [px, py] : edges)
      if (qGray(img.pixel(px, py)) >= 60) return false;
    return true;
  };
  for (const auto end = Deadline(5000); std::chrono::steady_clock::now() < end && !bordered(screen_->Grab());)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const QImage shot = Shot("tip");
  for (const auto& [px, py] : edges)
    EXPECT_LT(qGray(shot.pixel(px, py)), 60) << "no border at " << px << "," << py;
  EXPECT_LE(std::abs(tip.frame.x - x), 2) << "tip at " << tip.frame.x << "," << tip.frame.y;
  EXPECT_LE(std::abs(tip.frame.y - (y + 20)), 2) << "tip at " << tip.frame.x << "," << tip.frame.y;
  EXPECT_TRUE(screen_->OnTop(tip.id)) << "the tip is not in front";
  EXPECT_EQ(-1, view_->Level(tip.id)) << "the window manager took the tip over";
  EXPECT_EQ(main, view_->Active()) << "the tip took the activation from the main window";
}

}  // namespace program
