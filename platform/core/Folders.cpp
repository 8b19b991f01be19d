/*
 * Resolves the program and per-user folders from environment variables, with fallbacks when these
 * are unset or empty. The config and state getters share UserFolder, which builds the path and
 * creates it through MakeDirs unless told not to. RuntimeDir also checks owner and mode, and
 * reports failure as an empty string. Nothing is cached, so each call reads the environment again.
 */
#include "platform/core/Folders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeDir() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  if (passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return "/tmp";
}

std::string UserFolder(const char* override, const char* xdgVar, const char* fallback, bool make = true) {
  std::string dir = Env(override);
  if (dir.empty()) {
    std::string base = Env(xdgVar);
    // A relative base is ignored like an unset one, so the result never depends on the current
    // folder here.
    if (base.empty() || base[0] != '/') base = HomeDir() + fallback;
    dir = base + "/Halvio";
  }
  // The result is not checked: callers get the path even when the folder could not be made.
  if (make) MakeDirs(dir);
  return dir;
}

}  // namespace

bool MakeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  auto slash = path.find_last_of('/');
  // Parents come first, as mkdir makes one level only: for /a/b/c with just /a present, /a/b is
  // made, then c. A failure here shows up in the mkdir below.
  if (slash != std::string::npos && slash > 0) MakeDirs(path.substr(0, slash), mode);
  // EEXIST means another process made the path since the stat above; the second stat accepts it
  // only if it is a folder.
  if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return false;
}

std::string ProgramDir() {
  std::string dir = Env("HALVIO_PROGRAM_DIR");
  if (!dir.empty()) return dir;
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating 0, so the length must come from n.
  std::string exe(buf, static_cast<size_t>(n));
  auto slash = exe.find_last_of('/');
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string RuntimeDir() {
  std::string dir = Env("HALVIO_RUNTIME_DIR");
  if (dir.empty()) {
    std::string xdg = Env("XDG_RUNTIME_DIR");
    dir = (!xdg.empty() && xdg[0] == '/') ? xdg + "/halvio" : "/tmp/halvio-" + std::to_string(getuid());
  }
  if (!MakeDirs(dir, 0700)) return {};
  // Named objects of other users must never be mixed with ours.
  struct stat st {};
  // lstat does not follow links, so a symbolic link in the folder's place is refused.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

std::string ConfigDir() { return UserFolder("HALVIO_CONFIG_DIR", "XDG_CONFIG_HOME", "/.config"); }

std::string ConfigDirPath() { return UserFolder("HALVIO_CONFIG_DIR", "XDG_CONFIG_HOME", "/.config", false); }

std::string StateDir() { return UserFolder("HALVIO_STATE_DIR", "XDG_STATE_HOME", "/.local/state"); }

std::string StateDirPath() { return UserFolder("HALVIO_STATE_DIR", "XDG_STATE_HOME", "/.local/state", false); }

}  // namespace platform
