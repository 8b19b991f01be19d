// Reads the PCM of a WAV file piece by piece, keeping the file open between reads.
#pragma once

#include "VidirIzo/WavFile.h"

class CWavReader {
 public:
  CWavReader() = default;
  ~CWavReader() { Close(); }
  CWavReader(const CWavReader&) = delete;
  CWavReader& operator=(const CWavReader&) = delete;

  void Reset() { m_view = WavFileView{}; m_read = 0; }
  HRESULT Open(const char* fileName);
  void Close();
  HRESULT GetFormat(WAVEFORMATEX* format) const;
  // Bytes read (0 at the end, negative on a read error); -1 when no file is open.
  long Read(void* buffer, long length);
  bool IsOpen() const { return m_view.file != nullptr; }
  DWORD DataSize() const { return m_view.dataSize; }

 private:
  WavFileView m_view;
  DWORD m_read = 0;
};
