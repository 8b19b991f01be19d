// A private virtual X display for a test that drives a real program as a user would: Xvfb on a
// free display number (-displayfd), real pointer and key input through the XTest extension,
// top-level windows found by their titles, and grabs of the screen saved as PNG files.
// Nothing here reaches into the program: all of it goes through the X server.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QtGui/QImage>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/PipedChild.h"

namespace testsupport {

struct XRect {
  int x = 0, y = 0, w = 0, h = 0;
  int CenterX() const { return x + w / 2; }
  int CenterY() const { return y + h / 2; }
  bool Empty() const { return w <= 0 || h <= 0; }
};

// The colour most pixels of `picture` have: the ground that text or lines stand on.
inline QRgb MostCommonColour(const QImage& picture) {
  std::map<QRgb, int> count;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) ++count[picture.pixel(x, y)];
  QRgb most = 0;
  int n = 0;
  for (const auto& [colour, seen] : count)
    if (seen > n) n = seen, most = colour;
  return most;
}

struct XTopLevel {
  xcb_window_t id = 0;
  std::string title;
  XRect frame;  // on the screen
};

class XScreen {
 public:
  // Starts Xvfb on a free display; Ok() says whether it answers. Sets nothing in the
  // environment: Display() is the value for DISPLAY.
  explicit XScreen(int width = 1024, int height = 768) {
    server_ = std::make_unique<PipedChild>(
        "Xvfb", std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                         std::to_string(width) + "x" + std::to_string(height) + "x24"},
        true);
    // Xvfb writes its display number once it listens; a loaded machine takes seconds.
    const std::string number = server_->ReadLine(60000);
    if (number.empty()) {
      error_ = "Xvfb wrote no display number within 60 s";
      return;
    }
    display_ = ":" + number;
    int screenNumber = 0;
    c_ = xcb_connect(display_.c_str(), &screenNumber);
    if (xcb_connection_has_error(c_)) {
      error_ = "cannot connect to Xvfb on " + display_;
      return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    width_ = it.data->width_in_pixels;
    height_ = it.data->height_in_pixels;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c_, &xcb_test_id);
    if (!xtest || !xtest->present) {
      error_ = "the X server has no XTEST extension";
      return;
    }
    LoadKeyboard();
  }
  ~XScreen() {
    if (c_) xcb_disconnect(c_);
    if (server_) server_->Stop();
  }
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  const std::string& Display() const { return display_; }

  // Viewable top-level windows with their titles and places, from the bottom of the stacking
  // order to its top.
  std::vector<XTopLevel> TopLevels() {
    std::vector<XTopLevel> out;
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (!tree) return out;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      auto* attr = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, kids[i]), nullptr);
      const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
      free(attr);
      if (!viewable) continue;
      XTopLevel w;
      w.id = kids[i];
      w.title = Title(kids[i]);
      w.frame = Frame(kids[i]);
      out.push_back(w);
    }
    free(tree);
    return out;
  }
  // The titles of the viewable top-level windows, for a message that says what was there.
  std::string Describe() {
    std::string s;
    for (const auto& w : TopLevels())
      s += "'" + w.title + "' at " + std::to_string(w.frame.x) + "," + std::to_string(w.frame.y) + " " +
           std::to_string(w.frame.w) + "x" + std::to_string(w.frame.h) + "; ";
    return s.empty() ? "no window" : s;
  }
  // The first viewable top-level window whose title passes `match`, within `ms`.
  XTopLevel WaitForWindow(const std::function<bool(const std::string&)>& match, int ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      for (const auto& w : TopLevels())
        if (match(w.title)) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return {};
  }
  XTopLevel WaitForTitle(const std::string& title, int ms = 30000) {
    return WaitForWindow([&](const std::string& t) { return t == title; }, ms);
  }
  XTopLevel WaitForTitlePrefix(const std::string& prefix, int ms = 30000) {
    return WaitForWindow([&](const std::string& t) { return t.rfind(prefix, 0) == 0; }, ms);
  }
  // Whether the window is shown and in front: no shown top-level window above it in the
  // stacking order overlaps it. `above` names those that do.
  bool OnTop(xcb_window_t w, std::string* above = nullptr) {
    bool seen = false, top = false;
    XRect mine;
    for (const auto& t : TopLevels()) {
      if (t.id == w) {
        seen = top = true;
        mine = t.frame;
      } else if (seen && t.frame.x < mine.x + mine.w && mine.x < t.frame.x + t.frame.w && t.frame.y < mine.y + mine.h &&
                 mine.y < t.frame.y + t.frame.h) {
        top = false;
        if (above) *above += "'" + t.title + "' ";
      }
    }
    return top;
  }
  // The top-level window that holds `w`: itself, or under a window manager the frame it was put
  // into; 0 when it is gone.
  xcb_window_t TopLevelOf(xcb_window_t w) {
    while (w) {
      auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
      if (!tree) return 0;
      const xcb_window_t parent = tree->parent;
      free(tree);
      if (parent == root_) return w;
      w = parent;
    }
    return 0;
  }
  // Whether the window is still there and shown.
  bool Viewable(xcb_window_t w) {
    auto* attr = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attr);
    return viewable;
  }
  // The window's title now (the UTF-8 one when it has one).
  std::string Title(xcb_window_t w) {
    std::string t = Property(w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"));
    return t.empty() ? Property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : t;
  }
  // The window's place on the screen.
  XRect Frame(xcb_window_t w) {
    XRect r;
    auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    if (!g) return r;
    r.w = g->width;
    r.h = g->height;
    free(g);
    auto* t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
    if (t) {
      r.x = t->dst_x;
      r.y = t->dst_y;
      free(t);
    }
    return r;
  }

  // Real input, as a user's hand gives it.
  void MoveTo(int x, int y) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
    Sync();
  }
  void Button(int button, bool down) {
    xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<uint8_t>(button),
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
  }
  void Click(int x, int y, int button = 1) {
    MoveTo(x, y);
    Button(button, true);
    Button(button, false);
  }
  // The two presses go in one batch, as a hand gives them: a round trip after each would let
  // a loaded machine stretch them past the program's double-click interval (the server stamps
  // each event as it takes it).
  void DoubleClick(int x, int y) {
    MoveTo(x, y);
    for (int i = 0; i < 2; ++i) {
      Fake(XCB_BUTTON_PRESS, 1);
      Fake(XCB_BUTTON_RELEASE, 1);
    }
    Sync();
  }
  // A click at each point in turn, all sent in one batch: quick clicks reach a busy program
  // together, the later ones before it has taken the first.
  void ClicksTogether(const std::vector<std::pair<int, int>>& points) {
    for (const auto& [x, y] : points) {
      xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), 0);
      Fake(XCB_BUTTON_PRESS, 1);
      Fake(XCB_BUTTON_RELEASE, 1);
    }
    Sync();
  }
  // A drag in steps, so that the program sees the pointer travel with the button held.
  void Drag(int x0, int y0, int x1, int y1, int steps = 10) {
    MoveTo(x0, y0);
    Button(1, true);
    for (int i = 1; i <= steps; ++i) MoveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    Button(1, false);
  }
  // A key by its keysym (X11/keysymdef.h), with Shift held where the keyboard needs it.
  bool Key(uint32_t keysym) {
    bool shift = false;
    const uint8_t code = KeyCode(keysym, &shift);
    if (!code) return false;
    const uint8_t shiftCode = KeyCode(0xffe1, nullptr);
    if (shift) Fake(XCB_KEY_PRESS, shiftCode);
    Fake(XCB_KEY_PRESS, code);
    Fake(XCB_KEY_RELEASE, code);
    if (shift) Fake(XCB_KEY_RELEASE, shiftCode);
    Sync();
    return true;
  }
  // A key with modifiers held, such as Alt+M: Chord({kAlt}, 'm').
  bool Chord(const std::vector<uint32_t>& modifiers, uint32_t keysym) {
    std::vector<uint8_t> held;
    for (uint32_t m : modifiers) {
      const uint8_t code = KeyCode(m, nullptr);
      if (!code) return false;
      held.push_back(code);
    }
    for (uint8_t code : held) Fake(XCB_KEY_PRESS, code);
    const bool ok = Key(keysym);
    for (auto it = held.rbegin(); it != held.rend(); ++it) Fake(XCB_KEY_RELEASE, *it);
    Sync();
    return ok;
  }
  // Gives a top-level window the keyboard, as a window manager does when it is clicked.
  void Focus(xcb_window_t w) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    Sync();
  }
  // Printable ASCII typed key by key; false when a character has no key.
  bool Type(const std::string& text) {
    for (char ch : text)
      if (!Key(static_cast<unsigned char>(ch))) return false;
    return true;
  }
  static constexpr uint32_t kReturn = 0xff0d, kEscape = 0xff1b, kTab = 0xff09, kBackSpace = 0xff08, kAlt = 0xffe9,
                            kControl = 0xffe3, kShift = 0xffe1;

  // The whole screen as it is now.
  QImage Grab() {
    auto* r = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, static_cast<uint16_t>(width_),
                          static_cast<uint16_t>(height_), ~0u),
        nullptr);
    if (!r) return {};
    const int bytes = xcb_get_image_data_length(r);
    QImage image;
    if (bytes >= width_ * height_ * 4)
      image = QImage(xcb_get_image_data(r), width_, height_, width_ * 4, QImage::Format_RGB32).copy();
    free(r);
    return image;
  }
  // Saves the screen as a PNG file (folders made); the image saved, null when it failed.
  QImage SaveScreenshot(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    QImage image = Grab();
    if (image.isNull() || !image.save(QString::fromStdString(file.string()), "PNG")) return {};
    return image;
  }

 private:
  void Fake(uint8_t type, uint8_t detail) {
    xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  // A round trip: the server has taken every request sent before it.
  void Sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_atom_t Atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return a;
  }
  std::string Property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, type, 0, 1024), nullptr);
    if (!r) return {};
    std::string s(static_cast<const char*>(xcb_get_property_value(r)),
                  static_cast<std::size_t>(xcb_get_property_value_length(r)));
    free(r);
    return s;
  }
  void LoadKeyboard() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    minKey_ = setup->min_keycode;
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* r = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, minKey_, count), nullptr);
    if (!r) return;
    perCode_ = r->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
    free(r);
  }
  // The key that gives `keysym`: unshifted first, else shifted.
  uint8_t KeyCode(uint32_t keysym, bool* shift) {
    for (int column = 0; column < 2 && perCode_ > column; ++column)
      for (std::size_t i = static_cast<std::size_t>(column); i < keysyms_.size(); i += perCode_)
        if (keysyms_[i] == keysym) {
          if (shift) *shift = column == 1;
          return static_cast<uint8_t>(minKey_ + i / perCode_);
        }
    return 0;
  }

  std::unique_ptr<PipedChild> server_;
  std::string display_, error_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  int width_ = 0, height_ = 0;
  uint8_t minKey_ = 8;
  int perCode_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
};

}  // namespace testsupport
