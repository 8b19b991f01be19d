/*
 * Synthesises three short PCM sounds and loops one on the default wave output. Play keeps its own
 * copy of the samples in m_ring, queues one full pass and starts a feeder thread that queues again
 * as many bytes as have been played. Caller and feeder share the device, so Stop ends the thread
 * before it releases the device.
 */
#include "Halvio/Setup/SetupSounds.h"

#include <chrono>
#include <cmath>

#include "platform/media/WaveDevice.h"

namespace {

void Put(std::vector<BYTE>& pcm, int sample) {
  // The cast to unsigned splits a negative sample into its two's complement bytes, low byte first:
  // -2 is 0xFFFE and is stored as FE FF.
  const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(sample));
  pcm.push_back(static_cast<BYTE>(v & 0xFF));
  pcm.push_back(static_cast<BYTE>(v >> 8));
}

int Sine(double freq, double peak, long n, double rate) {
  return static_cast<int>(std::lround(peak * std::sin(2 * M_PI * freq * static_cast<double>(n) / rate)));
}

}  // namespace

SetupSound CalibrationTone() {
  SetupSound s{MakePcmFormat(44100, 16, 2), {}};
  for (long n = 0; n < 44100; ++n) {
    const int v = Sine(440, 4320, n, 44100);
    Put(s.pcm, v);
    Put(s.pcm, v);
  }
  return s;
}

SetupSound ComparisonTone() {
  SetupSound s{MakePcmFormat(44100, 16, 2), {}};
  for (long n = 0; n < 88200; ++n) {
    Put(s.pcm, Sine(500, 5193, n, 44100));
    Put(s.pcm, 0);
  }
  return s;
}

SetupSound MusicClip() {
  // Eight notes of 1.3125 s each (10.5 s), each fading out, so the loop restarts smoothly.
  constexpr double kRate = 11025;
  const double notes[] = {261.63, 329.63, 392.00, 523.25, 392.00, 329.63, 293.66, 261.63};
  const long perNote = static_cast<long>(kRate * 10.5 / 8);
  SetupSound s{MakePcmFormat(11025, 16, 1), {}};
  for (double f : notes) {
    for (long n = 0; n < perNote; ++n) {
      const double fade = 1.0 - static_cast<double>(n) / static_cast<double>(perNote);
      Put(s.pcm, static_cast<int>(std::lround(6000 * fade * std::sin(2 * M_PI * f * static_cast<double>(n) / kRate))));
    }
  }
  return s;
}

CLoopedSound::CLoopedSound() = default;
CLoopedSound::~CLoopedSound() { Stop(); }

bool CLoopedSound::Play(const SetupSound& sound) {
  Stop();
  if (sound.pcm.empty()) return false;
  if (WaveOutDevice::Open(m_device, WAVE_MAPPER, sound.format) != MMSYSERR_NOERROR || !m_device) {
    m_device.reset();
    return false;
  }
  m_ring = sound.pcm;
  const auto size = static_cast<DWORD>(m_ring.size());
  m_device->WriteLoop(m_ring.data(), size);
  m_device->Queue(size);
  m_device->Restart();
  m_quit = false;
  // Keeps the ring queued: what has been played may be queued again.
  m_feeder = std::thread([this, size] {
    uint64_t queued = size;
    while (!m_quit) {
      const uint64_t played = m_device->GetPosition();
      // The inner min keeps the unsigned difference from wrapping should the position pass what
      // was queued. With size and queued 176400 and played 44100, 132300 bytes are pending and
      // 44100 fit.
      const uint64_t room = size - std::min<uint64_t>(size, queued - std::min(queued, played));
      // Four bytes are one stereo frame or two mono samples, so neither format has a frame split.
      const DWORD align = 4;
      const DWORD more = static_cast<DWORD>(room / align * align);
      if (more > 0 && m_device->Queue(more) == MMSYSERR_NOERROR) queued += more;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  return true;
}

void CLoopedSound::Stop() {
  m_quit = true;
  if (m_feeder.joinable()) m_feeder.join();
  if (m_device) {
    m_device->Reset();
    m_device.reset();
  }
}
