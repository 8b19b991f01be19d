// The graph that moves PCM from one producer through one sound buffer to one consumer.
#pragma once

#include "VidirIzo/AudioPipeline.h"

class CAudioGraphPCA final : public RefCounted<IAudioGraph> {
 public:
  // The graph with one reference (it takes its own references on both ends), or null.
  static CAudioGraphPCA* Create(IAudioProducer* producer, IAudioConsumer* consumer);

  HRESULT Dump(std::string& out) override;
  HRESULT SetErrorCorrection(int flag) override;
  int GetState() override { return m_state.load(); }
  HRESULT Pause() override;
  HRESULT Play() override;
  HRESULT GetSource(std::string& source) override;
  double GetLength() override;
  HRESULT Seek(double seconds, int scanning) override;
  HRESULT PumpIn(PumpArg* hold, int fill, int queued) override;
  HRESULT PumpOut(PumpArg* hold, int queued) override;
  double GetPosition() override;
  BOOL IsActive() override;
  HRESULT WantsInput(int* wants) override;
  BOOL NeedsUpdate() override;

 private:
  CAudioGraphPCA() = default;
  ~CAudioGraphPCA() override;
  HRESULT CreateStream();

  IAudioProducer* m_producer = nullptr;
  // Set by the producer side when the consumer accepts the stream, read by both sides.
  std::atomic<ISoundBuffer*> m_buffer{nullptr};
  IAudioConsumer* m_consumer = nullptr;
  int m_fill = 0;  // producer side only
  std::atomic<int> m_state{AGS_UNKNOWN};
};
