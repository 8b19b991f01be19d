// Postexec: waits until the process that started it has ended, then starts its command line
// (argument vector, no shell). Used to run a downloaded installer once the main program is gone.
//
// The starter may put its pid in HALVIO_POSTEXEC_PARENT: when we are no longer its child by
// the time we look, it has already ended (we were handed to a reaper) and the command runs
// at once.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/Process.h"

namespace {

pid_t NamedParent() {
  const char* v = std::getenv("HALVIO_POSTEXEC_PARENT");
  if (!v || !*v) return 0;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(v, v + std::strlen(v), pid);
  return ec == std::errc() && *end == '\0' && pid > 0 ? pid : 0;
}

// Waits for the parent to end. A pidfd names the process itself, so a reused pid cannot
// fool the wait.
void WaitForParent() {
  pid_t parent = getppid();
  pid_t named = NamedParent();
  if (parent <= 1 || (named && named != parent)) return;  // already ended
  int fd = platform::OpenPidFd(parent);
  if (getppid() != parent) {  // ended meanwhile: the pidfd may name a stranger
    if (fd >= 0) close(fd);
    return;
  }
  if (fd < 0) {
    // No pidfd support: look every 100 ms while we are still its child.
    while (getppid() == parent) usleep(100 * 1000);
    return;
  }
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  WaitForParent();
  std::vector<std::string> command(argv + 1, argv + argc);
  if (!command.empty()) platform::StartProcess(command);  // a failed start is not reported
  return 0;
}
