/*
 * Plays the radio's part on a pseudo terminal or on packet sockets that carry HID reports: it
 * answers the PC's frames, sends periodic link queries and reports changes of its state. Starting
 * it launches one worker thread, Run, which passes incoming bytes through OnByte, OnFrame and
 * Answer and sends the replies with Emit and WriteRaw. Calls from other threads share the
 * simulated state under lock_ and the connections under writeLock_, and lock_ is released before
 * anything is emitted. A start first stops the previous run, and Stop joins the worker before it
 * closes descriptors.
 */
#include "tools/radio-emulator/RadioEmulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include "platform/devices/HidDevice.h"

namespace radio {

using Clock = std::chrono::steady_clock;
using Frame = std::vector<std::uint8_t>;

RadioEmulator::RadioEmulator(int firmware) {
  st_.firmware = firmware;
  // Non-blocking, so that Stop can read the counter until it is empty without hanging.
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

RadioEmulator::~RadioEmulator() {
  Stop();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Ends a previous run even if opening the new terminal then fails. The PC opens the slave path
// stored in path_, while the emulator reads and writes the master.
bool RadioEmulator::StartPty() {
  Stop();
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m < 0) return false;
  if (grantpt(m) != 0 || unlockpt(m) != 0) {
    ::close(m);
    return false;
  }
  char name[128];
  if (ptsname_r(m, name, sizeof name) != 0) {
    ::close(m);
    return false;
  }
  // The emulator keeps its own slave descriptor until Stop. With one slave end still open, the
  // master sees no hang-up when the PC closes its end, and the raw settings made below stay in
  // force between opens.
  int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s < 0) {
    ::close(m);
    return false;
  }
  // No echo or line editing on the line: the PC sets its own side raw only when it opens.
  termios t{};
  ::tcgetattr(s, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(s, TCSANOW, &t);
  // The worker reads fd_ and hid_ without a lock, so they must be set before the thread starts.
  fd_ = m;
  slaveFd_ = s;
  hid_ = false;
  path_ = name;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Takes over fd, which Stop closes along with the other entries of clients_. With fd_ at -1 the
// worker polls just the wake-up and this one connection.
bool RadioEmulator::StartHid(int fd) {
  Stop();
  fd_ = -1;
  hid_ = true;
  {
    std::lock_guard<std::mutex> l(writeLock_);
    clients_ = {fd};
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Joins the two sides with a socket pair: one end is registered as the HID device at path, the
// other is served as the single client. Sequenced packets keep report boundaries, so one receive
// yields one report. Returns an empty string if the pair cannot be made.
std::string RadioEmulator::StartUsbStandIn(const std::string& path) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return "";
  platform::RegisterHidStandIn({path, kAdapterVendorId, kAdapterProductId}, sv[1], kInputReportLength, kOutputReportLength);
  StartHid(sv[0]);
  path_ = path;
  slaveFd_ = sv[1];
  return path;
}

namespace {

// The adapter's report descriptor: input report 2 of 34 bytes, output reports 1 (7 bytes) and
// 2 (35 bytes), all vendor-defined.
const std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,  //
    0x85, 0x02, 0x95, 0x22, 0x09, 0x01, 0x81, 0x02,                                      //
    0x85, 0x01, 0x95, 0x07, 0x09, 0x01, 0x91, 0x02,                                      //
    0x85, 0x02, 0x95, 0x23, 0x09, 0x01, 0x91, 0x02, 0xC0};

}  // namespace

std::string RadioEmulator::StartUsbSocket(const std::string& folder) {
  Stop();
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  // The first instance number free in the folder, as a second adapter gets the next one.
  for (int instance = 1; instance < 100; ++instance) {
    // A failed bind leaves the socket unbound, so the same descriptor can try the next name. A
    // socket file left behind in the folder also counts as in use. A path too long for sun_path or
    // another error ends the search, and the caller gets an empty string.
    const std::string path = folder + "/" + platform::HidSocketName(kAdapterVendorId, kAdapterProductId, instance);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) break;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      if (errno == EADDRINUSE) continue;
      break;
    }
    if (::listen(fd, 8) != 0) {
      ::unlink(path.c_str());
      break;
    }
    fd_ = fd;
    hid_ = listening_ = true;
    path_ = path;
    thread_ = std::thread([this] { Run(); });
    return path;
  }
  ::close(fd);
  return "";
}

// Returns false for the single connection of StartHid, which tells Run to end and leaves the
// descriptor for Stop to close. For a listening socket it drops this client and the worker goes
// on. Erasing and closing under writeLock_ keeps WriteRaw from sending to a closed or reused
// descriptor number.
bool RadioEmulator::CloseClient(int fd) {
  std::lock_guard<std::mutex> l(writeLock_);
  if (!listening_) return false;
  std::erase(clients_, fd);
  ::close(fd);
  return true;
}

// Can be called repeatedly, but not from the worker, which would then be joining itself.
void RadioEmulator::Stop() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    std::uint64_t v;
    // The worker may have ended by itself before the wake-up was written. A count left in the
    // eventfd would make the next run return at its first poll.
    while (::read(wakeFd_, &v, sizeof v) > 0) {
    }
  }
  if (listening_) ::unlink(path_.c_str());
  else if (hid_ && !path_.empty()) platform::UnregisterHidStandIn(path_);
  {
    std::lock_guard<std::mutex> l(writeLock_);
    for (int c : clients_) ::close(c);
    clients_.clear();
    listening_ = false;
  }
  if (fd_ >= 0) ::close(fd_);
  if (slaveFd_ >= 0) ::close(slaveFd_);
  fd_ = slaveFd_ = -1;
  path_.clear();
}

// Silence stops link queries and answers, and because Answer is skipped, commands no longer change
// the state. Frames are still kept in received_, and explicit calls such as PressKey still send.
void RadioEmulator::SetSilent(bool silent) {
  std::lock_guard<std::mutex> l(lock_);
  silent_ = silent;
}

// Run has already fixed the time of the next query, so a new interval counts from that query on.
// It also sets how long a seek takes, since Run finishes a seek when a query is due.
void RadioEmulator::SetLinkQueryInterval(int ms) {
  std::lock_guard<std::mutex> l(lock_);
  intervalMs_ = ms;
}

void RadioEmulator::SetSignature(std::uint8_t a, std::uint8_t b) {
  std::lock_guard<std::mutex> l(lock_);
  sig1_ = a;
  sig2_ = b;
}

// A key press is two frames, the second with 0x20 added to the code: key 5 goes out as 0x05 and
// then 0x25.
void RadioEmulator::PressKey(std::uint8_t code) {
  Emit({kStartRadio, code});
  Emit({kStartRadio, static_cast<std::uint8_t>(code + 0x20)});
}

void RadioEmulator::PressKeyAsRadio(std::uint8_t code) {
  // The source keys CD, Web and File are known by their PC numbers 19-21 too; the radio
  // itself sends them as 0x53-0x55.
  if (code >= 19 && code <= 21) code = static_cast<std::uint8_t>(code - 19 + kKeyCD);
  // The state changes under the lock first, then the key frames go out, then the reports that
  // follow from them. Code 20 is sent as 0x54 but handed to ActOnKey as 20, the numbering that
  // method expects.
  std::vector<Frame> reports;
  {
    std::lock_guard<std::mutex> l(lock_);
    ActOnKey(code >= kKeyCD && code <= kKeyFile ? code - kKeyCD + 19 : code, reports);
  }
  PressKey(code);
  for (const Frame& f : reports) Emit(f);
}

void RadioEmulator::SendFrame(const std::vector<std::uint8_t>& bytes) { Emit(bytes); }

// Sends the bytes unchanged, without the id and filler that WriteRaw adds, so a test can form the
// whole report itself. Does nothing on a pseudo terminal.
void RadioEmulator::SendReport(const std::vector<std::uint8_t>& report) {
  std::lock_guard<std::mutex> l(writeLock_);
  if (!hid_) return;
  for (int c : clients_) [[maybe_unused]] ssize_t w = ::send(c, report.data(), report.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::vector<std::vector<std::uint8_t>> RadioEmulator::ReceivedReports() {
  std::lock_guard<std::mutex> l(lock_);
  return reports_;
}

void RadioEmulator::ReportStation(int band, int kHz) {
  std::uint16_t w;
  {
    std::lock_guard<std::mutex> l(lock_);
    st_.band = band;
    (band == kBandFM ? st_.fmKHz : st_.amKHz) = kHz;
    // The wire value is worked out here, but the frame is emitted after the block so that lock_ is
    // not held during a write that may wait.
    w = FreqToWire(band, kHz);
  }
  Emit({kStartRadio, 0xC3, static_cast<std::uint8_t>(band == kBandFM ? 0x20 : 0x00), static_cast<std::uint8_t>(w >> 8),
        static_cast<std::uint8_t>(w & 0xFF)});
}

void RadioEmulator::ReportPresetSelected(int preset) {
  // Presets count from 1 here but from 0 on the wire, in bits 3 to 5: preset 3 gives 0x10.
  Emit({kStartRadio, 0xC8, static_cast<std::uint8_t>(((preset - 1) & 7) << 3)});
}

void RadioEmulator::ReportVolume(int volume) {
  {
    std::lock_guard<std::mutex> l(lock_);
    st_.volume = volume;
  }
  Emit({kStartRadio, 0xC5, static_cast<std::uint8_t>(volume)});
}

void RadioEmulator::SetFirmware(int version) {
  std::lock_guard<std::mutex> l(lock_);
  st_.firmware = version;
}

void RadioEmulator::SetReplyDelay(int ms) {
  std::lock_guard<std::mutex> l(lock_);
  replyDelayMs_ = ms;
}

EmulatorState RadioEmulator::state() {
  std::lock_guard<std::mutex> l(lock_);
  return st_;
}

void RadioEmulator::SetState(const EmulatorState& s) {
  std::lock_guard<std::mutex> l(lock_);
  st_ = s;
}

std::vector<std::vector<std::uint8_t>> RadioEmulator::Received() {
  std::lock_guard<std::mutex> l(lock_);
  return received_;
}

void RadioEmulator::ClearReceived() {
  std::lock_guard<std::mutex> l(lock_);
  received_.clear();
  reports_.clear();
}

// Frames that arrived earlier count too, so call ClearReceived first to wait for a new one.
// OnFrame stores the frame and runs Answer under one hold of the lock, so on success the state
// already shows the command's effect, though the replies may still be on their way.
bool RadioEmulator::WaitForCode(std::uint8_t code, int timeoutMs) {
  std::unique_lock<std::mutex> l(lock_);
  return changed_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
    return std::any_of(received_.begin(), received_.end(), [&](const Frame& f) { return f.size() > 1 && f[1] == code; });
  });
}

void RadioEmulator::SetRecordFile(const std::string& path) {
  std::lock_guard<std::mutex> l(lock_);
  recordFile_ = path;
}

// Both the worker and calling threads write here, and writeLock_ keeps their frames from mixing on
// the line.
void RadioEmulator::WriteRaw(const std::uint8_t* p, size_t n) {
  std::lock_guard<std::mutex> l(writeLock_);
  if (hid_) {
    // One input report per frame: id 2 and 34 bytes, the frame followed by zero filler. Every
    // open of the device reads every report.
    std::uint8_t report[kInputReportLength] = {2};
    while (n > 0) {
      // A frame longer than one report's payload is split: 40 bytes go out as 34 and then 6 with
      // filler. A client whose queue is full misses the report instead of stalling the others.
      size_t k = std::min<size_t>(n, kInputReportLength - 1);
      std::memset(report + 1, 0, kInputReportLength - 1);
      std::memcpy(report + 1, p, k);
      for (int c : clients_) [[maybe_unused]] ssize_t w = ::send(c, report, sizeof report, MSG_NOSIGNAL | MSG_DONTWAIT);
      p += k;
      n -= k;
    }
    return;
  }
  if (fd_ < 0) return;
  if (!waitForLine_) {
    // A PC that does not read loses what does not fit, like a real line.
    [[maybe_unused]] ssize_t w = ::write(fd_, p, n);
    return;
  }
  // The terminal is non-blocking, so a full line gives EAGAIN and a long frame may go out in
  // pieces. The loop polls for room for up to five seconds, holding writeLock_ meanwhile, and
  // gives up at once on other errors.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (n > 0 && std::chrono::steady_clock::now() < end) {
    const ssize_t w = ::write(fd_, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return;
    pollfd out{fd_, POLLOUT, 0};
    ::poll(&out, 1, 100);
  }
}

void RadioEmulator::Emit(const Frame& frame) { WriteRaw(frame.data(), frame.size()); }

// Packs the gain into bits 0 and 1 and the source into the upper bits; reads st_, so the caller
// holds lock_.
std::uint8_t RadioEmulator::StatusByte() const {
  std::uint8_t b = static_cast<std::uint8_t>(st_.gain & 3);
  switch (st_.source) {
    case kAUX: b |= 0x04; break;
    case kFM: b |= 0x04 | 0x08 | 0x20; break;
    case kAM: b |= 0x04 | 0x08; break;
    default: b |= static_cast<std::uint8_t>(((st_.source - kPCOnly) & 3) << 6); break;
  }
  return b;
}

void RadioEmulator::Run() {
  // Makes the first link query due at once, before the PC has sent anything.
  auto nextQuery = Clock::now();
  for (;;) {
    int interval;
    bool silent;
    std::uint8_t s1, s2;
    {
      std::lock_guard<std::mutex> l(lock_);
      interval = intervalMs_;
      silent = silent_;
      s1 = sig1_;
      s2 = sig2_;
    }
    auto now = Clock::now();
    if (now >= nextQuery) {
      if (!silent) Emit({kStartRadio, kLinkQueryCode, s1, s2});
      nextQuery = now + std::chrono::milliseconds(interval);
      // seekPending_ is set by Answer and cleared here, both on the worker thread, so it needs no
      // lock. An upward FM seek from 101100 kHz reports 101300.
      if (seekPending_) {
        // A seek ends with the next station and the seek-finished frame.
        int dir = seekPending_;
        seekPending_ = 0;
        int band, kHz;
        {
          std::lock_guard<std::mutex> l(lock_);
          band = st_.band;
          kHz = (band == kBandFM ? st_.fmKHz : st_.amKHz) + dir * (band == kBandFM ? 200 : 10);
        }
        if (!silent) {
          ReportStation(band, kHz);
          Emit({kStartRadio, kSeekDone});
        }
      }
    }
    int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(nextQuery - Clock::now()).count());
    // The wake-up, then the line or listening socket, then the connections.
    std::vector<pollfd> p{{wakeFd_, POLLIN, 0}};
    if (fd_ >= 0) p.push_back({fd_, POLLIN, 0});
    {
      std::lock_guard<std::mutex> l(writeLock_);
      for (int c : clients_) p.push_back({c, POLLIN, 0});
    }
    // The query time may have passed since it was computed, and a negative timeout would make poll
    // wait without limit.
    int r = ::poll(p.data(), p.size(), std::max(wait, 0));
    if (r < 0) continue;
    if (p[0].revents & POLLIN) return;
    for (std::size_t i = 1; i < p.size(); ++i) {
      const pollfd& q = p[i];
      // The list is a snapshot taken before poll, so a client accepted here is first polled on the
      // next pass.
      if (q.fd == fd_ && listening_) {
        if (!(q.revents & POLLIN)) continue;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        // Sent before the client joins clients_, so the descriptor is the first packet it
        // receives, ahead of input reports from other threads.
        [[maybe_unused]] ssize_t w = ::send(c, kReportDescriptor, sizeof kReportDescriptor, MSG_NOSIGNAL);
        std::lock_guard<std::mutex> l(writeLock_);
        clients_.push_back(c);
        continue;
      }
      if (q.revents & POLLIN) {
        std::uint8_t buf[256];
        ssize_t n = hid_ ? ::recv(q.fd, buf, sizeof buf, MSG_DONTWAIT) : ::read(q.fd, buf, sizeof buf);
        if (n == 0 && hid_) {
          if (!CloseClient(q.fd)) return;  // the PC end is gone
          continue;
        }
        if (n <= 0) continue;
        if (hid_) {
          // Output report: id, frame length, frame, filler.
          {
            std::lock_guard<std::mutex> l(lock_);
            reports_.emplace_back(buf, buf + n);
          }
          if (n >= 2) {
            // The length byte is held to what really arrived: a 10-byte packet claiming 20 frame
            // bytes passes on 8.
            int len = std::min<int>(buf[1], static_cast<int>(n) - 2);
            for (int k = 0; k < len; ++k) OnByte(buf[2 + k]);
          }
        } else {
          for (ssize_t k = 0; k < n; ++k) OnByte(buf[k]);
        }
      } else if (q.revents & (POLLHUP | POLLERR)) {
        if (hid_) {
          if (!CloseClient(q.fd)) return;
          continue;
        }
        // The PC closed its side of the line; wait for it to come back.
        pollfd w{wakeFd_, POLLIN, 0};
        // A lasting hang-up makes the main poll return at once. This pause of up to 20 ms keeps
        // the loop from spinning and still reacts to Stop.
        if (::poll(&w, 1, 20) > 0) return;
      }
    }
  }
}

// Collects one frame in cur_, which carries over between reads and reports. Bytes before a start
// byte are dropped. The second byte, with the start byte and firmware, fixes the total length, and
// swapping cur_ out leaves it empty for the next frame.
void RadioEmulator::OnByte(std::uint8_t b) {
  if (cur_.empty()) {
    if (b == kStartRadio || b == kStartAdapter) cur_.push_back(b);
    return;
  }
  cur_.push_back(b);
  if (cur_.size() == 2) {
    int fw;
    {
      std::lock_guard<std::mutex> l(lock_);
      fw = st_.firmware;
    }
    need_ = CommandLength(cur_[0], b, fw);
  }
  if (static_cast<int>(cur_.size()) >= need_) {
    Frame f;
    f.swap(cur_);
    OnFrame(f);
  }
}

// Runs on the worker. State and replies are prepared under lock_, while the file write, the delay
// and the sending happen after it is released. The delay also holds back further reading and link
// queries.
void RadioEmulator::OnFrame(const Frame& f) {
  std::vector<Frame> out;
  std::string record;
  int delay;
  {
    std::lock_guard<std::mutex> l(lock_);
    received_.push_back(f);
    record = recordFile_;
    delay = replyDelayMs_;
    if (!silent_) Answer(f, out);
  }
  changed_.notify_all();
  if (!record.empty()) {
    if (FILE* fp = std::fopen(record.c_str(), "a")) {
      std::fprintf(fp, "PC ->");
      for (auto b : f) std::fprintf(fp, " %02X", b);
      std::fprintf(fp, "\n");
      std::fclose(fp);
    }
  }
  if (delay > 0 && !out.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  for (auto& o : out) Emit(o);
}

namespace {

// The tuned-station report.
std::vector<std::uint8_t> StationFrame(int band, int kHz) {
  const std::uint16_t w = FreqToWire(band, kHz);
  return {kStartRadio, 0xC3, static_cast<std::uint8_t>(band == kBandFM ? 0x20 : 0x00), static_cast<std::uint8_t>(w >> 8),
          static_cast<std::uint8_t>(w & 0xFF)};
}

// One channel up or down in the band of the radio's region (the North American one: FM
// 87.7-107.9 MHz on odd tenths, AM 530-1710 kHz in 10-kHz steps), wrapping at the ends.
int TunedNext(int band, int kHz, int dir) {
  const int low = band == kBandFM ? 87700 : 530, high = band == kBandFM ? 107900 : 1710;
  const int step = band == kBandFM ? 200 : 10;
  // From 107900 kHz one step up gives 108100, past the end, so FM goes to 87700; from 530 one step
  // down goes to 1710.
  int next = kHz + dir * step;
  if (next > high) next = low;
  if (next < low) next = high;
  return next;
}

}  // namespace

// What the radio does on a source or preset key, pressed on it or simulated by the PC: source
// keys switch and report the source; on the tuner a preset key tunes to the stored station and
// reports it. Called with the state lock held.
void RadioEmulator::ActOnKey(int key, std::vector<Frame>& out) {
  auto B = [](int v) { return static_cast<std::uint8_t>(v); };
  if (key == 4 || (key >= 19 && key <= 21)) {
    // Relies on the three sources from kCD on having consecutive values, in the order of keys 19
    // to 21.
    st_.source = key == 4 ? kAUX : key - 19 + kCD;
    out.push_back({kStartRadio, 0xC7, B(StatusByte() | 1)});
    return;
  }
  if (key == 13 || key == 14) {
    // Next and previous tune the tuner one channel up or down.
    if (st_.source == kFM || st_.source == kAM) {
      const int band = st_.source == kFM ? kBandFM : kBandAM;
      int& kHz = band == kBandFM ? st_.fmKHz : st_.amKHz;
      kHz = TunedNext(band, kHz, key == 13 ? 1 : -1);
      st_.band = band;
      out.push_back(StationFrame(band, kHz));
    }
    return;
  }
  if (key == 15 || key == 16) {
    st_.volume = std::clamp(st_.volume + (key == 15 ? 1 : -1), 0, 99);
    out.push_back({kStartRadio, 0xC5, B(st_.volume)});
    return;
  }
  if (key < 5 || key > 10) return;
  // Keys 5 to 10 become indexes 0 to 5, so key 7 reads the third preset and reports 0x10. The
  // selection frame is sent on other sources too, without a station report.
  const int p = key - 5;
  if (st_.source == kFM || st_.source == kAM) {
    const int band = st_.source == kFM ? kBandFM : kBandAM;
    const int kHz = (band == kBandFM ? st_.fmPresets : st_.amPresets)[p];
    st_.band = band;
    (band == kBandFM ? st_.fmKHz : st_.amKHz) = kHz;
    const std::uint16_t w = FreqToWire(band, kHz);
    out.push_back({kStartRadio, 0xC3, B(band == kBandFM ? 0x20 : 0x00), B(w >> 8), B(w & 0xFF)});
  }
  out.push_back({kStartRadio, 0xC8, B(p << 3)});
}

// Builds the radio's answers to one frame of the PC; called with the state lock held.
void RadioEmulator::Answer(const Frame& f, std::vector<Frame>& out) {
  auto B = [](int v) { return static_cast<std::uint8_t>(v); };
  std::uint8_t code = f[1];
  // The reads of d[0] to d[2] below rely on OnByte having gathered the full length that
  // CommandLength gives for the code.
  const std::uint8_t* d = f.data() + 2;
  if (f[0] == kStartAdapter) {
    // Adapter frames are answered only on the HID side; on a pseudo terminal they are recorded and
    // nothing more.
    if (!hid_) return;
    if (code == kAdpFirmware) out.push_back({kStartAdapter, kAdpFirmware, st_.adapterFirmware});
    if (code == kAdpMuteInput) out.push_back({kStartAdapter, kAdpMuteAck});
    if (code == kAdpUnmuteInput) out.push_back({kStartAdapter, kAdpUnmuteAck});
    return;
  }
  auto ack = [&] { out.push_back({kStartRadio, AckOf(code)}); };
  auto freq16 = [&](Frame& fr, int band, int kHz) {
    std::uint16_t w = FreqToWire(band, kHz);
    fr.push_back(B(w >> 8));
    fr.push_back(B(w & 0xFF));
  };
  switch (code) {
    case kCmdSetSource:
      st_.source = d[0] & 3;
      ack();
      // The radio reports its new source, and the station it then plays.
      out.push_back({kStartRadio, 0xC7, B(StatusByte() | 1)});
      if (st_.source == kFM || st_.source == kAM) {
        Frame station{kStartRadio, 0xC3, B(st_.source == kFM ? 0x20 : 0x00)};
        freq16(station, st_.source == kFM ? kBandFM : kBandAM, st_.source == kFM ? st_.fmKHz : st_.amKHz);
        out.push_back(station);
      }
      break;
    case kCmdSetVolume: st_.volume = std::min<int>(d[0], 99); ack(); break;
    case kCmdSetFmPreset:
    case kCmdSetAmPreset: {
      int p = d[0];
      int band = code == kCmdSetFmPreset ? kBandFM : kBandAM;
      int kHz = FreqFromWire(band, static_cast<std::uint16_t>(d[1] << 8 | d[2]));
      // An index above 5 is not stored but is still acknowledged and echoed. In the echo, FM index
      // 2 becomes 0x50: 2 shifted to bit 3, plus 0x40 for FM.
      if (p < 6) (band == kBandFM ? st_.fmPresets : st_.amPresets)[p] = kHz;
      ack();
      // The radio reports the stored preset as well.
      Frame echo{kStartRadio, 0xC6, B(((p & 7) << 3) | (band == kBandFM ? 0x40 : 0))};
      freq16(echo, band, kHz);
      out.push_back(echo);
      break;
    }
    case kCmdSetTOD:
      st_.hour = DecodeClockHour(d[0]);
      st_.minute = d[1];
      // The seconds byte is present only in the five-byte form of the command; the shorter form
      // sets the seconds to 0.
      st_.second = f.size() > 4 ? d[2] : 0;
      ack();
      break;
    case kCmdSetMute: st_.mute = (d[0] & 0x80) ? 1 : 0; ack(); break;
    case kCmdSeek:
      out.push_back({kStartRadio, 0xE9});
      // Only the direction is noted here, up when bit 7 is set. Run sends the new station and the
      // finished frame when the next query is due.
      seekPending_ = (d[0] & 0x80) ? 1 : -1;
      break;
    case kCmdStepVolume:
      st_.volume = std::clamp(st_.volume + ((d[0] & 0x80) ? 1 : -1), 0, 99);
      ack();
      out.push_back({kStartRadio, 0xC5, B(st_.volume)});
      break;
    case kCmdSetGainState: st_.gain = d[0] & 3; ack(); break;
    case kCmdBeep: st_.beeps++; ack(); break;
    case kCmdAlarm1Time:
    case kCmdAlarm2Time: {
      auto& a = st_.alarms[code == kCmdAlarm1Time ? 0 : 1];
      a.hour = DecodeAlarmHour(d[0]);
      a.minute = d[1];
      ack();
      break;
    }
    case kCmdAlarmPresetBand: {
      // Bit 7 is the band, bit 6 picks the alarm and bits 3 to 5 hold the preset less one. For
      // 0xD0 that is band 1, the second alarm and preset 3; a field of 6 is stored as preset 0.
      auto& a = st_.alarms[(d[0] >> 6) & 1];
      a.band = d[0] >> 7;
      int p = ((d[0] >> 3) & 7) + 1;
      a.preset = p == 7 ? 0 : p;
      ack();
      break;
    }
    case kCmdAlarmSource: st_.alarms[(d[0] >> 6) & 1].source = d[0] & 7; ack(); break;
    case kCmdSetTunerFreq: {
      int band = (d[0] & 0x80) ? kBandFM : kBandAM;
      st_.band = band;
      const int kHz = FreqFromWire(band, static_cast<std::uint16_t>(d[1] << 8 | d[2]));
      (band == kBandFM ? st_.fmKHz : st_.amKHz) = kHz;
      ack();
      // The tuner reports the new station, then its signal: bit 7 clear for a strong one.
      out.push_back(StationFrame(band, kHz));
      const bool strong = std::find(st_.strongKHz.begin(), st_.strongKHz.end(), kHz) != st_.strongKHz.end();
      out.push_back({kStartRadio, 0xCD, B(strong ? 0x00 : 0x80)});
      break;
    }
    case kCmdBuzzer: st_.buzzer = (d[0] & 0x80) ? 1 : 0; ack(); break;
    case kCmdTurnOnPreset: st_.presetLights = d[0]; ack(); break;
    case kCmdSetMessagesOn: st_.messagesOn = d[0]; ack(); break;
    case kCmdClearThreshold: st_.threshold = 0; out.push_back({kStartRadio, kCmdClearThreshold}); break;
    case kQrySource: out.push_back({kStartRadio, code, StatusByte()}); break;
    case kQryTOD: {
      Frame r{kStartRadio, code, EncodeClockHour(st_.hour), B(st_.minute)};
      // Answers with seconds from firmware 705 on, so the length of this reply depends on the
      // version set.
      if (st_.firmware >= 705) r.push_back(B(st_.second));
      out.push_back(r);
      break;
    }
    case kQryFmFreq: {
      Frame r{kStartRadio, code};
      freq16(r, kBandFM, st_.fmKHz);
      out.push_back(r);
      break;
    }
    case kQryAmFreq: {
      Frame r{kStartRadio, code};
      freq16(r, kBandAM, st_.amKHz);
      out.push_back(r);
      break;
    }
    case kQryAlarm1Time:
    case kQryAlarm2Time: {
      auto& a = st_.alarms[code == kQryAlarm1Time ? 0 : 1];
      out.push_back({kStartRadio, code, EncodeAlarmHour(a.hour), B(a.minute)});
      break;
    }
    case kQryAlarm1Preset:
    case kQryAlarm2Preset: {
      int i = code == kQryAlarm1Preset ? 0 : 1;
      auto& a = st_.alarms[i];
      std::uint8_t b = B(((a.preset - 1) & 3) << 2);
      // The band flag sits in a different bit for each alarm: 0x40 for the first, 0x80 for the
      // second.
      if (a.band) b |= i == 0 ? 0x40 : 0x80;
      out.push_back({kStartRadio, code, b});
      break;
    }
    case kQryAlarmSources:
      // The first alarm's source is in the low four bits and the second's in the high four:
      // sources 2 and 3 give 0x32.
      out.push_back({kStartRadio, code, B((st_.alarms[0].source & 15) | (st_.alarms[1].source & 15) << 4), 0});
      break;
    case kQryUnitStatus: {
      Frame r{kStartRadio, code};
      // Bit 0 of the first status byte follows the power state; the other bits stay as they were
      // set.
      st_.unitStatus[0] = B((st_.unitStatus[0] & 0xFE) | (st_.power & 1));
      r.insert(r.end(), st_.unitStatus, st_.unitStatus + 8);
      out.push_back(r);
      break;
    }
    case kQryVolume: out.push_back({kStartRadio, code, B(st_.volume), 0, 0, 0}); break;
    case kQryFmPresets:
    case kQryAmPresets: {
      Frame r{kStartRadio, code};
      int band = code == kQryFmPresets ? kBandFM : kBandAM;
      for (int i = 0; i < 6; ++i) freq16(r, band, (band == kBandFM ? st_.fmPresets : st_.amPresets)[i]);
      out.push_back(r);
      break;
    }
    case kQryMute: out.push_back({kStartRadio, code, B(st_.mute ? 0x10 : 0)}); break;
    case kQryConfiguration: {
      char digits[8];
      // Sends the version as four characters, so 705 becomes 0, 7, 0, 5; the remainder keeps it to
      // four digits.
      std::snprintf(digits, sizeof digits, "%04d", st_.firmware % 10000);
      out.push_back({kStartRadio, code, B(digits[0]), B(digits[1]), B(digits[2]), B(digits[3]), st_.configByte});
      break;
    }
    case kQryThreshold: {
      using T = EmulatorState::Threshold;
      // A fixed mode overrides the stored bit, so clearing the threshold shows in the answer only
      // when neither Always nor Never is set.
      const int bit = st_.thresholdMode == T::Always ? 1 : st_.thresholdMode == T::Never ? 0 : st_.threshold & 1;
      out.push_back({kStartRadio, code, B(bit)});
      break;
    }
    // The PC's answer to a link query gets no reply, but it is in received_ for WaitForCode to
    // find.
    case kLinkAnswerCode: break;
    default: {
      // A simulated key from the PC. From firmware 709 on, the source keys CD, Web and File
      // come as 25-27 (19-21 before).
      int key = code;
      // With firmware 709, key 26 becomes 20 for ActOnKey, and 19 to 21 match no branch and get no
      // answer. With 708 or lower the same holds for 25 to 27.
      const int sourceKeys = st_.firmware > 708 ? 25 : 19;
      if (key >= sourceKeys && key <= sourceKeys + 2) {
        ActOnKey(key - sourceKeys + 19, out);
      } else if (key == 11) {
        st_.power ^= 1;
        out.push_back({kStartRadio, 0xC9, B(st_.power)});
      } else if (key == 4 || (key >= 5 && key <= 10) || (key >= 13 && key <= 16)) {
        ActOnKey(key, out);
      } else if (key == 24) {
        st_.mute ^= 1;
        out.push_back({kStartRadio, 0xCA, B(st_.mute ? 0x10 : 0)});
      }
      break;
    }
  }
}

}  // namespace radio
