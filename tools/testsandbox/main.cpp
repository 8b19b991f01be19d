// Runs one test program in folders of its own: HOME, the XDG folders and TMPDIR point into a
// fresh folder below ROOT, removed when the program ends. Where the kernel offers Landlock,
// the program and its children may then write only there, below the --writable folders and
// in /dev and /proc: a test that reaches for the user's files fails instead of leaving
// something behind. --no-write-guard leaves that out, for a program that must mount a file
// system (which the guard forbids). A kernel that refuses the guard runs the program without
// it. HALVIO_TEST_GUARD tells the program which of the two it got, HALVIO_TEST_WRITABLE (folders
// separated by newlines) where it may write.
//
//
//   testsandbox --root ROOT [--writable DIR]... [--no-write-guard] PROGRAM [ARGUMENT]...
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Rights newer than the kernel headers of an older system; the running kernel says what it knows.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace {

int Usage(const char* why) {
  std::fprintf(stderr, "testsandbox: %s\nusage: testsandbox --root ROOT [--writable DIR]... [--no-write-guard] PROGRAM [ARGUMENT]...\n", why);
  return 2;
}

// Write access the guard takes over, as far as the running kernel knows it.
__u64 HandledWrites(int abi) {
  __u64 rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                 LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                 LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                 LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
  return rights;
}

// Lets this process and all it starts write only below `writable`. False, with nothing
// restricted, where the kernel has no Landlock (or a container's filter hides it) or refuses
// the guard.
bool GuardWrites(const std::vector<std::string>& writable) {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return false;
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = HandledWrites(static_cast<int>(abi));
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) {
    std::perror("testsandbox: no write guard: landlock ruleset");
    return false;
  }
  bool ok = true;
  for (const std::string& dir : writable) {
    landlock_path_beneath_attr rule{};
    rule.allowed_access = attr.handled_access_fs;
    rule.parent_fd = open(dir.c_str(), O_PATH | O_CLOEXEC);
    if (rule.parent_fd < 0) continue;  // a folder that does not exist gives no right
    ok = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
    if (!ok) std::fprintf(stderr, "testsandbox: no write guard: landlock rule for %s: %s\n", dir.c_str(), std::strerror(errno));
    close(rule.parent_fd);
    if (!ok) break;
  }
  if (ok && (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)) {
    std::perror("testsandbox: no write guard: landlock");
    ok = false;
  }
  close(ruleset);
  return ok;
}

pid_t g_child = -1;

void Forward(int sig) {
  if (g_child > 0) kill(g_child, sig);
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  std::vector<std::string> writable{"/dev", "/proc"};
  bool guard = true;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string opt = argv[i];
    if (opt == "--no-write-guard") {
      guard = false;
      continue;
    }
    if (i + 1 >= argc) return Usage(("missing value of " + opt).c_str());
    if (opt == "--root") root = argv[++i];
    else if (opt == "--writable") writable.push_back(argv[++i]);
    else return Usage(("unknown option " + opt).c_str());
  }
  if (root.empty()) return Usage("no --root");
  if (i >= argc) return Usage("no program");

  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  std::string tmpl = root + "/halvio-test-XXXXXX";
  if (ec || !mkdtemp(tmpl.data())) {
    std::fprintf(stderr, "testsandbox: cannot make a folder in %s\n", root.c_str());
    return 1;
  }
  const std::string own = tmpl;
  chmod(own.c_str(), 0711);  // other users' processes of a test may pass, as through /tmp
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {{"HOME", "home"},          {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                 {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "run"},
                 {"TMPDIR", "tmp"}};
  for (const auto& f : folders) {
    const std::string path = own + "/" + f.folder;
    if (mkdir(path.c_str(), 0700) != 0) {
      std::fprintf(stderr, "testsandbox: cannot make %s\n", path.c_str());
      return 1;
    }
    if (std::strcmp(f.folder, "tmp") == 0) chmod(path.c_str(), 01777);
    setenv(f.variable, path.c_str(), 1);
  }
  // GoogleTest's own temporary files (death tests, captured output) follow TEST_TMPDIR.
  setenv("TEST_TMPDIR", (own + "/tmp").c_str(), 1);
  writable.push_back(root);
  setenv("HALVIO_TEST_SANDBOX", own.c_str(), 1);
  // Newlines part the folders: a checkout's path may hold a colon or a space.
  std::string list;
  for (const std::string& dir : writable) list += (list.empty() ? "" : "\n") + dir;
  setenv("HALVIO_TEST_WRITABLE", list.c_str(), 1);
  setenv("HALVIO_TEST_GUARD", guard && GuardWrites(writable) ? "landlock" : "none", 1);

  signal(SIGINT, Forward);
  signal(SIGTERM, Forward);
  signal(SIGHUP, Forward);
  g_child = fork();
  if (g_child < 0) {
    std::perror("testsandbox: fork");
    return 1;
  }
  if (g_child == 0) {
    execvp(argv[i], argv + i);
    std::fprintf(stderr, "testsandbox: cannot run %s: %s\n", argv[i], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  while (waitpid(g_child, &status, 0) < 0 && errno == EINTR) {
  }
  std::filesystem::remove_all(own, ec);
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
