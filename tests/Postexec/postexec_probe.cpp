// Test rig: postexec_probe <out> <marker> args... appends one record to <out>: whether
// <marker> existed when it ran, then its arguments, each ended by a NUL, then a newline.
#include <fcntl.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string rec = access(argv[2], F_OK) == 0 ? "after" : "before";
  rec += '\0';
  for (int i = 3; i < argc; ++i) {
    rec += argv[i];
    rec += '\0';
  }
  rec += '\n';
  int fd = open(argv[1], O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return 1;
  bool ok = write(fd, rec.data(), rec.size()) == static_cast<ssize_t>(rec.size());
  close(fd);
  return ok ? 0 : 1;
}
