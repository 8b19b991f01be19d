// The producer that records a fixed duration from a sound input device ("rec" sources).
#pragma once

#include "VidirIzo/AudioPipeline.h"
#include "platform/media/WaveDevice.h"

#include <memory>

class CSoundBufferCirc;

class CSoundInProducer final : public RefCounted<IAudioProducer> {
 public:
  // Recording already running, with one reference; null for a bad source or device.
  static CSoundInProducer* Create(const std::string& source);

  HRESULT Dump(std::string& out) override;
  HRESULT SetErrorCorrection(int) override { return E_FAIL; }
  std::string GetSource() override { return m_source; }
  HRESULT GetFormat(WAVEFORMATEX* format) override;
  double GetLength() override { return 99999.0; }
  HRESULT Seek(double) override { return E_FAIL; }
  double GetPosition() override;
  HRESULT ReadToBuffer(PumpArg* hold, ISoundBuffer* buffer, int maxBytes) override;
  HRESULT FillBuffer(PumpArg* hold, ISoundBuffer* buffer) override;

  static constexpr int kHeaderCount = 20;
  // Bytes still to be recorded (for diagnosis).
  long Remaining() const { return m_remaining; }
  DWORD HeaderBytes() const { return m_headerBytes; }

 private:
  template <typename T, typename... Args>
  friend T* MakeOpened(Args&&... args);
  CSoundInProducer() = default;
  ~CSoundInProducer() override;
  HRESULT Open(const std::string& source);
  void Close();
  bool OnData(UINT message, WAVEHDR* header);
  HRESULT Move(PumpArg* hold, ISoundBuffer* buffer, long limit);

  std::string m_source;
  CSoundBufferCirc* m_capture = nullptr;
  std::atomic<long> m_remaining{0};
  std::atomic<bool> m_recording{false};
  int m_deviceIndex = 0;
  WAVEFORMATEX m_format{};
  std::unique_ptr<WaveInDevice> m_device;
  WAVEHDR m_headers[kHeaderCount];
  std::unique_ptr<BYTE[]> m_headerData[kHeaderCount];
  DWORD m_headerBytes = 0;
};
