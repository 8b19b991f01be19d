/*
 * Walks a RIFF file chunk by chunk with mmio calls and leaves it positioned at the first byte of
 * sample data. The view keeps the descended chunk records, so closing can ascend out of "data" and
 * then out of the RIFF chunk, the reverse of the way in. Opening first closes whatever the view
 * held, and closing ends by clearing the view, so a second close does nothing.
 */
#include "VidirIzo/WavFile.h"

#include <cstring>

bool IsPlausibleWaveFormat(const WAVEFORMATEX& f) {
  if (f.nChannels == 0 || f.nSamplesPerSec == 0 || f.nAvgBytesPerSec == 0 || f.nBlockAlign == 0) return false;
  if (f.wFormatTag == WAVE_FORMAT_PCM) {
    // For PCM the fields must agree: 16-bit stereo at 44100 Hz needs a block of 2 * 16 / 8 = 4
    // bytes and a byte rate of 176400. Other format tags pass once the four fields above are
    // nonzero.
    if (f.wBitsPerSample == 0 || f.wBitsPerSample % 8 != 0 || f.wBitsPerSample > 32) return false;
    if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
    // Multiplied in 64 bits, so a huge rate cannot wrap around and happen to match the 32-bit byte
    // rate.
    if (static_cast<unsigned long long>(f.nSamplesPerSec) * f.nBlockAlign != f.nAvgBytesPerSec) return false;
  }
  return true;
}

void CloseWavFile(WavFileView& view) {
  if (view.file) {
    mmioAscend(view.file, &view.chunk, 0);
    mmioAscend(view.file, &view.riff, 0);
    mmioClose(view.file);
  }
  view = WavFileView{};
}

HRESULT OpenWavFile(const char* path, WavFileView& view) {
  CloseWavFile(view);
  view.file = mmioOpen(path, MMIO_READ | MMIO_ALLOCBUF);
  if (!view.file) return E_FAIL;
  bool ok = false;
  view.riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  if (mmioDescend(view.file, &view.riff, nullptr, MMIO_FINDRIFF) == 0) {
    view.chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(view.file, &view.chunk, &view.riff, MMIO_FINDCHUNK) == 0 && view.chunk.cksize >= 16 &&
        mmioRead(view.file, &view.format, 16) == 16) {
      view.format.cbSize = 18;
      // Ascending skips whatever the "fmt " chunk holds past the 16 bytes read, so the search for
      // "data" starts on a chunk boundary.
      if (IsPlausibleWaveFormat(view.format) && mmioAscend(view.file, &view.chunk, 0) == 0) {
        view.chunk = MMCKINFO{};
        view.chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
        if (mmioDescend(view.file, &view.chunk, &view.riff, MMIO_FINDCHUNK) == 0) {
          view.dataOffset = view.chunk.dwDataOffset;
          view.dataSize = view.chunk.cksize;
          // A truncated file holds less than its header claims.
          const long long fileSize = mmioFileSize(view.file);
          // If the header claims 1000 bytes from offset 44 in a 544-byte file, the size becomes
          // 500. The sum is made in 64 bits, as offset plus size may exceed a DWORD.
          if (fileSize >= 0 && view.dataOffset + static_cast<long long>(view.dataSize) > fileSize)
            view.dataSize = static_cast<DWORD>(fileSize > view.dataOffset ? fileSize - view.dataOffset : 0);
          ok = true;
        }
      }
    }
  }
  if (!ok) {
    mmioClose(view.file);
    view = WavFileView{};
    return E_FAIL;
  }
  return S_OK;
}
