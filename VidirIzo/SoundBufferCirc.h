// The circular PCM store between one producer and one consumer.
#pragma once

#include "VidirIzo/AudioPipeline.h"
#include "VidirIzo/OwnedLock.h"

#include <memory>

class CSoundBufferCirc final : public RefCounted<ISoundBuffer> {
 public:
  // A buffer for `milliseconds` of the stream's format with one reference, or null.
  static CSoundBufferCirc* Create(const AudioStreamInfo& info, long milliseconds);

  HRESULT Lock(const char* file, int line, long timeoutMs) override;
  void Unlock() override;
  HRESULT Reset() override;
  HRESULT Dump(std::string& out) override;
  BOOL IsEnded() override;
  void SetEnded() override;
  LONG GetSize() override;
  LONG GetFree() override;
  LONG GetUsed() override;
  BOOL HasData() override;
  HRESULT Write(const void* source, LONG length) override;
  HRESULT Peek(void* destination, LONG length) override;
  HRESULT Read(void* destination, LONG length) override;
  HRESULT Attenuate() override;
  HRESULT TransferFrom(ISoundBuffer* other, LONG maxBytes) override;
  AudioStreamInfo* GetStreamInfo() override;

 private:
  CSoundBufferCirc() = default;
  ~CSoundBufferCirc() override;

  COwnedLock m_lock;
  std::unique_ptr<BYTE[]> m_storage;
  LONG m_capacity = 0;
  // Counters are changed under the owned lock, but a few readers (HasData, GetUsed on the
  // other side's status checks) look without it, so they are atomic.
  std::atomic<LONG> m_used{0};
  std::atomic<int> m_ended{0};
  LONG m_readPos = 0;
  AudioStreamInfo m_info;
};
