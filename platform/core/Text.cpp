/*
 * Lowers A-Z byte by byte in its own copy.
 */
#include "platform/core/Text.h"

namespace platform {

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace platform
