// Consumers that write a stream into a WAV file or encode it into an MP3 file.
#pragma once

#include "VidirIzo/AudioPipeline.h"
#include "platform/media/Mmio.h"

#include <atomic>
#include <cstdio>
#include <vector>

struct lame_global_struct;

// Shared by both writers: one stream, taken in large pieces.
class CFileWriterBase : public RefCounted<IAudioConsumer> {
 public:
  // A paused writer takes nothing from the stream, so a conversion holds where it is.
  HRESULT Pause() override {
    m_paused = true;
    return S_OK;
  }
  HRESULT Resume() override {
    m_paused = false;
    return S_OK;
  }
  HRESULT NewStream(AudioStreamInfo* info, ISoundBuffer** buffer) override;
  HRESULT ReleaseStream(ISoundBuffer* buffer) override;
  HRESULT Resync(ISoundBuffer*, int) override { return S_OK; }
  ISoundBuffer* GetStream() override { return m_buffer; }
  HRESULT SetOutputDevice(int) override { return S_OK; }
  HRESULT Dump(std::string& out) override;

  // Whether the file was completed (closed with every write and the close checked).
  bool Finished() const { return m_finished; }
  // Whether writing failed; the partial file has then been removed.
  bool Failed() const { return m_failed; }

  // Data is written once this much is held, or the stream has ended.
  static constexpr LONG kPumpThreshold = 0x20000;
  // Files are written in whole blocks of this size (one system call each), never sample by sample.
  static constexpr size_t kWriteBlock = 256 * 1024;

 protected:
  explicit CFileWriterBase(const char* name) : m_name(name) {}
  ~CFileWriterBase() override;
  // Removes the file after a failure and reports it.
  HRESULT Fail(const char* what);

  const char* m_name;
  std::atomic<bool> m_paused{false};
  // The file takes data: set once it is open, cleared before it is closed. The worker that asks
  // NeedsUpdate is not the one that writes and closes.
  std::atomic<bool> m_writing{false};
  std::string m_path;
  WAVEFORMATEX m_format{};
  ISoundBuffer* m_buffer = nullptr;
  long long m_total = 0;
  bool m_finished = false;
  bool m_failed = false;
  bool m_fileOpen = false;
};

class CSave2WAV final : public CFileWriterBase {
 public:
  // Opened on a "wav" target with one reference, or null (the partial file is removed).
  static CSave2WAV* Create(const std::string& target, const WAVEFORMATEX& format);

  BOOL NeedsUpdate() override;
  // 1 while the stream goes on, 0 when the file is complete, negative when writing failed.
  int Update() override;

 private:
  template <typename T, typename... Args>
  friend T* MakeOpened(Args&&... args);
  CSave2WAV() : CFileWriterBase("CSave2WAV") {}
  ~CSave2WAV() override;
  HRESULT Open(const std::string& target, const WAVEFORMATEX& format);
  HRESULT Complete();
  void CloseFile();

  HMMIO m_file = nullptr;
  MMCKINFO m_riff{};
  MMCKINFO m_data{};
  std::vector<BYTE> m_block;  // one write's worth, taken from the sound buffer
};

class CSave2MP3 final : public CFileWriterBase {
 public:
  // Opened on an "mp3" target with one reference, or null (the partial file is removed).
  static CSave2MP3* Create(const std::string& target, const WAVEFORMATEX& format);

  BOOL NeedsUpdate() override;
  int Update() override;

  static constexpr int kTagAreaSize = 2048;
  // The encoder settings the target asked for (for diagnosis and tests).
  int Quality() const { return m_quality; }
  int VbrQuality() const { return m_vbrQuality; }

 private:
  template <typename T, typename... Args>
  friend T* MakeOpened(Args&&... args);
  CSave2MP3() : CFileWriterBase("CSave2MP3") {}
  ~CSave2MP3() override;
  HRESULT Open(const std::string& target, const WAVEFORMATEX& format);
  HRESULT Complete();
  void CloseFile();
  bool WriteOut(const unsigned char* data, size_t n);

  std::FILE* m_file = nullptr;
  lame_global_struct* m_encoder = nullptr;
  int m_quality = 0;
  int m_vbrQuality = 0;
  std::vector<short> m_pcm;  // one call's PCM, taken from the sound buffer
};
