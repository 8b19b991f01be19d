// The name of the default playback device.
#pragma once

#include <string>

namespace platform {

// The virtual sound card when one is installed; else the sound server's default sink named
// in `serverDefault` (as the caller learnt it), else `profileChoice`, else ALSA's first card
// from `cardsFile` (/proc/asound/cards); "" when there is none.
std::string DefaultOutputName(const std::string& serverDefault = {}, const std::string& profileChoice = {},
                              const std::string& cardsFile = "/proc/asound/cards");

}  // namespace platform
