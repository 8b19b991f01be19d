// What the application asks of the machine: network, sound device, CD drives.
#pragma once

#include <string>
#include <vector>

namespace shell {

bool IsInternetConnected();
// The name of the default playback device (one matching function for start-up and the timer).
std::string GetDefaultSoundDevice();
// The CD drives' device nodes in drive order.
std::vector<std::string> CdDriveNodes();

}  // namespace shell
