// The pointer's cursor as the X server shows it now, through the XFIXES extension: the name
// a cursor theme gave it (empty for an unnamed cursor) and its picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace program {

struct PointerCursor {
  bool ok = false;  // the server answered
  std::string name;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // ARGB, row by row
  bool SamePicture(const PointerCursor& o) const { return width == o.width && height == o.height && pixels == o.pixels; }
};

// The cursor shown on `display` (":N") now.
PointerCursor CurrentCursor(const std::string& display);

// Whether another client holds the pointer grabbed on `display` now: a grab of our own is
// refused then (and, when it is given, let go at once).
bool PointerHeld(const std::string& display);

}  // namespace program
