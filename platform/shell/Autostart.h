// The programs started at logon: the Run entries as XDG autostart entries.
#pragma once

#include <string>
#include <vector>

namespace platform {

// <ConfigHomeDir>/autostart/<name>.desktop
std::string AutostartPath(const std::string& name);
// Writes (or replaces) the entry that starts `command` at logon; false on failure.
bool SetAutostart(const std::string& name, const std::vector<std::string>& command);
// Removes it; true when it is gone afterwards.
bool RemoveAutostart(const std::string& name);

}  // namespace platform
