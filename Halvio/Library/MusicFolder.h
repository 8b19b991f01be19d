// Where the user's music lives, as every part of the program reads it from the profile.
#pragma once

#include <string>

#include "platform/shell/Desktop.h"

// The music folder the profile names (Locations/Music), else the user's music folder; read
// through the caller's host (any with GetProfileString(section, key, default)).
template <class Host>
std::string StoredMusicFolder(Host& host) {
  return host.GetProfileString("Locations", "Music", platform::DefaultMusicDir().c_str());
}
