/*
 * Gives programs a service control interface in the Windows style on Linux. A registration is a
 * small text file below the configuration folder, and a running service holds a lock on its pid
 * file and listens on a Unix socket in the runtime folder. Starting goes through systemctl or
 * through a detached daemon, but status and controls take the same lock and socket path with both.
 * In the service process the dispatcher takes the lock, binds the socket, runs the service
 * procedure on the calling thread and serves controls on a second one; the two share a Dispatcher
 * under its mutex.
 */
#include "platform/os/Service.h"

#include "platform/core/Folders.h"
#include "platform/os/Process.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::LowerAscii;

extern char** environ;

// What an SC_HANDLE points to. A manager handle has an empty name. The deleted flag belongs to
// this one handle; another handle to the same service learns of the deletion when the registration
// can no longer be read or unlinked.
struct SC_HANDLE__ {
  bool manager = false;
  std::string name;  // lower case
  bool deleted = false;
};

namespace {

constexpr const char* kNameVar = "HALVIO_SERVICE_NAME";
constexpr const char* kReadyFdVar = "HALVIO_SERVICE_READY_FD";
// The descriptor number at which StartDaemon places the write end of its pipe. The program learns
// it from the environment, since it must survive execve.
constexpr int kReadyFd = 3;
// A query of the stored status; never reaches the control handler.
constexpr DWORD kQueryControl = 0xFFFFFFFFu;
constexpr int kStartTimeoutMs = 10000;
constexpr int kControlTimeoutMs = 30000;

// Holds the last failure of the calling thread. Success does not reset it, so it means something
// only right after a call that failed.
thread_local DWORD t_lastError = 0;

// Returns FALSE so that callers can write return Fail(code). Functions that return a handle use
// the comma form, Fail(code), nullptr.
BOOL Fail(DWORD code) {
  t_lastError = code;
  return FALSE;
}

// Guards the set of live handles. The set is what lets a closed or foreign pointer be refused
// without reading through it.
std::mutex g_handlesMutex;
std::set<SC_HANDLE> g_handles;

// Compares only the pointer value, so callers must test this before they touch a field of the
// handle.
bool Valid(SC_HANDLE h) {
  std::lock_guard lock(g_handlesMutex);
  return h && g_handles.count(h);
}

SC_HANDLE NewHandle(bool manager, const std::string& name) {
  auto* h = new SC_HANDLE__{manager, name, false};
  std::lock_guard lock(g_handlesMutex);
  g_handles.insert(h);
  return h;
}

// The name becomes part of file names, a socket name and a unit name. Refusing a slash and a
// leading dot keeps it a single plain path component, so "a.b" passes while "..", "a/b" and a name
// of 65 characters do not.
bool ValidName(const char* name) {
  if (!name || !*name || name[0] == '.') return false;
  size_t n = std::strlen(name);
  if (n > 64) return false;
  for (size_t i = 0; i < n; ++i) {
    // isalnum is undefined for negative values, which a plain char above 127 can have.
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

// A folder below `base` (empty when there is none), made on demand.
std::string SubFolder(const std::string& base, const char* name) {
  if (base.empty()) return {};
  std::string dir = base + "/" + name;
  return platform::MakeDirs(dir) ? dir : std::string();
}

std::string RegistrationDir() { return SubFolder(platform::ConfigDir(), "Services"); }

// Makes the Services folder when needed, so it is meant for writing a registration. An empty
// result means the folder could not be had.
std::string RegistrationPath(const std::string& lname) {
  std::string dir = RegistrationDir();
  return dir.empty() ? dir : dir + "/" + lname + ".service";
}

// Where a registration is looked up or deleted: nothing is made for that.
std::string ExistingRegistrationPath(const std::string& lname) {
  const std::string config = platform::ConfigDirPath();
  return config.empty() ? config : config + "/Services/" + lname + ".service";
}

std::string RuntimeServicesDir() { return SubFolder(platform::RuntimeDir(), "services"); }

// Expects the name already in lower case, like the other path helpers; names that differ only in
// case must meet at the same lock file.
std::string PidPath(const std::string& lname) {
  std::string dir = RuntimeServicesDir();
  return dir.empty() ? dir : dir + "/" + lname + ".pid";
}

std::string SocketPath(const std::string& lname) {
  std::string dir = RuntimeServicesDir();
  return dir.empty() ? dir : dir + "/" + lname + ".sock";
}

struct Registration {
  std::string name, displayName, binaryPath;
  DWORD startType = SERVICE_DEMAND_START;
};

// Succeeds only if a non-empty BinaryPath was found; the other fields may be absent and then keep
// their defaults. Lines without an equals sign and unknown keys are skipped.
bool ReadRegistration(const std::string& lname, Registration& reg) {
  std::string path = ExistingRegistrationPath(lname);
  if (path.empty()) return false;
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Only the first equals sign splits the line, so "BinaryPath=/opt/a=b" gives the value
    // "/opt/a=b".
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "Name") reg.name = value;
    else if (key == "DisplayName") reg.displayName = value;
    else if (key == "BinaryPath") reg.binaryPath = value;
    else if (key == "StartType") reg.startType = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
  }
  return !reg.binaryPath.empty();
}

// Readers see either the old file or the complete new one. The temporary file lies beside the
// target because rename works only within one file system, and its name carries the pid so that
// two processes do not write to the same one.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write counts as failure. The fsync comes before the rename so that the new name is not
  // put on data that has not reached the disk.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // The close stands first in the condition so that it runs even when the write has failed.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

// Lines of a registration hold no line breaks.
std::string OneLine(const char* text) {
  std::string s = text ? text : "";
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

// The pid in the pid file when its lock is held by a live service; -1 otherwise. A stale
// file is removed (under its lock, so a starting service is never robbed of its file).
pid_t RunningPid(const std::string& lname) {
  std::string path = PidPath(lname);
  if (path.empty()) return -1;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The kernel drops a flock when its holder dies, so getting the lock here proves that no service
  // is behind the file. The probe does not block; a refused lock is the sign of a live service.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::unlink(path.c_str());
    ::unlink(SocketPath(lname).c_str());
    ::close(fd);
    return -1;
  }
  char buf[32] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  ::close(fd);
  // Zero still counts as running: callers test for a negative result to find a stopped service,
  // and must not take 0 for a usable pid.
  if (n <= 0) return 0;  // locked, pid not written yet
  return static_cast<pid_t>(std::strtol(buf, nullptr, 10));
}

// Reads exactly size bytes or fails. The timeout is one deadline for the whole transfer, so a peer
// that sends a byte at a time cannot extend it. End of file before the last byte is a failure too,
// and data may then be partly filled.
bool ReadAll(int fd, void* data, size_t size, int timeoutMs) {
  auto* p = static_cast<char*>(data);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (size) {
    // Computed anew in each round, so an interrupted poll or a partial read waits only for what is
    // left of the time.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    int r = ::poll(&pfd, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t got = ::read(fd, p, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// Works on sockets only, because of send. MSG_NOSIGNAL turns a peer that has gone away into an
// error return in place of a SIGPIPE that could end the process.
bool WriteAll(int fd, const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

sockaddr_un SocketAddress(const std::string& path, bool& ok) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its closing NUL. With the 108 bytes Linux gives sun_path, 107
  // characters fit and 108 do not; cutting the path short would name another socket.
  ok = path.size() < sizeof addr.sun_path;
  if (ok) std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// Travels over the socket as raw bytes, so the client and the service must be built with the same
// layout of this struct.
struct ControlReply {
  DWORD error;
  SERVICE_STATUS status;
};

// Sends one control to the running service; its reply carries an error code and the status.
bool SendControl(const std::string& lname, DWORD control, ControlReply& reply) {
  // Asked first so that a stopped service gives its own error at once, which QueryServiceStatus
  // relies on. It also clears a socket file left by a dead service.
  if (RunningPid(lname) < 0) return Fail(ERROR_SERVICE_NOT_ACTIVE);
  bool ok = false;
  sockaddr_un addr = SocketAddress(SocketPath(lname), ok);
  if (!ok) return Fail(ERROR_INVALID_NAME);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
  // A service that holds its lock but has not bound its socket yet is still starting.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  // A missing socket file gives ENOENT and one without a listener ECONNREFUSED; both are normal
  // during a start and are retried every 10 ms. The pid file is checked in each round, so a
  // service that dies while starting ends the wait before the deadline.
  while (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if ((errno != ENOENT && errno != ECONNREFUSED) || std::chrono::steady_clock::now() > end ||
        RunningPid(lname) < 0) {
      ::close(fd);
      return Fail(RunningPid(lname) < 0 ? ERROR_SERVICE_NOT_ACTIVE : ERROR_SERVICE_REQUEST_TIMEOUT);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The kernel supplies the peer's user id, so the control goes only to a listener that belongs to
  // the same user. The service makes the same check on its side.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
    ::close(fd);
    return Fail(5);  // access denied
  }
  // The service answers after its handler has returned, so this wait must cover the handler's
  // running time as well as the transfer.
  bool sent = WriteAll(fd, &control, sizeof control) && ReadAll(fd, &reply, sizeof reply, kControlTimeoutMs);
  ::close(fd);
  if (!sent) return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
  return TRUE;
}

SERVICE_STATUS StoppedStatus() {
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = SERVICE_STOPPED;
  return s;
}

// --- systemd ---

bool SystemdBackend() {
  const char* forced = std::getenv("HALVIO_SERVICE_BACKEND");
  if (forced && *forced) return std::string(forced) == "systemd";
  struct stat st {};
  if (::stat("/run/systemd/system", &st) != 0) return false;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && ::stat((std::string(runtime) + "/systemd/private").c_str(), &st) == 0;
}

std::string UnitName(const std::string& lname) { return "halvio-" + lname + ".service"; }

// Creates the unit folder as a side effect and returns an empty path when that fails.
// XDG_CONFIG_HOME counts only when it is absolute.
std::string UnitPath(const std::string& lname) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base = xdg && *xdg == '/' ? xdg : std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/.config";
  std::string dir = base + "/systemd/user";
  return platform::MakeDirs(dir, 0755) ? dir + "/" + UnitName(lname) : std::string();
}

// True only if systemctl started, ended within 30 seconds and returned 0.
bool Systemctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"systemctl", "--user"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = platform::StartProcess(argv);
  int code = -1;
  return pid > 0 && platform::WaitForProcess(pid, 30000, &code) && code == 0;
}

// --- pid-file backend: the service as a daemon of its own ---

// Starts the program detached (new session, standard streams on /dev/null) and waits until
// its dispatcher reports in over a pipe, or the pipe closes because it could not.
BOOL StartDaemon(const Registration& reg, const std::string& lname, DWORD argc, const char** args) {
  // Strings and pointer arrays are complete before the fork, because the child of a threaded
  // process may make only async-signal-safe calls, and allocating memory is not one. The arrays
  // point into the stored strings, so those must not change after this.
  std::vector<std::string> argvStore{reg.binaryPath};
  for (DWORD i = 0; i < argc; ++i)
    if (args && args[i]) argvStore.emplace_back(args[i]);
  std::vector<std::string> envStore;
  for (char** e = environ; e && *e; ++e) {
    // Values inherited from a caller that is itself a service are dropped, so the pair appended
    // below is the one the program finds.
    if (std::strncmp(*e, kNameVar, std::strlen(kNameVar)) == 0 || std::strncmp(*e, kReadyFdVar, std::strlen(kReadyFdVar)) == 0)
      continue;
    envStore.emplace_back(*e);
  }
  envStore.push_back(std::string(kNameVar) + "=" + lname);
  envStore.push_back(std::string(kReadyFdVar) + "=" + std::to_string(kReadyFd));
  std::vector<char*> argv, envp;
  for (auto& s : argvStore) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envStore) envp.push_back(s.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
  pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
  }
  if (child == 0) {
    ::setsid();
    // The first child exits at once and is reaped by the parent below, so the daemon is adopted
    // elsewhere and leaves the caller no zombie. Not being the session leader, it also cannot pick
    // up a controlling terminal.
    if (::fork() != 0) ::_exit(0);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    // dup2 clears close-on-exec on the copy, but does nothing when both numbers are equal. If the
    // pipe already sits on descriptor 3, the flag has to be cleared by hand or execve would close
    // it.
    if (pipeFds[1] == kReadyFd) ::fcntl(kReadyFd, F_SETFD, 0);
    else ::dup2(pipeFds[1], kReadyFd);
    // The signal mask survives execve, so the daemon would otherwise start with whatever the
    // calling thread had blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  char byte = 0;
  // The parent has closed its own write end, so a program that cannot be executed or exits early
  // gives end of file and fails here at once, not after the full timeout.
  bool ready = ReadAll(pipeFds[0], &byte, 1, kStartTimeoutMs) && byte == 1;
  ::close(pipeFds[0]);
  return ready ? TRUE : Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
}

// --- the service side ---

struct Dispatcher {
  std::string lname;
  std::mutex mutex;
  SERVICE_STATUS status = StoppedStatus();
  LPHANDLER_FUNCTION handler = nullptr;
  int listenFd = -1;
  int signalFd = -1;
  int wakeFd[2] = {-1, -1};
};

// Set only while the dispatcher runs a service; null tells the registration and status functions
// that there is nothing to attach to.
std::atomic<Dispatcher*> g_dispatcher{nullptr};

DWORD Dispatch(Dispatcher& d, DWORD control) {
  // Answered before the handler test, so a status query works while no handler is registered yet.
  if (control == kQueryControl) return 0;
  LPHANDLER_FUNCTION handler;
  DWORD state, accepted;
  {
    // The lock covers only the copying. The handler runs without it because it normally calls
    // SetServiceStatus, which takes the same mutex and would deadlock.
    std::lock_guard lock(d.mutex);
    handler = d.handler;
    state = d.status.dwCurrentState;
    accepted = d.status.dwControlsAccepted;
  }
  if (!handler) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  if (control == SERVICE_CONTROL_STOP) {
    if (!(accepted & SERVICE_ACCEPT_STOP)) return ERROR_INVALID_SERVICE_CONTROL;
    if (state == SERVICE_STOP_PENDING || state == SERVICE_STOPPED || state == SERVICE_START_PENDING)
      return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  }
  handler(control);
  return 0;
}

// Runs on the control thread and handles one connection at a time, so a slow handler also delays
// queries and further controls. It ends when the wake pipe becomes readable.
void ServeControls(Dispatcher& d) {
  // A termination signal that comes while the service is still starting is kept until the
  // service can take the stop.
  bool stopPending = false;
  for (;;) {
    pollfd fds[3] = {{d.listenFd, POLLIN, 0}, {d.signalFd, POLLIN, 0}, {d.wakeFd[0], POLLIN, 0}};
    // A pending stop is tried again every 50 ms; without one the thread sleeps until a descriptor
    // is ready.
    if (::poll(fds, 3, stopPending ? 50 : -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[2].revents) return;
    if (fds[1].revents) {
      signalfd_siginfo info;
      if (::read(d.signalFd, &info, sizeof info) == sizeof info) stopPending = true;
    }
    if (stopPending) {
      DWORD error = Dispatch(d, SERVICE_CONTROL_STOP);
      std::lock_guard lock(d.mutex);
      // The stop is kept only while the service cannot take it, for instance before it has
      // registered a handler. Success, a service that does not accept stops, or a stop already
      // under way clears it.
      stopPending = error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL && d.status.dwCurrentState != SERVICE_STOP_PENDING;
    }
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(d.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ucred cred{};
      socklen_t len = sizeof cred;
      DWORD control = 0;
      // The two-second limit keeps a client that connects and sends nothing from blocking this
      // thread for good.
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid() &&
          ReadAll(fd, &control, sizeof control, 2000)) {
        ControlReply reply{};
        reply.error = Dispatch(d, control);
        {
          // Read after the handler has returned, so the reply shows the state that handler has
          // set, such as a pending stop.
          std::lock_guard lock(d.mutex);
          reply.status = d.status;
        }
        WriteAll(fd, &reply, sizeof reply);
      }
      ::close(fd);
    }
  }
}

}  // namespace

SC_HANDLE OpenSCManager(const char*, const char*, DWORD) {
  if (platform::ConfigDirPath().empty() || RuntimeServicesDir().empty()) {
    Fail(5);
    return nullptr;
  }
  return NewHandle(true, {});
}

SC_HANDLE CreateService(SC_HANDLE manager, const char* name, const char* displayName, DWORD, DWORD, DWORD startType,
                        DWORD, const char* binaryPath, const char*, DWORD*, const char*, const char*, const char*) {
  if (!Valid(manager) || !manager->manager) return Fail(6), nullptr;
  if (!ValidName(name)) return Fail(ERROR_INVALID_NAME), nullptr;
  // The path must be absolute, and a line break in it would add a line of its own to the
  // registration.
  if (!binaryPath || binaryPath[0] != '/' || std::strchr(binaryPath, '\n')) return Fail(87), nullptr;
  std::string lname = LowerAscii(name);
  std::string path = RegistrationPath(lname);
  if (path.empty()) return Fail(5), nullptr;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return Fail(ERROR_SERVICE_EXISTS), nullptr;
  std::string text = "Name=" + std::string(name) + "\nDisplayName=" + OneLine(displayName) +
                     "\nBinaryPath=" + binaryPath + "\nStartType=" + std::to_string(startType) + "\n";
  if (!WriteFileAtomically(path, text)) return Fail(1013), nullptr;
  if (SystemdBackend()) {
    std::string unit = UnitPath(lname);
    // The registration is already written here. If any systemd step fails, both files are removed
    // again, so a failed creation does not block the next attempt with ERROR_SERVICE_EXISTS.
    if (unit.empty() || !WriteFileAtomically(unit, platform::SystemdUnitText(name, OneLine(displayName), binaryPath)) ||
        !Systemctl({"daemon-reload"}) || (startType == SERVICE_AUTO_START && !Systemctl({"enable", UnitName(lname)}))) {
      ::unlink(path.c_str());
      if (!unit.empty()) ::unlink(unit.c_str());
      return Fail(1013), nullptr;
    }
  }
  return NewHandle(false, lname);
}

SC_HANDLE OpenService(SC_HANDLE manager, const char* name, DWORD) {
  if (!Valid(manager) || !manager->manager) return Fail(6), nullptr;
  if (!ValidName(name)) return Fail(ERROR_INVALID_NAME), nullptr;
  Registration reg;
  std::string lname = LowerAscii(name);
  if (!ReadRegistration(lname, reg)) return Fail(ERROR_SERVICE_DOES_NOT_EXIST), nullptr;
  return NewHandle(false, lname);
}

BOOL StartService(SC_HANDLE service, DWORD argc, const char** argv) {
  if (!Valid(service) || service->manager) return Fail(6);
  if (service->deleted) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  Registration reg;
  if (!ReadRegistration(service->name, reg)) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  // Includes 0, a service that holds its lock but has not written its pid yet.
  if (RunningPid(service->name) >= 0) return Fail(ERROR_SERVICE_ALREADY_RUNNING);
  if (SystemdBackend()) return Systemctl({"start", UnitName(service->name)}) ? TRUE : Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
  return StartDaemon(reg, service->name, argc, argv);
}

// Needs only the name in the handle, not the registration, so a service that was deleted while
// running can still be stopped. Codes 128 to 255 are the range Windows leaves to services for
// their own controls.
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
  if (!Valid(service) || service->manager) return Fail(6);
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_INTERROGATE && (control < 128 || control > 255))
    return Fail(ERROR_INVALID_SERVICE_CONTROL);
  ControlReply reply{};
  if (!SendControl(service->name, control, reply)) return FALSE;
  if (status) *status = reply.status;
  // The status is handed out even when the service refused the control, so the caller can see the
  // state behind the refusal.
  return reply.error ? Fail(reply.error) : TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
  if (!Valid(service) || service->manager || !status) return Fail(6);
  ControlReply reply{};
  if (!SendControl(service->name, kQueryControl, reply)) {
    // Not running is a valid answer here and becomes a stopped status; other failures are passed
    // on with the error already set.
    if (t_lastError != ERROR_SERVICE_NOT_ACTIVE) return FALSE;
    reply.status = StoppedStatus();
  }
  *status = reply.status;
  return TRUE;
}

// Removes the registration but does not stop a running process. The systemd steps are not checked:
// once the registration is gone the service counts as deleted.
BOOL DeleteService(SC_HANDLE service) {
  if (!Valid(service) || service->manager) return Fail(6);
  if (service->deleted) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  std::string path = ExistingRegistrationPath(service->name);
  if (path.empty() || ::unlink(path.c_str()) != 0) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (SystemdBackend()) {
    Systemctl({"disable", UnitName(service->name)});
    std::string unit = UnitPath(service->name);
    if (!unit.empty()) ::unlink(unit.c_str());
    Systemctl({"daemon-reload"});
  }
  service->deleted = true;
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  {
    // Taking the handle out of the set under the lock decides who deletes it; a second close finds
    // nothing to erase and gets the invalid handle error.
    std::lock_guard lock(g_handlesMutex);
    if (!handle || !g_handles.erase(handle)) return Fail(6);
  }
  delete handle;
  return TRUE;
}

// Blocks for the life of the service: the service procedure runs on this thread, and its return
// means the service has ended. The name comes from the environment set by StartDaemon or by the
// unit file, so a program started by hand fails here and can go on as a normal program.
BOOL StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY* table) {
  const char* envName = std::getenv(kNameVar);
  if (!table || !envName || !*envName) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  std::string lname = LowerAscii(envName);
  // Programs the service starts are no services themselves.
  ::unsetenv(kNameVar);
  const SERVICE_TABLE_ENTRY* entry = table;
  while (entry->lpServiceName && LowerAscii(entry->lpServiceName) != lname) ++entry;
  if (!entry->lpServiceName || !entry->lpServiceProc) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);

  // Stays -1 under systemd, whose unit sets only the name; there is then nobody to report to.
  int readyFd = -1;
  if (const char* r = std::getenv(kReadyFdVar)) {
    readyFd = std::atoi(r);
    ::fcntl(readyFd, F_SETFD, FD_CLOEXEC);
    ::unsetenv(kReadyFdVar);
  }
  // Closing the pipe without writing gives the waiting starter end of file, so it learns of the
  // failure at once.
  auto failStart = [&](DWORD code) {
    if (readyFd >= 0) ::close(readyFd);
    return Fail(code);
  };

  // The pid file, locked for as long as the service runs. The lock must sit on the file the
  // path names: a checker may have removed a stale file between our open and our lock.
  std::string pidPath = PidPath(lname);
  if (pidPath.empty()) return failStart(5);
  int pidFd = -1;
  for (int attempt = 0; attempt < 5 && pidFd < 0; ++attempt) {
    int fd = ::open(pidPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return failStart(5);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return failStart(ERROR_SERVICE_ALREADY_RUNNING);
    }
    struct stat a {}, b {};
    // Equal device and inode numbers show that the lock sits on the file the path names now. If a
    // checker unlinked it in between, stat fails or finds another inode, and the loop opens the
    // path again.
    if (::fstat(fd, &a) == 0 && ::stat(pidPath.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev) pidFd = fd;
    else ::close(fd);
  }
  if (pidFd < 0) return failStart(ERROR_SERVICE_ALREADY_RUNNING);
  std::string pidText = std::to_string(::getpid()) + "\n";
  if (::ftruncate(pidFd, 0) != 0 || ::pwrite(pidFd, pidText.data(), pidText.size(), 0) != static_cast<ssize_t>(pidText.size())) {
    ::unlink(pidPath.c_str());
    ::close(pidFd);
    return failStart(5);
  }

  Dispatcher d;
  d.lname = lname;
  std::string sockPath = SocketPath(lname);
  bool addrOk = false;
  sockaddr_un addr = SocketAddress(sockPath, addrOk);
  d.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(sockPath.c_str());
  // Blocked before the control thread is created, so that it inherits the mask; the signals then
  // wait for signalfd and do not end the process by their default action.
  sigset_t stopSignals, oldMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &stopSignals, &oldMask);
  d.signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
  bool ok = addrOk && d.listenFd >= 0 && d.signalFd >= 0 && ::pipe2(d.wakeFd, O_CLOEXEC) == 0 &&
            ::bind(d.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(d.listenFd, 8) == 0;
  if (ok) {
    ::chmod(sockPath.c_str(), 0600);
    g_dispatcher = &d;
    std::thread controls(ServeControls, std::ref(d));
    // Reported only after bind and listen, so a caller whose StartService has succeeded can
    // connect at once. It does not mean that the service has reached its running state.
    if (readyFd >= 0) {
      char one = 1;
      (void)!::write(readyFd, &one, 1);
      ::close(readyFd);
      readyFd = -1;
    }
    std::string nameArg = entry->lpServiceName;
    char* args[] = {nameArg.data(), nullptr};
    entry->lpServiceProc(1, args);
    // Wakes the control thread so the join can finish. It must have ended before the Dispatcher
    // goes out of scope, as it works on it by reference.
    char one = 1;
    (void)!::write(d.wakeFd[1], &one, 1);
    controls.join();
    g_dispatcher = nullptr;
  }
  ::unlink(sockPath.c_str());
  ::unlink(pidPath.c_str());
  ::close(pidFd);
  // The pid file was unlinked while its lock was still held and only then closed; the other order
  // could remove the file of a new instance that had just taken the lock.
  for (int fd : {d.listenFd, d.signalFd, d.wakeFd[0], d.wakeFd[1]})
    if (fd >= 0) ::close(fd);
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  return ok ? TRUE : failStart(5);
}

// Works only inside the service procedure's run, and only for the name the process was started as,
// compared without regard to case. Until this has been called, controls other than a status query
// are refused.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const char* name, LPHANDLER_FUNCTION handler) {
  Dispatcher* d = g_dispatcher;
  if (!d || !name || LowerAscii(name) != d->lname || !handler) {
    Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return nullptr;
  }
  std::lock_guard lock(d->mutex);
  d->handler = handler;
  return reinterpret_cast<SERVICE_STATUS_HANDLE>(d);
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status) {
  Dispatcher* d = g_dispatcher;
  // The handle is the dispatcher's address and is only compared with the current one, so a handle
  // from an earlier run is not followed.
  if (!d || reinterpret_cast<Dispatcher*>(handle) != d || !status) return Fail(6);
  std::lock_guard lock(d->mutex);
  d->status = *status;
  return TRUE;
}

namespace platform {

DWORD ServiceLastError() { return t_lastError; }

std::string ServiceErrorText(DWORD code) {
  switch (code) {
    case 0: return "The operation completed successfully.";
    case 5: return "Access is denied.";
    case 6: return "The handle is invalid.";
    case 87: return "The parameter is incorrect.";
    case 1013: return "The configuration registry key could not be written.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_INVALID_SERVICE_CONTROL: return "The requested control is not valid for this service.";
    case ERROR_SERVICE_REQUEST_TIMEOUT: return "The service did not respond to the start or control request in a timely fashion.";
    case ERROR_SERVICE_ALREADY_RUNNING: return "An instance of the service is already running.";
    case ERROR_SERVICE_DOES_NOT_EXIST: return "The specified service does not exist as an installed service.";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL: return "The service cannot accept control messages at this time.";
    case ERROR_SERVICE_NOT_ACTIVE: return "The service has not been started.";
    case ERROR_FAILED_SERVICE_CONTROLLER_CONNECT: return "The service process could not connect to the service controller.";
    case ERROR_SERVICE_MARKED_FOR_DELETE: return "The specified service has been marked for deletion.";
    case ERROR_SERVICE_EXISTS: return "The specified service already exists.";
    default: return "Unknown error " + std::to_string(code) + ".";
  }
}

std::string ServiceBackend() { return SystemdBackend() ? "systemd" : "pidfile"; }

// Gives -1 for an invalid name or a stopped service and 0 for one whose pid is not written yet.
// Like other checks it removes stale files.
pid_t ServicePid(const std::string& name) {
  if (!ValidName(name.c_str())) return -1;
  return RunningPid(LowerAscii(name));
}

std::string SystemdUnitText(const std::string& name, const std::string& displayName, const std::string& binaryPath) {
  // ExecStart takes a quoted word; specifiers and variables are escaped so the path stays literal.
  std::string exec = "\"";
  // As an example, the path /opt/a b$c%d comes out as "/opt/a b$$c%%d": the quotes hold the space
  // together, and systemd turns the doubled signs back into single ones.
  for (char c : binaryPath) {
    if (c == '\\' || c == '"') exec += '\\';
    if (c == '%') exec += '%';
    if (c == '$') exec += '$';
    exec += c;
  }
  exec += '"';
  std::string desc;
  // Only the percent sign needs doubling, since the description knows specifiers but no quoting or
  // variables. Line breaks must already be gone, which CreateService sees to with OneLine.
  for (char c : displayName) {
    if (c == '%') desc += '%';
    desc += c;
  }
  return "[Unit]\nDescription=" + desc + "\n\n[Service]\nType=simple\nEnvironment=" + kNameVar + "=" + LowerAscii(name) +
         "\nExecStart=" + exec + "\n\n[Install]\nWantedBy=default.target\n";
}

}  // namespace platform
