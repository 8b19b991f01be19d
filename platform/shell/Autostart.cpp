#include "platform/shell/Autostart.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/core/Folders.h"
#include "platform/os/FileLock.h"
#include "platform/shell/Desktop.h"

namespace platform {

namespace {

// One argument of an Exec line: quoted, with the characters desktop entries reserve escaped.
std::string ExecArgument(const std::string& a) {
  std::string out = "\"";
  for (char c : a) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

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
  std::string exec;
  for (const auto& a : command) exec += (exec.empty() ? "" : " ") + ExecArgument(a);
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
                           "\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n" +
                           (oneShot ? "X-Halvio-OneShot=true\n" : "");
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool IsOneShotAutostart(const std::string& name) {
  std::string text;
  return SafeName(name) && ReadWholeFile(AutostartPath(name), text) && text.find("\nX-Halvio-OneShot=true\n") != std::string::npos;
}

bool RemoveAutostart(const std::string& name) {
  if (!SafeName(name)) return false;
  std::error_code ec;
  std::filesystem::remove(AutostartPath(name), ec);
  return !std::filesystem::exists(AutostartPath(name), ec);
}

}  // namespace platform
