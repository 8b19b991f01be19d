// A real window manager (openbox) on a test's display, and what a taskbar or a pager asks of it:
// close a window, minimise it, bring it back. Everything goes through the X server, on a
// connection of the test's own; nothing reaches into the program.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/ShellRig.h"

namespace program {

class WindowManager {
 public:
  // ICCCM window states.
  static constexpr uint32_t kNormal = 1, kIconic = 3;

  explicit WindowManager(const std::string& display)
      : wm_(std::make_unique<rig::Proc>("openbox", std::vector<std::string>{"--sm-disable"}, true)),
        c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~WindowManager() {
    xcb_disconnect(c_);
    wm_->Stop();
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Whether it runs and says so (EWMH).
  bool Running() { return !Cardinals(root_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty(); }
  // Waits up to `ms` for it to run and say so.
  bool WaitRunning(int ms = 30000) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
         std::chrono::steady_clock::now() < end;) {
      if (Running()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Whether it has put the window into a frame of its own (it then tells the frame's borders).
  bool Framed(xcb_window_t w) { return Cardinals(w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).size() == 4; }
  bool Managed(xcb_window_t w) {
    for (uint32_t m : Cardinals(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW))
      if (m == w) return true;
    return false;
  }
  // The first window it manages whose title is `title` (under a window manager the screen's
  // top-level windows are its frames, untitled); 0 when none.
  xcb_window_t Find(const std::string& title) {
    return Find([&](const std::string& t) { return t == title; });
  }
  // The first window it manages whose title passes `match`; 0 when none.
  xcb_window_t Find(const std::function<bool(const std::string&)>& match) {
    for (uint32_t w : Cardinals(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW))
      if (match(Title(w))) return w;
    return 0;
  }
  // Waits up to `ms` for a window titled `title` to be managed; 0 when none was.
  xcb_window_t WaitFor(const std::string& title, int ms = 30000) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
         std::chrono::steady_clock::now() < end;) {
      if (const xcb_window_t w = Find(title)) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Find(title);
  }
  // The window's ICCCM state as the window manager set it: kNormal, kIconic, 0 unknown.
  uint32_t State(xcb_window_t w) {
    const auto v = Cardinals(w, "WM_STATE", Atom("WM_STATE"));
    return v.empty() ? 0 : v.front();
  }
  xcb_window_t Active() {
    const auto v = Cardinals(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return v.empty() ? 0 : v.front();
  }
  // Waits until the window's state is `state`.
  bool WaitForState(xcb_window_t w, uint32_t state, int ms = 10000) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
         std::chrono::steady_clock::now() < end;) {
      if (State(w) == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return State(w) == state;
  }

  // What a taskbar asks: close the window (the window manager sends it its close request),
  // minimise it (ICCCM's change to the iconic state), bring it back and make it active.
  void RequestClose(xcb_window_t w) { Ask(w, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2, 0, 0, 0}); }
  void RequestMinimise(xcb_window_t w) { Ask(w, "WM_CHANGE_STATE", {kIconic, 0, 0, 0, 0}); }
  void RequestActivate(xcb_window_t w) { Ask(w, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0, 0, 0}); }

 private:
  void Ask(xcb_window_t w, const char* type, const std::vector<uint32_t>& data) {
    xcb_client_message_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = Atom(type);
    for (std::size_t i = 0; i < 5 && i < data.size(); ++i) e.data.data32[i] = data[i];
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
  }
  xcb_atom_t Atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return a;
  }
  std::string Title(xcb_window_t w) {
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 1024), nullptr);
    std::string t;
    if (r) t.assign(static_cast<const char*>(xcb_get_property_value(r)), static_cast<std::size_t>(xcb_get_property_value_length(r)));
    free(r);
    return t;
  }
  std::vector<uint32_t> Cardinals(xcb_window_t w, const char* name, xcb_atom_t type) {
    std::vector<uint32_t> out;
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, Atom(name), type, 0, 4096), nullptr);
    if (r && r->format == 32) {
      const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
      out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return out;
  }

  std::unique_ptr<rig::Proc> wm_;
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

}  // namespace program
