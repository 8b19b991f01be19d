// tray-host: a notification area in miniature for the tray test. It takes the system-tray
// selection of the display's default screen, announces itself as the X desktops' trays do,
// and prints "dock WINDOW" for every icon that asks to be docked. Ends on SIGTERM.
#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Asks the server and waits for the reply. The 0 is only_if_exists, so a name nobody has used yet
// is created instead of coming back as missing. Without a reply the result is XCB_ATOM_NONE. The
// caller of xcb owns the reply, hence the free.
xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.c_str()), nullptr);
  const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return atom;
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: tray-host (with DISPLAY set)\n");
    return 2;
  }
  // _Exit flushes no stdio buffers, so every line meant for the test is flushed as soon as it is
  // printed.
  std::signal(SIGTERM, [](int) { std::_Exit(0); });
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "tray-host: no display\n");
    return 1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // For DISPLAY :0.1 screenNumber is 1 and the iterator takes one step.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;
  const xcb_window_t tray = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  const xcb_atom_t selection = Atom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
  const xcb_atom_t manager = Atom(c, "MANAGER");
  const xcb_atom_t opcode = Atom(c, "_NET_SYSTEM_TRAY_OPCODE");
  // Ownership comes before the MANAGER message, because clients answer that message by looking up
  // the selection's owner.
  xcb_set_selection_owner(c, tray, selection, XCB_CURRENT_TIME);
  xcb_client_message_event_t hello{};
  hello.response_type = XCB_CLIENT_MESSAGE;
  hello.format = 32;
  hello.window = screen->root;
  hello.type = manager;
  hello.data.data32[0] = XCB_CURRENT_TIME;
  hello.data.data32[1] = selection;
  hello.data.data32[2] = tray;
  // Clients waiting for a tray listen for StructureNotify on the root window, so the event goes
  // out under that mask.
  xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&hello));
  xcb_flush(c);
  std::printf("tray ready\n");
  std::fflush(stdout);
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
    // The top bit marks events made with SendEvent: 0xA1 & 0x7F is 0x21, the client message type.
    if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
      const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
      if (m->type == opcode && m->data.data32[1] == 0) {  // SYSTEM_TRAY_REQUEST_DOCK
        std::printf("dock %u\n", m->data.data32[2]);
        std::fflush(stdout);
      }
    }
    std::free(e);
  }
  return 0;
}
