// PCM format record and sound-device constants shared by the sound devices and the audio engine.
#pragma once

#include "platform/core/Types.h"

#include <cstring>

#pragma pack(push, 1)
// Laid out byte for byte as in a RIFF "fmt " chunk followed by the 16-bit size field.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "the engine's PCM format record is 18 bytes");

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr UINT WAVE_MAPPER = static_cast<UINT>(-1);

// Multimedia result codes of the sound devices.
using MMRESULT = UINT;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;

inline bool SameWaveFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  return std::memcmp(&a, &b, sizeof(WAVEFORMATEX)) == 0;
}

// A 16-bit (or 8-bit) PCM format with the size field set as the engine expects.
inline WAVEFORMATEX MakePcmFormat(DWORD samplesPerSec, WORD bitsPerSample, WORD channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = samplesPerSec;
  f.wBitsPerSample = bitsPerSample;
  f.nBlockAlign = static_cast<WORD>(bitsPerSample * channels / 8);
  f.nAvgBytesPerSec = samplesPerSec * f.nBlockAlign;
  f.cbSize = 18;
  return f;
}
