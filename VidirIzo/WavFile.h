// Opening a RIFF WAVE file for reading: shared by the WAV reader and the WAV producer.
#pragma once

#include "platform/media/Mmio.h"
#include "platform/media/WaveFormat.h"

struct WavFileView {
  HMMIO file = nullptr;
  MMCKINFO riff{};
  MMCKINFO chunk{};      // "data" once open
  WAVEFORMATEX format{}; // size field set to 18
  DWORD dataOffset = 0;
  DWORD dataSize = 0;    // never more than the file really holds
};

// Opens `path`, reads the first 16 bytes of its "fmt " chunk and descends into "data".
// A format that cannot describe real audio (no channels, no rate, no byte rate, a block
// size or byte rate that does not fit the rest for PCM) is refused. On failure nothing stays
// open and the view is cleared; returns 0 or E_FAIL.
HRESULT OpenWavFile(const char* path, WavFileView& view);
void CloseWavFile(WavFileView& view);
// Whether a format read from a file describes audio the engine can time and play.
bool IsPlausibleWaveFormat(const WAVEFORMATEX& f);
