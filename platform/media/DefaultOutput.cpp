/*
 * Falls through the possible sources of a device name in a fixed order and reads the cards file
 * only when the earlier ones give nothing.
 */
#include "platform/media/DefaultOutput.h"

#include <fstream>

#include "platform/media/WaveDevice.h"

namespace platform {

std::string DefaultOutputName(const std::string& serverDefault, const std::string& profileChoice,
                              const std::string& cardsFile) {
  if (VirtualSoundCard::Installed()) return "Virtual Sound Card";
  if (!serverDefault.empty()) return serverDefault;
  if (!profileChoice.empty()) return profileChoice;
  // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH": the long name after " - ".
  std::ifstream in(cardsFile);
  std::string line;
  while (std::getline(in, line)) {
    // Lines without a bracket are skipped; a file that cannot be opened yields no lines, so the
    // result is "".
    const auto bracket = line.find(']');
    if (bracket == std::string::npos) continue;
    const auto dash = line.find(" - ", bracket);
    if (dash == std::string::npos) continue;
    // In the sample above this skips the three separator characters and returns "HDA Intel PCH".
    return line.substr(dash + 3);
  }
  return {};
}

}  // namespace platform
