// Sound output and input devices: ALSA PCM, or a virtual sound card that keeps time like a
// real one and remembers what it played (tests, benchmarks, machines without a card).
//
// Output plays from a ring of PCM that the owner fills ahead of the play position and hands
// over piece by piece (Queue): the device takes each queued byte once, at its own pace, and
// waits when nothing is queued, so an unpaced device never replays or invents audio. The
// owner writes under the ring lock and reads the position in bytes the device has played.
// Input fills the buffers it is given in order and hands each one back, full, to a callback.
#pragma once

#include "platform/media/WaveFormat.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PcmBackend;

// A clocked stand-in for a sound card. While one is installed, every device index opens it.
class VirtualSoundCard {
 public:
  // speed 1.0 plays in real time; tests run the clock faster.
  explicit VirtualSoundCard(double speed = 1.0);
  ~VirtualSoundCard();
  VirtualSoundCard(const VirtualSoundCard&) = delete;
  VirtualSoundCard& operator=(const VirtualSoundCard&) = delete;

  // Makes `card` the machine's only sound card (null gives the system's devices back).
  static void Install(std::shared_ptr<VirtualSoundCard> card);
  // The installed card; HALVIO_SOUND_DEVICE=virtual[:speed] installs one on first use.
  static std::shared_ptr<VirtualSoundCard> Installed();

  double Speed() const { return m_speed; }

  // Everything the output side has played so far, silence included, and its format.
  std::vector<BYTE> Played() const;
  WAVEFORMATEX PlayedFormat() const;
  void ClearPlayed();
  // Waits until at least `bytes` have been played (or the timeout passes).
  bool WaitPlayed(size_t bytes, int timeoutMs) const;

  // The signal the input side records: these bytes over and over (silence when empty).
  void SetInput(std::vector<BYTE> pcm);
  std::vector<BYTE> Input() const;

  // Fails the next opens (a machine without a card).
  void SetOpenFails(bool fails);
  bool OpenFails() const;

  // Also writes what the output side plays to `path` (raw PCM, appended as it plays), and
  // its format as "rate channels bits" to `path`.format: another process hears the card.
  // HALVIO_SOUND_RECORD=<path> does this for the card HALVIO_SOUND_DEVICE installs.
  void RecordTo(const std::string& path);

 private:
  friend class VirtualBackend;
  void AppendPlayed(const WAVEFORMATEX& format, const BYTE* data, size_t n);

  const double m_speed;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<BYTE> m_played;
  WAVEFORMATEX m_playedFormat{};
  std::vector<BYTE> m_input;
  bool m_openFails = false;
  std::string m_recordPath;
  std::FILE* m_record = nullptr;
  WAVEFORMATEX m_recordFormat{};
};

class WaveOutDevice {
 public:
  // Opens output device `deviceIndex` (WAVE_MAPPER for the default) for `format`; paused,
  // no ring. Returns MMSYSERR_NOERROR or the failure.
  static MMRESULT Open(std::unique_ptr<WaveOutDevice>& device, UINT deviceIndex, const WAVEFORMATEX& format);
  ~WaveOutDevice();

  // Hands the ring to the device; it plays queued bytes while the device is not paused.
  MMRESULT WriteLoop(BYTE* ring, DWORD size);
  // The next `bytes` of the ring, after those queued before, are ready to play.
  MMRESULT Queue(DWORD bytes);
  // Holds the device where it is: nothing handed over is dropped or played again.
  MMRESULT Pause();
  MMRESULT Restart();
  // Stops at once and takes the ring back; what was not played is dropped, the position returns to 0.
  MMRESULT Reset();
  // Bytes played since the device was opened or reset (what the card has put out, not what it was given).
  uint64_t GetPosition();
  // Bytes of silence after a stream's end that carry everything before them out of the device.
  DWORD DrainBytes() const;
  // Held while the owner writes into the ring, so the player never copies a half-written piece.
  std::unique_lock<std::mutex> LockRing() { return std::unique_lock<std::mutex>(m_ringMutex); }

 private:
  WaveOutDevice(std::unique_ptr<PcmBackend> backend, const WAVEFORMATEX& format);
  void PlayerMain();

  std::unique_ptr<PcmBackend> m_backend;
  WAVEFORMATEX m_format;
  std::mutex m_ringMutex;
  std::mutex m_stateMutex;
  std::condition_variable m_wake;
  BYTE* m_ring = nullptr;
  DWORD m_ringSize = 0;
  uint64_t m_cursor = 0;   // bytes handed to the backend since open or reset
  uint64_t m_queued = 0;   // bytes queued for playing since open or reset
  uint64_t m_base = 0;     // backend byte count at the last reset
  bool m_running = false;
  bool m_quit = false;
  bool m_busy = false;     // the player is inside a backend write
  std::thread m_player;
};

constexpr UINT WIM_DATA = 0x3C0;

struct WAVEHDR {
  BYTE* lpData = nullptr;
  DWORD dwBufferLength = 0;
  DWORD dwBytesRecorded = 0;
  std::uintptr_t dwUser = 0;
  DWORD dwFlags = 0;
};
constexpr DWORD WHDR_DONE = 1;
constexpr DWORD WHDR_PREPARED = 2;
constexpr DWORD WHDR_INQUEUE = 16;

class WaveInDevice {
 public:
  // Called on the device's thread with each filled buffer; returning true hands the buffer
  // straight back to the device for more recording.
  using Callback = std::function<bool(UINT message, WAVEHDR* header)>;

  static MMRESULT Open(std::unique_ptr<WaveInDevice>& device, UINT deviceIndex, const WAVEFORMATEX& format,
                       Callback callback);
  ~WaveInDevice();

  MMRESULT PrepareHeader(WAVEHDR* header);
  MMRESULT UnprepareHeader(WAVEHDR* header);
  // Queues an empty buffer; the device fills buffers in the order given.
  MMRESULT AddBuffer(WAVEHDR* header);
  MMRESULT Start();
  MMRESULT Stop();
  // Stops and hands back every queued buffer (marked done, possibly partly filled).
  MMRESULT Reset();

  // Number of input devices and their names.
  static std::vector<std::string> DeviceNames();

 private:
  WaveInDevice(std::unique_ptr<PcmBackend> backend, const WAVEFORMATEX& format, Callback callback);
  void RecorderMain();

  std::unique_ptr<PcmBackend> m_backend;
  WAVEFORMATEX m_format;
  Callback m_callback;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<WAVEHDR*> m_queue;
  bool m_running = false;
  bool m_quit = false;
  std::thread m_recorder;
};

// Names of the output devices (index order); empty when the machine has none.
std::vector<std::string> WaveOutDeviceNames();
