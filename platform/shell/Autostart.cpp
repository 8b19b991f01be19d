/*
 * Keeps one desktop entry file per name in the autostart folder under the configuration home.
 * Setting, querying and removing check the name first and then derive the same path from it, so
 * the file itself carries all the state, the one-shot mark included.
 */
#include "platform/shell/Autostart.h"

#include <unistd.h>

#include <filesystem>

#include "platform/core/Folders.h"
#include "platform/os/FileLock.h"
#include "platform/shell/Desktop.h"

namespace platform {

namespace {

// The name becomes a file name, so a slash, which would lead into another folder, is refused, as
// are control characters.
bool SafeName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

}  // namespace

std::string AutostartPath(const std::string& name) { return ConfigHomeDir() + "/autostart/" + name + ".desktop"; }

bool SetAutostart(const std::string& name, const std::vector<std::string>& command, bool oneShot) {
  if (!SafeName(name) || command.empty()) return false;
  const std::string path = AutostartPath(name);
  if (!MakeDirs(ConfigHomeDir() + "/autostart", 0700)) return false;
  // The command is quoted first and value-escaped second, so one backslash in an argument is
  // written as four.
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeEntryValue(name) +
                           "\nExec=" + EscapeEntryValue(FormatExecLine(command, true)) +
                           "\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n" +
                           (oneShot ? "X-Halvio-OneShot=true\n" : "");
  return ReplaceFileAtomically(path, text, 0644);
}

bool IsOneShotAutostart(const std::string& name) {
  std::string text;
  return SafeName(name) && ReadWholeFile(AutostartPath(name), text) && text.find("\nX-Halvio-OneShot=true\n") != std::string::npos;
}

bool RemoveAutostart(const std::string& name) {
  if (!SafeName(name)) return false;
  std::error_code ec;
  std::filesystem::remove(AutostartPath(name), ec);
  // Judged by the outcome: an entry that was not there to begin with also counts as removed.
  return !std::filesystem::exists(AutostartPath(name), ec);
}

}  // namespace platform
