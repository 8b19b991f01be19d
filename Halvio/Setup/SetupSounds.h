// The wizard's and the calibration's sounds, computed from their stated parameters, and a
// player that loops one of them on the default output until stopped.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/media/WaveFormat.h"

class WaveOutDevice;

struct SetupSound {
  WAVEFORMATEX format{};
  std::vector<BYTE> pcm;
};

// 1 s of 44100 Hz 16-bit stereo, a 440 Hz sine on both channels with peak 4320.
SetupSound CalibrationTone();
// 2 s of 44100 Hz 16-bit stereo, a 500 Hz tone on the left channel only with peak 5193.
SetupSound ComparisonTone();
// 10.5 s of 11025 Hz 16-bit mono music: a few soft notes.
SetupSound MusicClip();

class CLoopedSound {
 public:
  CLoopedSound();
  ~CLoopedSound();
  // Plays `sound` over and over; false when the output cannot be opened.
  bool Play(const SetupSound& sound);
  void Stop();
  bool Playing() const { return m_device != nullptr; }

 private:
  std::unique_ptr<WaveOutDevice> m_device;
  std::vector<BYTE> m_ring;
  std::atomic<bool> m_quit{false};
  std::thread m_feeder;
};
