#include "platform/devices/HidDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <hidapi/hidapi.h>
#include <linux/hidraw.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// The fd is borrowed: unregistering drops the entry without closing it, so it stays with whoever
// registered it.
struct StandIn {
  HidDeviceInfo info;
  int fd;
  int inputLength;
  int outputLength;
};

// Built on first use, like the table below, so a registration made during static initialization
// finds both ready.
std::mutex& StandInLock() {
  static std::mutex m;
  return m;
}

std::vector<StandIn>& StandIns() {
  static std::vector<StandIn> v;
  return v;
}

// Owns its fd. Sequenced packets keep their boundaries, so one recv or send is exactly one report.
class SocketHidDevice : public HidDevice {
 public:
  SocketHidDevice(std::string path, int fd, int in, int out) : path_(std::move(path)), fd_(fd), in_(in), out_(out) {}
  ~SocketHidDevice() override { ::close(fd_); }
  int InputReportLength() const override { return in_; }
  int OutputReportLength() const override { return out_; }
  // A signal or a wake-up without data gives 0, so 0 can come back before timeoutMs has passed.
  int ReadReport(std::uint8_t* buf, int max, int timeoutMs) override {
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return 0;
    ssize_t n = ::recv(fd_, buf, static_cast<size_t>(max), MSG_DONTWAIT);
    if (n < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    if (n == 0) {
      errno = ENODEV;  // the peer closed: the device was pulled out
      return -1;
    }
    return static_cast<int>(n);
  }
  int WriteReport(const std::uint8_t* buf, int n) override {
    // With MSG_NOSIGNAL a closed peer gives -1 with EPIPE; the default SIGPIPE would end the
    // process.
    ssize_t w = ::send(fd_, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
    return w < 0 ? -1 : static_cast<int>(w);
  }
  void FlushInput() override {
    std::uint8_t buf[256];
    // The rest of a packet longer than buf is discarded by the socket, so each turn drops one
    // whole report.
    while (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  }
  const std::string& Path() const override { return path_; }

 private:
  std::string path_;
  int fd_;
  int in_, out_;
};

// Owns the hidapi handle and closes it with the object.
class HidapiDevice : public HidDevice {
 public:
  HidapiDevice(std::string path, hid_device* dev, int in, int out) : path_(std::move(path)), dev_(dev), in_(in), out_(out) {}
  ~HidapiDevice() override { hid_close(dev_); }
  int InputReportLength() const override { return in_; }
  int OutputReportLength() const override { return out_; }
  int ReadReport(std::uint8_t* buf, int max, int timeoutMs) override {
    int n = hid_read_timeout(dev_, buf, static_cast<size_t>(max), timeoutMs);
    // A failure that left errno at 0 is reported as ENODEV, the code the interface uses for a
    // device that is gone.
    if (n < 0 && errno == 0) errno = ENODEV;
    return n;
  }
  int WriteReport(const std::uint8_t* buf, int n) override { return hid_write(dev_, buf, static_cast<size_t>(n)); }
  void FlushInput() override {
    std::uint8_t buf[256];
    while (hid_read_timeout(dev_, buf, sizeof buf, 0) > 0) {
    }
  }
  const std::string& Path() const override { return path_; }

 private:
  std::string path_;
  hid_device* dev_;
  int in_, out_;
};

// Connects to a stand-in of another process and reads its report descriptor; null (errno set)
// when nothing listens there or no descriptor comes.
std::unique_ptr<HidDevice> OpenHidSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Leaves room for the terminating zero copied below: with Linux's 108-byte sun_path the longest
  // path is 107 bytes.
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // close may overwrite errno, so connect's reason is carried across it.
    const int e = errno;
    ::close(fd);
    errno = e;
    return nullptr;
  }
  // The device speaks first: a rig that never does is not a device.
  std::uint8_t desc[HID_MAX_DESCRIPTOR_SIZE];
  pollfd p{fd, POLLIN, 0};
  int in = 0, out = 0;
  // Waits up to five seconds for the descriptor; a time-out or poll error becomes -1 and shares
  // the failure path below.
  const ssize_t n = ::poll(&p, 1, 5000) == 1 ? ::recv(fd, desc, sizeof desc, MSG_DONTWAIT) : -1;
  if (n <= 0 || !ReportLengthsFromDescriptor(desc, static_cast<std::size_t>(n), in, out) || in <= 0 || out <= 0) {
    ::close(fd);
    errno = ENODEV;
    return nullptr;
  }
  return std::make_unique<SocketHidDevice>(path, fd, in, out);
}

// The stand-ins of other processes, by name.
std::vector<HidDeviceInfo> SocketStandIns() {
  std::vector<HidDeviceInfo> found;
  const char* dir = std::getenv("HALVIO_HID_DIR");
  if (!dir || !*dir) return found;
  std::error_code ec;
  // With ec given, a folder that cannot be opened yields an empty range instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    HidDeviceInfo info;
    if (entry.is_socket(ec) && ParseHidSocketName(entry.path().filename().string(), info)) {
      info.path = entry.path().string();
      found.push_back(info);
    }
  }
  // Directory order is unspecified; sorting keeps the enumeration stable.
  std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.path < b.path; });
  return found;
}

// hid_init runs once, and its result, failure included, holds for the life of the process.
bool HidapiReady() {
  static bool ok = hid_init() == 0;
  return ok;
}

}  // namespace

// Walks the descriptor item by item, tracking the global report size, count and id, and sums the
// bits that Input and Output items add under each id. The longest report of each kind sets the
// length. When a short item's data or a long item's header runs past the end it returns false and
// leaves both lengths untouched.
bool ReportLengthsFromDescriptor(const std::uint8_t* desc, std::size_t n, int& inputLength, int& outputLength) {
  struct Globals {
    unsigned reportSize = 0, reportCount = 0, reportId = 0;
  };
  Globals g;
  std::vector<Globals> stack;
  // Bits per report id, for input (0) and output (1).
  std::vector<std::pair<unsigned, unsigned long>> bits[2];
  bool anyId = false;
  // One report may be spread over several items, so bits with the same id add up: 8 one-bit
  // buttons and 2 eight-bit axes make 24.
  auto add = [&](int kind) {
    auto& v = bits[kind];
    auto it = std::find_if(v.begin(), v.end(), [&](auto& p) { return p.first == g.reportId; });
    unsigned long b = static_cast<unsigned long>(g.reportSize) * g.reportCount;
    if (it == v.end())
      v.emplace_back(g.reportId, b);
    else
      it->second += b;
  };
  std::size_t i = 0;
  while (i < n) {
    std::uint8_t prefix = desc[i++];
    // After the prefix come a data size byte, a tag byte and the data; all of it is skipped.
    if (prefix == 0xFE) {  // long item
      if (i + 2 > n) return false;
      i += 2 + desc[i];
      continue;
    }
    // The low two bits encode 0, 1, 2 or 4 data bytes. For 0x75 0x08 the size is 1, the value 8,
    // and the masked prefix 0x74 sets the report size.
    std::size_t size = prefix & 3;
    if (size == 3) size = 4;
    if (i + size > n) return false;
    unsigned long value = 0;
    for (std::size_t k = 0; k < size; ++k) value |= static_cast<unsigned long>(desc[i + k]) << (8 * k);
    i += size;
    // Without the size bits these are Report Size, Count and ID, Push, Pop, Input and Output.
    // Feature items fall to default and count for neither length.
    switch (prefix & 0xFC) {
      case 0x74: g.reportSize = static_cast<unsigned>(value); break;
      case 0x94: g.reportCount = static_cast<unsigned>(value); break;
      case 0x84: g.reportId = static_cast<unsigned>(value); anyId = true; break;
      case 0xA4: stack.push_back(g); break;
      case 0xB4:
        // A Pop without a matching Push leaves the globals as they are.
        if (!stack.empty()) {
          g = stack.back();
          stack.pop_back();
        }
        break;
      case 0x80: add(0); break;
      case 0x90: add(1); break;
      default: break;
    }
  }
  (void)anyId;
  auto longest = [](const std::vector<std::pair<unsigned, unsigned long>>& v) {
    unsigned long m = 0;
    for (auto& p : v) m = std::max(m, p.second);
    // Rounds up to whole bytes and adds the id byte: 504 bits give 63 + 1 = 64, 12 bits give 2 + 1
    // = 3. No bits means no such report, hence 0.
    return m == 0 ? 0 : static_cast<int>((m + 7) / 8) + 1;
  };
  inputLength = longest(bits[0]);
  outputLength = longest(bits[1]);
  return true;
}

std::string HidSocketName(std::uint16_t vendorId, std::uint16_t productId, int instance) {
  char name[32];
  // The mask holds the instance to four digits, so the name is 19 characters, as the parser
  // demands: 0x1234, 0xABCD, 1 gives "0003:1234:ABCD.0001".
  std::snprintf(name, sizeof name, "0003:%04X:%04X.%04X", vendorId, productId, static_cast<unsigned>(instance) & 0xFFFF);
  return name;
}

bool ParseHidSocketName(const std::string& name, HidDeviceInfo& info) {
  unsigned vendor = 0, product = 0, instance = 0;
  int used = 0;
  // %n counts the characters consumed, which rules out trailing text. info is written only after a
  // full match, and its path is left to the caller.
  if (name.size() != 19 || std::sscanf(name.c_str(), "0003:%4X:%4X.%4X%n", &vendor, &product, &instance, &used) != 3 ||
      used != 19)
    return false;
  info.vendorId = static_cast<std::uint16_t>(vendor);
  info.productId = static_cast<std::uint16_t>(product);
  return true;
}

void RegisterHidStandIn(const HidDeviceInfo& info, int fd, int inputLength, int outputLength) {
  std::lock_guard<std::mutex> l(StandInLock());
  StandIns().push_back({info, fd, inputLength, outputLength});
}

// Removes every entry with this path. Devices already open keep working on their own duplicates.
void UnregisterHidStandIn(const std::string& path) {
  std::lock_guard<std::mutex> l(StandInLock());
  auto& v = StandIns();
  v.erase(std::remove_if(v.begin(), v.end(), [&](const StandIn& s) { return s.info.path == path; }), v.end());
}

std::vector<HidDeviceInfo> EnumerateHidDevices() {
  std::vector<HidDeviceInfo> result;
  {
    // Held only for the copy, not while the folder and the real devices are scanned.
    std::lock_guard<std::mutex> l(StandInLock());
    for (auto& s : StandIns()) result.push_back(s.info);
  }
  for (auto& s : SocketStandIns()) result.push_back(s);
  if (!HidapiReady()) return result;
  std::vector<HidDeviceInfo> real;
  hid_device_info* list = hid_enumerate(0, 0);
  for (hid_device_info* d = list; d; d = d->next) real.push_back({d->path ? d->path : "", d->vendor_id, d->product_id});
  hid_free_enumeration(list);
  std::sort(real.begin(), real.end(), [](auto& a, auto& b) { return a.path < b.path; });
  result.insert(result.end(), real.begin(), real.end());
  return result;
}

std::unique_ptr<HidDevice> OpenHidDevice(const std::string& path) {
  {
    std::lock_guard<std::mutex> l(StandInLock());
    for (auto& s : StandIns()) {
      if (s.info.path == path) {
        // The duplicate lets the opened device close its fd without closing the registered one.
        int fd = ::fcntl(s.fd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return nullptr;
        return std::make_unique<SocketHidDevice>(path, fd, s.inputLength, s.outputLength);
      }
    }
  }
  struct stat st{};
  // lstat does not follow links, so only a socket file itself goes this way.
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return OpenHidSocket(path);
  if (!HidapiReady()) return nullptr;
  // If the descriptor cannot be read, both lengths stay 0 and the open still goes on.
  int in = 0, out = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    int size = 0;
    hidraw_report_descriptor rd{};
    // The size is fetched first because HIDIOCGRDESC copies as many bytes as rd.size asks for.
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
      rd.size = static_cast<__u32>(size);
      if (::ioctl(fd, HIDIOCGRDESC, &rd) == 0) ReportLengthsFromDescriptor(rd.value, rd.size, in, out);
    }
    ::close(fd);
  }
  hid_device* dev = hid_open_path(path.c_str());
  if (!dev) {
    if (errno == 0) errno = ENODEV;
    return nullptr;
  }
  return std::make_unique<HidapiDevice>(path, dev, in, out);
}

}  // namespace platform
