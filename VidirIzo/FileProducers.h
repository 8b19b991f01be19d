// Producers that read WAV files and decode MP3 files into PCM for a graph's sound buffer.
#pragma once

#include "VidirIzo/AudioPipeline.h"
#include "VidirIzo/WavFile.h"

#include <memory>

class IMP3Parser;

// What both file producers share: the source, the output format and the position.
class CFileProducerBase : public RefCounted<IAudioProducer> {
 public:
  HRESULT Dump(std::string& out) override;
  HRESULT SetErrorCorrection(int) override { return E_FAIL; }
  std::string GetSource() override { return m_source; }
  HRESULT GetFormat(WAVEFORMATEX* format) override;
  double GetPosition() override { return BytesToSeconds(m_format, m_position); }

 protected:
  explicit CFileProducerBase(const char* name) : m_name(name) {}

  const char* m_name;
  std::string m_source;
  WAVEFORMATEX m_format{};
  std::atomic<long long> m_position{0};  // bytes delivered
};

class CWAVProducer final : public CFileProducerBase {
 public:
  // Opened on a "wav" source, with one reference; null when it cannot be opened.
  static CWAVProducer* Create(const std::string& source);

  double GetLength() override;
  HRESULT Seek(double seconds) override;
  HRESULT ReadToBuffer(PumpArg* hold, ISoundBuffer* buffer, int maxBytes) override;
  HRESULT FillBuffer(PumpArg* hold, ISoundBuffer* buffer) override;

 private:
  template <typename T, typename... Args>
  friend T* MakeOpened(Args&&... args);
  CWAVProducer() : CFileProducerBase("CWAVProducer") {}
  ~CWAVProducer() override;
  HRESULT Open(const std::string& source);
  void Close();
  // Reads up to n bytes into the buffer (already locked); false on a read error.
  bool ReadSome(ISoundBuffer* buffer, long n);

  WavFileView m_file;
  std::unique_ptr<BYTE[]> m_readBuffer;
  long m_readBufferSize = 0;
};

class CMP3Producer final : public CFileProducerBase {
 public:
  // Opened on an "mp3" source, with one reference; null when it cannot be opened.
  static CMP3Producer* Create(const std::string& source);
  // The same over a given parser (the producer takes its own reference), for decoders
  // other than the built-in one.
  static CMP3Producer* CreateWithParser(const std::string& source, IMP3Parser* parser);

  double GetLength() override;
  HRESULT Seek(double seconds) override;
  HRESULT ReadToBuffer(PumpArg* hold, ISoundBuffer* buffer, int maxBytes) override;
  HRESULT FillBuffer(PumpArg* hold, ISoundBuffer* buffer) override;

  // A decoder that keeps handing back nothing is given up after this many empty reads.
  static constexpr int kMaxEmptyReads = 64;

 private:
  template <typename T, typename... Args>
  friend T* MakeOpened(Args&&... args);
  CMP3Producer() : CFileProducerBase("CMP3Producer") {}
  ~CMP3Producer() override;
  HRESULT Open(const std::string& source, IMP3Parser* parser = nullptr);
  void Close();
  // One decoded block; false at the end of the stream or when the decoder gives nothing
  // kMaxEmptyReads times in a row (*stuck set).
  bool Decode(BYTE* block, int& size, bool* stuck);

  IMP3Parser* m_parser = nullptr;
};
