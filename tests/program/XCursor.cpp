/*
 * Answers two questions about an X display, each over a connection of its own that is opened and
 * closed within the call, so no state passes between calls.
 */
#include "tests/program/XCursor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace program {

PointerCursor CurrentCursor(const std::string& display) {
  PointerCursor shape;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return shape;
  int event = 0, error = 0, major = 4, minor = 0;
  // XFIXES expects a client to negotiate the version before its other requests; cursor names need
  // version 2 or later.
  if (XFixesQueryExtension(d, &event, &error) && XFixesQueryVersion(d, &major, &minor)) {
    if (XFixesCursorImage* image = XFixesGetCursorImage(d)) {
      shape.ok = true;
      shape.name = image->name ? image->name : "";
      shape.width = image->width;
      shape.height = image->height;
      // The pixels come as longs, one ARGB value each.
      for (int i = 0; i < image->width * image->height; ++i) shape.pixels.push_back(static_cast<uint32_t>(image->pixels[i]));
      // Name and pixels are copied by now; they lie in the image's own block, so this one call
      // frees them too.
      XFree(image);
    }
  }
  XCloseDisplay(d);
  return shape;
}

bool PointerHeld(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  const int status = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                                  CurrentTime);
  if (status == GrabSuccess) XUngrabPointer(d, CurrentTime);
  XCloseDisplay(d);
  // GrabFrozen also means another client's active grab; any other refusal counts as not held.
  return status == AlreadyGrabbed || status == GrabFrozen;
}

}  // namespace program
