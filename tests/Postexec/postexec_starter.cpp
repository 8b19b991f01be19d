// Test rig: postexec_starter <marker> <program> args... starts the program (Postexec), writes
// its pid on standard output, waits until standard input closes, creates <marker> and exits.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/Process.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::vector<std::string> command(argv + 2, argv + argc);
  pid_t pid = platform::StartProcess(command);
  std::printf("%d\n", static_cast<int>(pid));
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  int fd = open(argv[1], O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) close(fd);
  return pid > 0 ? 0 : 1;
}
