// The programs started at logon: the Run entries as XDG autostart entries.
#pragma once

#include <string>
#include <vector>

namespace platform {

// <ConfigHomeDir>/autostart/<name>.desktop
std::string AutostartPath(const std::string& name);
// Writes (or replaces) the entry that starts `command` at logon; false on failure. A one-shot
// entry is marked so: the program it starts removes it when it runs.
bool SetAutostart(const std::string& name, const std::vector<std::string>& command, bool oneShot = false);
bool IsOneShotAutostart(const std::string& name);
// Removes it; true when it is gone afterwards.
bool RemoveAutostart(const std::string& name);

}  // namespace platform
