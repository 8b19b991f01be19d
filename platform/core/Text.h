// Text helpers the platform layer and the programs share.
#pragma once

#include <string>

namespace platform {

// The text with A-Z made a-z; every other byte (UTF-8 among them) stays. Independent of the
// locale: for keys that ignore case.
std::string LowerAscii(std::string text);

}  // namespace platform
