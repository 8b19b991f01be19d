// The MPEG audio file reader behind IMP3Parser.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "FilePath.h"
#include "MP3ParseLib/ID3LibContainer.h"
#include "MP3ParseLib/IMP3Parser.h"

// Declared here so that users of this header do not need mpg123.h.
struct mpg123_handle_struct;

// Holds the figures and tag of the last Open; the file and the decoder are held only between
// OpenDecoder and CloseDecoder. The reference count is atomic, but nothing guards the other
// members against use from several threads.
class CMP3Parser final : public IMP3Parser {
public:
  CMP3Parser() = default;

  long AddRef() override;
  long Release() override;
  HRESULT Open(const char* fileName) override;
  HRESULT IsVBR(int* out) override;
  HRESULT GetDuration(double* seconds) override;
  HRESULT GetBitRate(double* bitsPerSecond) override;
  HRESULT GetChannels(int* out) override;
  HRESULT IsMP3(int* out) override;
  HRESULT ListTags(std::vector<std::string>& names) override;
  HRESULT GetTag(const char* name, std::string& value) override;
  HRESULT SetTag(const char* name, const char* value) override;
  HRESULT RemoveTag(const char* name) override;
  HRESULT UpdateTags() override;
  HRESULT OpenDecoder() override;
  HRESULT CloseDecoder() override;
  HRESULT GetFormat(WAVEFORMATEX* out) override;
  HRESULT Seek(double seconds) override;
  HRESULT DecoderRead(BYTE* buffer, int* size) override;
  int IsDecoderEof() override;

  // The decoder's input: pulls file bytes from the first frame on.
  HRESULT Read(void* buffer, int count, int* got);
  // Concerns the file bytes, not the decoded sound: mpg123 may still have samples to deliver,
  // which IsDecoderEof tells.
  int IsEof() const { return m_endOfInput; }
  long long SeekInput(long long offset, int whence);

private:
  // Private, so that objects end through Release and not by a direct delete.
  ~CMP3Parser() override;
  bool OpenFile();
  void CloseFile();
  long long FileLength();

  std::string m_fileName;
  std::atomic<long> m_refs{1};
  ID3LibContainer m_tag;
  int m_vbr = 0;
  int m_channels = 0;
  double m_bitRate = 0;
  double m_length = 0;
  int m_isLayer3 = 0;
  // File offset of the first frame, -1 when Open found none.
  long m_firstFrame = 0;
  File m_file;
  int m_endOfInput = 0;
  WAVEFORMATEX m_format{};
  mpg123_handle_struct* m_decoder = nullptr;
  bool m_decoderEnded = false;
};
