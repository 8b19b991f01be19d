/*
 * Plays and records PCM sound through either an in-process virtual card or ALSA, behind one small
 * backend interface. Opening a device picks the backend: an installed virtual card takes
 * precedence over ALSA. An output device runs a thread that copies pieces of the caller's ring to
 * the backend, and the blocking backend write sets the pace. An input device runs a thread that
 * reads pieces from the backend and fills queued headers, handing full ones to the callback. For
 * output, WriteLoop has to name the ring before Queue accepts bytes, and after a Reset it has to
 * be called again.
 */
#include "platform/media/WaveDevice.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>

using Clock = std::chrono::steady_clock;

// One open PCM stream in one direction.
class PcmBackend {
 public:
  virtual ~PcmBackend() = default;
  // Playback: blocks until the device has room, like a sound card's buffer would.
  virtual bool Write(const BYTE* data, size_t bytes) = 0;
  // Capture: blocks until `bytes` have been recorded.
  virtual bool Read(BYTE* data, size_t bytes) = 0;
  // Bytes heard (played out) since the stream was opened.
  virtual uint64_t Heard() = 0;
  // Drops what was written and not heard yet (a reset).
  virtual void Drop() = 0;
  // Holds playback where it is, keeping what was written; a device that cannot hold
  // plays out what it has and then waits, starved.
  virtual void Hold(bool on) = 0;
  // The device's own buffer, in bytes.
  virtual size_t BufferBytes() = 0;
};

// ---------------------------------------------------------------- virtual sound card

VirtualSoundCard::VirtualSoundCard(double speed) : m_speed(speed > 0 ? speed : 1.0) {}

VirtualSoundCard::~VirtualSoundCard() {
  if (m_record) std::fclose(m_record);
}

namespace {
std::mutex g_installMutex;
std::shared_ptr<VirtualSoundCard> g_installed;
// Set by the first look at the environment or by Install, whichever comes first. It is separate
// from g_installed because a null card is a valid, settled answer.
bool g_envChecked = false;
}  // namespace

// An explicit choice, null included, keeps Installed from consulting the environment later.
// Backends that are already open hold their own reference to the earlier card and go on using it.
void VirtualSoundCard::Install(std::shared_ptr<VirtualSoundCard> card) {
  std::lock_guard<std::mutex> g(g_installMutex);
  g_installed = std::move(card);
  g_envChecked = true;
}

// The environment is read at most once, under the lock, so concurrent first callers get the same
// card. "virtual" gives speed 1, "virtual:4" gives speed 4. Text that does not parse leaves 1.0 in
// place, and the constructor turns zero or a negative speed into 1.0.
std::shared_ptr<VirtualSoundCard> VirtualSoundCard::Installed() {
  std::lock_guard<std::mutex> g(g_installMutex);
  if (!g_envChecked) {
    g_envChecked = true;
    const char* env = std::getenv("HALVIO_SOUND_DEVICE");
    if (env && std::strncmp(env, "virtual", 7) == 0) {
      double speed = 1.0;
      if (env[7] == ':') {
        const char* end = env + std::strlen(env);
        std::from_chars(env + 8, end, speed);
      }
      g_installed = std::make_shared<VirtualSoundCard>(speed);
      if (const char* record = std::getenv("HALVIO_SOUND_RECORD"); record && *record) g_installed->RecordTo(record);
    }
  }
  return g_installed;
}

// Returns a copy, since playback can append to m_played as soon as the lock is released.
std::vector<BYTE> VirtualSoundCard::Played() const {
  std::lock_guard<std::mutex> g(m_mutex);
  return m_played;
}

WAVEFORMATEX VirtualSoundCard::PlayedFormat() const {
  std::lock_guard<std::mutex> g(m_mutex);
  return m_playedFormat;
}

void VirtualSoundCard::ClearPlayed() {
  std::lock_guard<std::mutex> g(m_mutex);
  m_played.clear();
}

// Waits for a total, not for new bytes: whatever was played since the last ClearPlayed counts, so
// the call returns at once when that is already enough. False means the timeout passed first.
bool VirtualSoundCard::WaitPlayed(size_t bytes, int timeoutMs) const {
  std::unique_lock<std::mutex> g(m_mutex);
  return m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_played.size() >= bytes; });
}

void VirtualSoundCard::SetInput(std::vector<BYTE> pcm) {
  std::lock_guard<std::mutex> g(m_mutex);
  m_input = std::move(pcm);
}

std::vector<BYTE> VirtualSoundCard::Input() const {
  std::lock_guard<std::mutex> g(m_mutex);
  return m_input;
}

void VirtualSoundCard::SetOpenFails(bool fails) {
  std::lock_guard<std::mutex> g(m_mutex);
  m_openFails = fails;
}

bool VirtualSoundCard::OpenFails() const {
  std::lock_guard<std::mutex> g(m_mutex);
  return m_openFails;
}

void VirtualSoundCard::RecordTo(const std::string& path) {
  std::lock_guard<std::mutex> g(m_mutex);
  if (m_record) std::fclose(m_record);
  m_recordPath = path;
  m_record = std::fopen(path.c_str(), "wb");
  // An all-zero format differs from that of any stream OpenBackend lets through, so the first
  // piece recorded writes the ".format" file.
  m_recordFormat = WAVEFORMATEX{};
}

// Reached from VirtualBackend::Advance with the backend's mutex held, so the lock order is backend
// first, then card. The card must not call into a backend while it holds m_mutex.
void VirtualSoundCard::AppendPlayed(const WAVEFORMATEX& format, const BYTE* data, size_t n) {
  {
    std::lock_guard<std::mutex> g(m_mutex);
    m_playedFormat = format;
    m_played.insert(m_played.end(), data, data + n);
    if (m_record) {
      // The raw recording carries no header, so rate, channels and bits go to a side file, for
      // example "44100 2 16". It is rewritten when one of the three changes and then describes the
      // latest format.
      if (format.nSamplesPerSec != m_recordFormat.nSamplesPerSec || format.nChannels != m_recordFormat.nChannels ||
          format.wBitsPerSample != m_recordFormat.wBitsPerSample) {
        m_recordFormat = format;
        if (std::FILE* f = std::fopen((m_recordPath + ".format").c_str(), "w")) {
          std::fprintf(f, "%u %u %u\n", static_cast<unsigned>(format.nSamplesPerSec), static_cast<unsigned>(format.nChannels),
                       static_cast<unsigned>(format.wBitsPerSample));
          std::fclose(f);
        }
      }
      std::fwrite(data, 1, n, m_record);
      // Flushing after each piece lets another reader of the file see the sound while the card is
      // still alive.
      std::fflush(m_record);
    }
  }
  m_changed.notify_all();
}

// Plays (or records) at the format's byte rate times the card's speed, with a small
// hardware buffer, so that writers are paced as by a real card.
class VirtualBackend final : public PcmBackend {
 public:
  VirtualBackend(std::shared_ptr<VirtualSoundCard> card, const WAVEFORMATEX& format)
      : m_card(std::move(card)), m_format(format) {
    // The speed scales the clock but not the buffer below. At 44100 Hz, 16-bit stereo (176400
    // bytes/s) and speed 2, the card consumes 352800 bytes/s, while the buffer stays at 176400 /
    // 25 = 7056 bytes and so empties in 20 ms.
    m_bytesPerSecond = format.nAvgBytesPerSec * m_card->Speed();
    const DWORD align = std::max<DWORD>(format.nBlockAlign, 1);
    // 40 ms of hardware buffer, whole sample frames.
    m_hwBytes = std::max<size_t>(align, static_cast<size_t>(format.nAvgBytesPerSec / 25) / align * align);
    m_last = Clock::now();
  }

  // Copies as much as fits, then sleeps until the clock has made room, and so returns once the
  // last byte is queued, not once it is heard. While the card is held nothing drains, so a write
  // larger than the free room waits for the release or a Drop.
  bool Write(const BYTE* data, size_t bytes) override {
    std::unique_lock<std::mutex> g(m_mutex);
    while (bytes > 0) {
      Advance();
      const size_t room = m_hwBytes > m_queue.size() ? m_hwBytes - m_queue.size() : 0;
      if (room == 0) {
        // Sleeps for the time the smaller of the queue and the remaining data takes to play: with
        // 7056 bytes queued and 1764 left at 176400 bytes/s, that is 10 ms. The 0.5 ms floor
        // avoids spinning on tiny remainders. The mutex is released meanwhile so that Heard, Drop
        // and Hold can get in.
        const double waitSec = static_cast<double>(std::min(m_queue.size(), bytes)) / m_bytesPerSecond;
        g.unlock();
        std::this_thread::sleep_for(std::chrono::duration<double>(std::max(waitSec, 0.0005)));
        g.lock();
        continue;
      }
      const size_t n = std::min(room, bytes);
      m_queue.insert(m_queue.end(), data, data + n);
      data += n;
      bytes -= n;
    }
    return true;
  }

  bool Read(BYTE* data, size_t bytes) override {
    // The clock decides when the bytes have been "recorded".
    const auto due = m_last + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(bytes / m_bytesPerSecond));
    std::this_thread::sleep_until(due);
    // The next piece is timed from this due time and not from the actual wake-up, so small delays
    // in waking do not add up. A 1764-byte piece at 176400 bytes/s moves it by 10 ms.
    m_last = due;
    // Fetched anew for each read, so a SetInput takes effect with the next piece.
    const std::vector<BYTE> input = m_card->Input();
    // The input repeats endlessly, with m_inputPos carried over between reads: position 7 in a
    // 3-byte input reads byte 1. Without input, silence is produced, which is 0x80 for unsigned
    // 8-bit samples and 0 for the signed wider ones.
    for (size_t i = 0; i < bytes; ++i, ++m_inputPos)
      data[i] = input.empty() ? (m_format.wBitsPerSample == 8 ? 0x80 : 0) : input[m_inputPos % input.size()];
    m_heard += bytes;
    return true;
  }

  uint64_t Heard() override {
    std::lock_guard<std::mutex> g(m_mutex);
    Advance();
    return m_heard;
  }

  void Drop() override {
    std::lock_guard<std::mutex> g(m_mutex);
    // Settles the clock first, so that sound already due counts as heard; what is left is
    // discarded without entering m_heard.
    Advance();
    m_queue.clear();
  }

  void Hold(bool on) override {
    std::lock_guard<std::mutex> g(m_mutex);
    // Advance has to run under the old state. On a hold it credits the time played until now; on a
    // release it moves m_last past the held time, which would otherwise be played in one burst.
    Advance();
    m_held = on;
  }

  size_t BufferBytes() override { return m_hwBytes; }

 private:
  // Moves the clock on: what it allows leaves the queue and is kept as played.
  void Advance() {
    const auto now = Clock::now();
    if (m_held) {
      m_last = now;
      return;
    }
    // Elapsed time becomes a byte allowance. The fraction and any part of a frame stay in m_credit
    // for the next call: with 1000.6 bytes of credit and 4-byte frames, 1000 bytes leave and 0.6
    // remains.
    m_credit += std::chrono::duration<double>(now - m_last).count() * m_bytesPerSecond;
    m_last = now;
    const DWORD align = std::max<DWORD>(m_format.nBlockAlign, 1);
    size_t n = std::min(static_cast<size_t>(m_credit) / align * align, m_queue.size());
    if (m_queue.empty()) m_credit = 0;  // an empty card does not bank time
    if (n == 0) return;
    m_credit -= static_cast<double>(n);
    // A deque is not contiguous, so the bytes are gathered into a vector before being passed on as
    // one block.
    std::vector<BYTE> piece(m_queue.begin(), m_queue.begin() + n);
    m_queue.erase(m_queue.begin(), m_queue.begin() + n);
    m_heard += n;
    m_card->AppendPlayed(m_format, piece.data(), n);
  }

  // Shared ownership keeps the card alive for this stream even after Install replaces it.
  std::shared_ptr<VirtualSoundCard> m_card;
  WAVEFORMATEX m_format;
  double m_bytesPerSecond = 0;
  size_t m_hwBytes = 0;
  std::mutex m_mutex;
  std::deque<BYTE> m_queue;
  double m_credit = 0;
  bool m_held = false;
  Clock::time_point m_last;
  uint64_t m_heard = 0;
  uint64_t m_inputPos = 0;
};

// ---------------------------------------------------------------- ALSA

namespace {
// ALSA reports its configuration errors on standard error; a missing card is an ordinary
// answer here, reported through the open's result.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// WAVE_MAPPER takes the device named in the environment, or ALSA's "default". A number selects the
// first device of that card, so 1 becomes "plughw:1,0"; the plug layer converts formats the
// hardware lacks.
std::string AlsaDeviceName(UINT deviceIndex) {
  if (deviceIndex == WAVE_MAPPER) {
    const char* env = std::getenv("HALVIO_ALSA_DEVICE");
    return env && *env ? env : "default";
  }
  return "plughw:" + std::to_string(deviceIndex) + ",0";
}

snd_pcm_format_t AlsaFormat(const WAVEFORMATEX& f) {
  switch (f.wBitsPerSample) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    // Packed samples of three bytes, not 24 bits inside a four-byte word.
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}
}  // namespace

class AlsaBackend final : public PcmBackend {
 public:
  // Opens and configures the PCM, and passes the handle to an AlsaBackend only when both steps
  // succeeded; out is untouched on failure. A failed open reports a missing driver for WAVE_MAPPER
  // but a bad device id for a specific card.
  static MMRESULT Open(std::unique_ptr<PcmBackend>& out, UINT deviceIndex, const WAVEFORMATEX& f, bool capture) {
    if (f.wFormatTag != WAVE_FORMAT_PCM || AlsaFormat(f) == SND_PCM_FORMAT_UNKNOWN) return WAVERR_BADFORMAT;
    snd_lib_error_set_handler(QuietAlsaErrors);
    snd_pcm_t* pcm = nullptr;
    const std::string name = AlsaDeviceName(deviceIndex);
    if (snd_pcm_open(&pcm, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0) < 0)
      return deviceIndex == WAVE_MAPPER ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
    // Allows ALSA to resample in software and asks for a latency of 200000 microseconds.
    if (snd_pcm_set_params(pcm, AlsaFormat(f), SND_PCM_ACCESS_RW_INTERLEAVED, f.nChannels, f.nSamplesPerSec, 1,
                           200000) < 0) {
      snd_pcm_close(pcm);
      return WAVERR_BADFORMAT;
    }
    snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
    // Falls back to the frames of the requested 200 ms, for example 44100 / 5 = 8820.
    if (snd_pcm_get_params(pcm, &bufferFrames, &periodFrames) < 0) bufferFrames = f.nSamplesPerSec / 5;
    snd_pcm_hw_params_t* hw = nullptr;
    bool canPause = false;
    if (snd_pcm_hw_params_malloc(&hw) == 0) {
      canPause = snd_pcm_hw_params_current(pcm, hw) == 0 && snd_pcm_hw_params_can_pause(hw) == 1;
      snd_pcm_hw_params_free(hw);
    }
    out.reset(new AlsaBackend(pcm, f, bufferFrames, canPause));
    return MMSYSERR_NOERROR;
  }
  ~AlsaBackend() override { snd_pcm_close(m_pcm); }

  // Counts in whole frames, so bytes has to be a multiple of the frame size for all of it to be
  // written. The device may accept fewer frames than offered, hence the loop.
  bool Write(const BYTE* data, size_t bytes) override {
    snd_pcm_uframes_t frames = bytes / m_frameBytes;
    while (frames > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, data, frames);
      if (n < 0) {
        // Recovers from an underrun, a suspend or an interrupted call and then offers the same
        // frames again. Other errors end the write with false.
        if (snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0) return false;
        continue;
      }
      // Taken after the blocking write, not around it, so Heard can answer while the device is
      // full.
      std::lock_guard<std::mutex> g(m_mutex);
      m_accepted += static_cast<uint64_t>(n) * m_frameBytes;
      data += n * m_frameBytes;
      frames -= n;
    }
    return true;
  }

  bool Read(BYTE* data, size_t bytes) override {
    snd_pcm_uframes_t frames = bytes / m_frameBytes;
    while (frames > 0) {
      snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, data, frames);
      if (n < 0) {
        if (snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0) return false;
        continue;
      }
      data += n * m_frameBytes;
      frames -= n;
    }
    return true;
  }

  // What was accepted minus what ALSA still has to play. If the delay cannot be read, everything
  // accepted counts as heard.
  uint64_t Heard() override {
    std::lock_guard<std::mutex> g(m_mutex);
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(m_pcm, &delay) < 0 || delay < 0) delay = 0;
    // The delay may include frames that Write has not yet added to m_accepted. With 2000 bytes
    // delayed and 1764 accepted, the limit yields 0 heard instead of an unsigned wrap-around.
    const uint64_t pending = std::min<uint64_t>(static_cast<uint64_t>(delay) * m_frameBytes, m_accepted);
    return m_accepted - pending;
  }

  void Drop() override {
    // Read before the drop, which discards the pending frames that the delay measures, and before
    // the lock, because Heard takes the same non-recursive mutex.
    const uint64_t heard = Heard();
    std::lock_guard<std::mutex> g(m_mutex);
    snd_pcm_drop(m_pcm);
    // A dropped PCM has to be prepared again before it accepts writes.
    snd_pcm_prepare(m_pcm);
    // Forgets the discarded bytes, so that Heard continues from the same value instead of jumping
    // ahead.
    m_accepted = heard;
    m_held = false;
  }

  void Hold(bool on) override {
    std::lock_guard<std::mutex> g(m_mutex);
    if (!m_canPause || on == m_held) return;
    // A stream that has not started (or has run dry) has nothing to hold.
    if (on && snd_pcm_state(m_pcm) != SND_PCM_STATE_RUNNING) return;
    // The flag follows the device only if the call succeeded, so a failed pause is not later taken
    // for a held stream.
    if (snd_pcm_pause(m_pcm, on ? 1 : 0) == 0) m_held = on;
  }

  size_t BufferBytes() override { return m_bufferFrames * m_frameBytes; }

 private:
  AlsaBackend(snd_pcm_t* pcm, const WAVEFORMATEX& f, snd_pcm_uframes_t bufferFrames, bool canPause)
      : m_pcm(pcm), m_frameBytes(std::max<DWORD>(f.nBlockAlign, 1)), m_bufferFrames(bufferFrames),
        m_canPause(canPause) {}
  snd_pcm_t* m_pcm;
  const size_t m_frameBytes;
  const size_t m_bufferFrames;
  const bool m_canPause;
  std::mutex m_mutex;
  uint64_t m_accepted = 0;
  bool m_held = false;
};

namespace {
// Refuses formats with a zero field up front, as the backends compute sizes and times from them.
// An installed virtual card replaces ALSA entirely and answers to WAVE_MAPPER and index 0.
MMRESULT OpenBackend(std::unique_ptr<PcmBackend>& out, UINT deviceIndex, const WAVEFORMATEX& f, bool capture) {
  if (f.nChannels == 0 || f.nSamplesPerSec == 0 || f.nBlockAlign == 0 || f.wBitsPerSample == 0 ||
      f.nAvgBytesPerSec == 0)
    return WAVERR_BADFORMAT;
  if (auto card = VirtualSoundCard::Installed()) {
    if (card->OpenFails()) return MMSYSERR_NODRIVER;
    if (deviceIndex != WAVE_MAPPER && deviceIndex != 0) return MMSYSERR_BADDEVICEID;
    out = std::make_unique<VirtualBackend>(card, f);
    return MMSYSERR_NOERROR;
  }
  return AlsaBackend::Open(out, deviceIndex, f, capture);
}

std::vector<std::string> AlsaDeviceNames() {
  std::vector<std::string> names;
  int card = -1;
  // The iteration starts from -1, and ALSA sets the index back to -1 after the last card.
  while (snd_card_next(&card) == 0 && card >= 0) {
    char* name = nullptr;
    if (snd_card_get_name(card, &name) == 0 && name) {
      names.emplace_back(name);
      // ALSA allocates the name with malloc and leaves it to the caller to free.
      std::free(name);
    } else {
      names.push_back("card " + std::to_string(card));
    }
  }
  return names;
}
}  // namespace

std::vector<std::string> WaveOutDeviceNames() {
  if (VirtualSoundCard::Installed()) return {"Virtual sound card"};
  return AlsaDeviceNames();
}

std::vector<std::string> WaveInDevice::DeviceNames() { return WaveOutDeviceNames(); }

// ---------------------------------------------------------------- output

MMRESULT WaveOutDevice::Open(std::unique_ptr<WaveOutDevice>& device, UINT deviceIndex, const WAVEFORMATEX& format) {
  std::unique_ptr<PcmBackend> backend;
  const MMRESULT r = OpenBackend(backend, deviceIndex, format, false);
  if (r != MMSYSERR_NOERROR) return r;
  device.reset(new WaveOutDevice(std::move(backend), format));
  return MMSYSERR_NOERROR;
}

WaveOutDevice::WaveOutDevice(std::unique_ptr<PcmBackend> backend, const WAVEFORMATEX& format)
    : m_backend(std::move(backend)), m_format(format) {
  // Started in the body, once m_backend and m_format are set, because PlayerMain reads the format
  // straight away.
  m_player = std::thread([this] { PlayerMain(); });
}

// The flag is set under the lock so the player cannot miss it between its test and its wait. The
// join lets a write in progress finish before the backend goes away.
WaveOutDevice::~WaveOutDevice() {
  {
    std::lock_guard<std::mutex> g(m_stateMutex);
    m_quit = true;
  }
  m_wake.notify_all();
  m_player.join();
}

// Keeps the pointer and copies nothing: the ring stays the caller's memory and has to remain valid
// until a Reset or the end of the device.
MMRESULT WaveOutDevice::WriteLoop(BYTE* ring, DWORD size) {
  if (!ring || size == 0) return MMSYSERR_INVALPARAM;
  {
    std::lock_guard<std::mutex> g(m_stateMutex);
    m_ring = ring;
    m_ringSize = size;
  }
  m_wake.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Queue(DWORD bytes) {
  {
    std::lock_guard<std::mutex> g(m_stateMutex);
    // m_queued and m_cursor are running totals, and their difference is the part of the ring not
    // yet played. With a ring of 8000, 20000 queued and a cursor at 15000, 3000 more bytes fit and
    // 3001 are refused.
    if (!m_ring || m_queued + bytes - m_cursor > m_ringSize) return MMSYSERR_INVALPARAM;
    m_queued += bytes;
  }
  m_wake.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Pause() {
  std::unique_lock<std::mutex> g(m_stateMutex);
  m_running = false;
  // Clearing m_running stops the next piece, but one may be inside Write with the mutex released.
  // Holding the device before that write ends could leave it blocked on a full buffer.
  m_wake.wait(g, [&] { return !m_busy; });
  m_backend->Hold(true);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Restart() {
  {
    std::lock_guard<std::mutex> g(m_stateMutex);
    // Released in the same locked section that sets m_running, so the player wakes to a device
    // that is moving again.
    m_backend->Hold(false);
    m_running = true;
  }
  m_wake.notify_all();
  return MMSYSERR_NOERROR;
}

// The device buffer rounded up to whole frames: 1000 bytes with 6-byte frames give 1002.
DWORD WaveOutDevice::DrainBytes() const {
  const DWORD align = std::max<DWORD>(m_format.nBlockAlign, 1);
  return static_cast<DWORD>((m_backend->BufferBytes() + align - 1) / align * align);
}

// Idles the player as Pause does, then discards ring, totals and unheard sound. The running state
// is restored, so a device that was running plays again as soon as a new ring has data.
MMRESULT WaveOutDevice::Reset() {
  std::unique_lock<std::mutex> g(m_stateMutex);
  const bool wasRunning = m_running;
  m_running = false;
  m_wake.wait(g, [&] { return !m_busy; });
  m_backend->Drop();
  // The backend's count goes on across a reset; taking it as the new base makes GetPosition start
  // from 0.
  m_base = m_backend->Heard();
  m_cursor = 0;
  m_queued = 0;
  m_ring = nullptr;
  m_ringSize = 0;
  m_running = wasRunning;
  return MMSYSERR_NOERROR;
}

// Bytes heard since the last Reset. This trails m_cursor by what the device still buffers.
uint64_t WaveOutDevice::GetPosition() {
  std::lock_guard<std::mutex> g(m_stateMutex);
  return m_backend->Heard() - m_base;
}

void WaveOutDevice::PlayerMain() {
  // 10 ms pieces, whole sample frames.
  const DWORD align = std::max<DWORD>(m_format.nBlockAlign, 1);
  const size_t piece = std::max<size_t>(align, m_format.nAvgBytesPerSec / 100 / align * align);
  std::vector<BYTE> chunk(piece);
  std::unique_lock<std::mutex> g(m_stateMutex);
  for (;;) {
    // Nothing queued is an underrun: the device waits for data rather than play anything twice.
    m_wake.wait(g, [&] { return m_quit || (m_running && m_ring && m_queued > m_cursor); });
    if (m_quit) return;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(piece, m_queued - m_cursor));
    {
      // Held just for the copy, so the ring is free during the write, which may block. It is taken
      // with m_stateMutex held; calling Queue while holding it would reverse that order.
      auto ringLock = LockRing();
      size_t at = static_cast<size_t>(m_cursor % m_ringSize);
      for (size_t done = 0; done < take;) {
        // Splits the copy at the end of the ring. With a ring of 1000, a cursor at 2900 and 300
        // bytes to take, it copies 100 from offset 900 and then 200 from offset 0.
        const size_t n = std::min(take - done, static_cast<size_t>(m_ringSize) - at);
        std::memcpy(chunk.data() + done, m_ring + at, n);
        done += n;
        at = (at + n) % m_ringSize;
      }
    }
    // Set before the mutex is released, so Pause and Reset can tell that a write is under way.
    m_busy = true;
    g.unlock();
    const bool ok = m_backend->Write(chunk.data(), take);
    g.lock();
    m_busy = false;
    // Advances in the same locked section that clears m_busy, so a waiting Reset zeroes the cursor
    // after this addition. A failed piece leaves the cursor alone and is copied and tried again
    // after a wait of up to 10 ms.
    if (ok) m_cursor += take;
    m_wake.notify_all();
    if (!ok) m_wake.wait_for(g, std::chrono::milliseconds(10));
  }
}

// ---------------------------------------------------------------- input

MMRESULT WaveInDevice::Open(std::unique_ptr<WaveInDevice>& device, UINT deviceIndex, const WAVEFORMATEX& format,
                            Callback callback) {
  std::unique_ptr<PcmBackend> backend;
  const MMRESULT r = OpenBackend(backend, deviceIndex, format, true);
  if (r != MMSYSERR_NOERROR) return r;
  device.reset(new WaveInDevice(std::move(backend), format, std::move(callback)));
  return MMSYSERR_NOERROR;
}

WaveInDevice::WaveInDevice(std::unique_ptr<PcmBackend> backend, const WAVEFORMATEX& format, Callback callback)
    : m_backend(std::move(backend)), m_format(format), m_callback(std::move(callback)) {
  m_recorder = std::thread([this] { RecorderMain(); });
}

// Lets a read in progress finish, then joins. Headers still queued are not handed back here; Reset
// does that.
WaveInDevice::~WaveInDevice() {
  {
    std::lock_guard<std::mutex> g(m_mutex);
    m_quit = true;
  }
  m_wake.notify_all();
  m_recorder.join();
}

MMRESULT WaveInDevice::PrepareHeader(WAVEHDR* header) {
  if (!header || !header->lpData) return MMSYSERR_INVALPARAM;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::UnprepareHeader(WAVEHDR* header) {
  if (!header) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> g(m_mutex);
  // A queued header may be written to by the recorder thread, so it has to come back first.
  if (header->dwFlags & WHDR_INQUEUE) return MMSYSERR_ERROR;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

// Queues the pointer itself, so header and data must stay in place until the header returns with
// WHDR_DONE. The byte count restarts at 0, which makes a returned header reusable as it is.
MMRESULT WaveInDevice::AddBuffer(WAVEHDR* header) {
  if (!header || !(header->dwFlags & WHDR_PREPARED)) return MMSYSERR_INVALPARAM;
  {
    std::lock_guard<std::mutex> g(m_mutex);
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    header->dwBytesRecorded = 0;
    m_queue.push_back(header);
  }
  m_wake.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Start() {
  {
    std::lock_guard<std::mutex> g(m_mutex);
    m_running = true;
  }
  m_wake.notify_all();
  return MMSYSERR_NOERROR;
}

// Leaves the buffers queued: a partly filled one keeps its byte count and is filled further after
// the next Start.
MMRESULT WaveInDevice::Stop() {
  std::lock_guard<std::mutex> g(m_mutex);
  m_running = false;
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::Reset() {
  std::vector<WAVEHDR*> back;
  {
    std::lock_guard<std::mutex> g(m_mutex);
    m_running = false;
    back.swap(m_queue);
    for (WAVEHDR* h : back) h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  }
  // Called outside the lock, so the callback may call AddBuffer. The headers come back in queue
  // order on the caller's thread, possibly partly filled or empty, and the callback's result is
  // not used here.
  for (WAVEHDR* h : back)
    if (m_callback) m_callback(WIM_DATA, h);
  return MMSYSERR_NOERROR;
}

void WaveInDevice::RecorderMain() {
  // Records in 10 ms pieces into the first queued buffer; a full buffer goes to the callback.
  const DWORD align = std::max<DWORD>(m_format.nBlockAlign, 1);
  const size_t piece = std::max<size_t>(align, m_format.nAvgBytesPerSec / 100 / align * align);
  std::vector<BYTE> chunk(piece);
  std::unique_lock<std::mutex> g(m_mutex);
  for (;;) {
    // Waits for running but not for a buffer: with an empty queue the sound is still read and then
    // discarded, which keeps the device from backing up.
    m_wake.wait(g, [&] { return m_quit || m_running; });
    if (m_quit) return;
    g.unlock();
    const bool ok = m_backend->Read(chunk.data(), piece);
    g.lock();
    if (!ok) {
      m_wake.wait_for(g, std::chrono::milliseconds(10));
      continue;
    }
    size_t done = 0;
    // One piece can span several buffers: 1764 bytes with 1000-byte buffers fill the first and put
    // 764 into the second. m_running and the queue are tested each time because the callback runs
    // unlocked, and a Stop or Reset may come in between.
    while (done < piece && m_running && !m_queue.empty()) {
      WAVEHDR* h = m_queue.front();
      const size_t n = std::min(piece - done, static_cast<size_t>(h->dwBufferLength - h->dwBytesRecorded));
      std::memcpy(h->lpData + h->dwBytesRecorded, chunk.data() + done, n);
      h->dwBytesRecorded += static_cast<DWORD>(n);
      done += n;
      if (h->dwBytesRecorded == h->dwBufferLength) {
        m_queue.erase(m_queue.begin());
        h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        // The header has left the queue by now and the lock is free, so the callback may unprepare
        // it or call the device's methods. It must not destroy the device, since the recorder
        // thread would then join itself.
        g.unlock();
        const bool again = m_callback && m_callback(WIM_DATA, h);
        g.lock();
        // A true result puts the header back at the end of the queue, empty. A callback that
        // returns true must not also pass the same header to AddBuffer, or it would be queued
        // twice.
        if (again && !m_quit) {
          h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
          h->dwBytesRecorded = 0;
          m_queue.push_back(h);
        }
      }
    }
  }
}
