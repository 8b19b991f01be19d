/*
 * Runs a serial line through a non-blocking termios descriptor and finds the serial devices of the
 * machine. Open takes the device for this process and Configure then sets the line; Read and Write
 * do their waiting in poll, not in the descriptor. An eventfd made with the object, and kept
 * across Close and Open, is polled beside the port so that Wake can end a Read from another
 * thread. Open, Configure, Read and Write leave an errno value in lastError_ when they fail. The
 * free functions at the end list device paths and turn them into lasting names.
 */
#include "platform/devices/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

SerialPort::SerialPort() { wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

SerialPort::~SerialPort() {
  Close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool SerialPort::Open(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    lastError_ = errno;
    return false;
  }
  // A port is used by one program at a time, as on the system this was designed for.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // A lock held elsewhere comes back as EWOULDBLOCK, whose text would tell the user to try
    // again; EBUSY says that the port is in use.
    lastError_ = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return false;
  }
  ::ioctl(fd, TIOCEXCL);
  // The descriptor is stored only once the lock is held, so a failed Open leaves the port closed.
  fd_ = fd;
  path_ = path;
  hungUp_ = false;
  // Drain a stale wake-up.
  std::uint64_t v;
  // The eventfd is non-blocking, so the loop ends when its counter is empty. Without it a Wake
  // from before this Open would make the first Read return 0 at once.
  while (::read(wakeFd_, &v, sizeof v) > 0) {
  }
  return true;
}

// Gives 0 for a rate outside the list. In termios 0 is B0, which means hang up, so Configure has
// to refuse it before setting the speed.
static speed_t BaudConstant(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
  }
}

bool SerialPort::Configure(const SerialSettings& s) {
  if (fd_ < 0) {
    lastError_ = EBADF;
    return false;
  }
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) {
    lastError_ = errno;
    return false;
  }
  speed_t speed = BaudConstant(s.baud);
  if (speed == 0) {
    lastError_ = EINVAL;
    return false;
  }
  ::cfmakeraw(&t);
  // cfmakeraw leaves odd parity, the second stop bit and hardware flow control as it found them,
  // so settings of an earlier user of the port would survive without this.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  switch (s.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  if (s.parity == 1) t.c_cflag |= PARENB | PARODD;
  if (s.parity == 2) t.c_cflag |= PARENB;
  if (s.stopBits == 2) t.c_cflag |= CSTOPB;
  // CLOCAL makes the line work without a carrier signal, and CREAD turns the receiver on.
  t.c_cflag |= CREAD | CLOCAL;
  t.c_iflag &= ~(IXON | IXOFF | IXANY | IGNPAR | PARMRK);
  // With INPCK set and both IGNPAR and PARMRK cleared, a byte with a parity error is delivered as
  // a zero byte, neither dropped nor marked.
  if (s.parity != 0) t.c_iflag |= INPCK;
  // With both at 0 a read returns at once with whatever is there, leaving the waiting to poll. An
  // empty read can then give 0 as well as EAGAIN, which is why Read accepts both.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
    lastError_ = errno ? errno : EINVAL;
    // Pseudo-terminals carry no parity and may refuse it once the line has been set up
    // before; the other settings still apply.
    bool pty = path_.compare(0, 9, "/dev/pts/") == 0;
    // Only a path under /dev/pts/ gets the second try without parity; for any other device the
    // first refusal is final.
    t.c_cflag &= ~(PARENB | PARODD);
    t.c_iflag &= ~INPCK;
    if (!pty || ::tcsetattr(fd_, TCSANOW, &t) != 0) return false;
  }
  // RTS stays low; pseudo-terminals have no modem lines, which is fine.
  int rts = TIOCM_RTS;
  ::ioctl(fd_, TIOCMBIC, &rts);
  return true;
}

void SerialPort::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool SerialPort::Flush(bool input, bool output) {
  if (fd_ < 0) return false;
  int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
  if (::tcflush(fd_, which) != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

bool SerialPort::Drain() {
  if (fd_ < 0) return false;
  // A signal only restarts the wait. There is no time limit here.
  while (::tcdrain(fd_) != 0) {
    if (errno != EINTR) {
      lastError_ = errno;
      return false;
    }
  }
  return true;
}

int SerialPort::QueuedInput() const {
  int n = 0;
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0) return -1;
  return n;
}

long SerialPort::LineErrors() const {
  serial_icounter_struct c{};
  if (fd_ < 0 || ::ioctl(fd_, TIOCGICOUNT, &c) != 0) return 0;
  return static_cast<long>(c.frame) + c.parity + c.overrun + c.buf_overrun;
}

int SerialPort::Read(std::uint8_t* buf, int max, int timeoutMs) {
  if (fd_ < 0) {
    lastError_ = EBADF;
    return -1;
  }
  pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  int r = ::poll(p, 2, timeoutMs);
  if (r < 0) {
    if (errno == EINTR) return 0;
    lastError_ = errno;
    return -1;
  }
  // A wake-up wins over waiting data; the bytes stay queued in the driver for a later Read.
  if (p[1].revents & POLLIN) return 0;
  if (p[0].revents & POLLNVAL) {
    lastError_ = EBADF;
    return -1;
  }
  // A timeout leaves no flags set and ends here. Hang-up and error go on to read, which gives the
  // remaining bytes or the errno.
  if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
  // What arrived before a hang-up is still read first.
  ssize_t n = ::read(fd_, buf, static_cast<size_t>(max));
  if (n > 0) return static_cast<int>(n);
  const int error = n < 0 ? errno : 0;
  if (n < 0 && error == EINTR) return 0;
  // The other side hung up (a pseudo-terminal whose master closed, a serial adapter pulled
  // out): nothing will come on this descriptor again.
  const bool gone = (p[0].revents & POLLHUP) || error == EIO || error == ENXIO || error == ENODEV;
  if (gone) {
    hungUp_ = true;
    // An end of file has no errno and EAGAIN would hide the hang-up, so both are reported as EIO.
    lastError_ = error && error != EAGAIN ? error : EIO;
    return -1;
  }
  if (n == 0 || error == EAGAIN) return 0;
  lastError_ = error ? error : EIO;
  return -1;
}

// The eventfd keeps its count, so a Wake that comes just before Read starts to poll is not lost.
void SerialPort::Wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

int SerialPort::Write(const std::uint8_t* bytes, int n, int timeoutMs) {
  if (fd_ < 0) {
    lastError_ = EBADF;
    return -1;
  }
  // One deadline covers the whole buffer, however many partial writes it takes. At least one write
  // is tried even with a timeout of 0, and a timeout gives -1 although part of the data may have
  // gone out.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int done = 0;
  while (done < n) {
    ssize_t w = ::write(fd_, bytes + done, static_cast<size_t>(n - done));
    if (w > 0) {
      done += static_cast<int>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) {
      lastError_ = errno;
      return -1;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      lastError_ = ETIMEDOUT;
      return -1;
    }
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  return done;
}

std::string SerialPort::lastErrorText() const { return std::strerror(lastError_); }

namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream f(path);
  std::string s;
  std::getline(f, s);
  return s;
}

// ttyS entries exist for every possible UART; only those of type other than 0 are real.
bool IsRealUart(const std::string& name) {
  std::string base = "/sys/class/tty/" + name;
  if (::access((base + "/device").c_str(), F_OK) != 0) return false;
  std::string type = ReadSmallFile(base + "/type");
  // A missing or unreadable type file reads as "" and counts as a real port.
  return type.empty() || type != "0";
}

}  // namespace

std::vector<std::string> EnumerateSerialDevices() {
  std::vector<std::string> result;
  if (const char* list = std::getenv("HALVIO_SERIAL_DEVICES")) {
    std::string all = list;
    for (size_t start = 0; start <= all.size();) {
      size_t end = all.find(':', start);
      if (end == std::string::npos) end = all.size();
      // Empty pieces are skipped: "/dev/pts/3::/dev/pts/4" gives two paths and an empty variable
      // gives none.
      if (end > start) result.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return result;
  }
  const char* prefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
  for (const char* prefix : prefixes) {
    std::vector<std::pair<int, std::string>> found;
    DIR* d = ::opendir("/dev");
    if (!d) break;
    size_t plen = std::strlen(prefix);
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.size() <= plen || name.compare(0, plen, prefix) != 0) continue;
      int num = 0;
      const char* first = name.c_str() + plen;
      const char* last = name.c_str() + name.size();
      auto [p, ec] = std::from_chars(first, last, num);
      // The rest of the name has to be a number to its end, so "ttyS1" passes and "ttyS1x" does
      // not.
      if (ec != std::errc() || p != last) continue;
      if (std::strcmp(prefix, "ttyS") == 0 && !IsRealUart(name)) continue;
      found.emplace_back(num, "/dev/" + name);
    }
    ::closedir(d);
    // Sorting by number puts ttyUSB2 before ttyUSB10, which text order would reverse.
    std::sort(found.begin(), found.end());
    for (auto& f : found) result.push_back(f.second);
  }
  return result;
}

std::string StableSerialName(const std::string& path, const std::string& byIdFolder) {
  char target[PATH_MAX];
  if (path.empty() || !::realpath(path.c_str(), target)) return path;
  const std::string device = target;
  if (path.compare(0, byIdFolder.size() + 1, byIdFolder + "/") == 0) return path;  // stable already
  DIR* d = ::opendir(byIdFolder.c_str());
  if (!d) return path;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());  // the same choice every time
  for (const auto& name : names) {
    const std::string link = byIdFolder + "/" + name;
    char resolved[PATH_MAX];
    // Both sides are fully resolved, so a path that is itself a link elsewhere still finds its
    // by-id name.
    if (::realpath(link.c_str(), resolved) && device == resolved) return link;
  }
  return path;
}

}  // namespace platform
