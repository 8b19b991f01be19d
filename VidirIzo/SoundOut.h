// The consumer that plays PCM on the sound card: one device, up to two streams played one
// after the other without a gap (the playing one and one queued behind it, same format).
#pragma once

#include "VidirIzo/AudioPipeline.h"
#include "platform/media/WaveDevice.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CSoundOut final : public RefCounted<IAudioConsumer> {
 public:
  // The sound output with one reference: default device, no device open, no streams.
  static CSoundOut* Create();

  HRESULT Dump(std::string& out) override;
  HRESULT Pause() override;
  HRESULT Resume() override;
  HRESULT NewStream(AudioStreamInfo* info, ISoundBuffer** buffer) override;
  HRESULT ReleaseStream(ISoundBuffer* buffer) override;
  HRESULT Resync(ISoundBuffer* buffer, int flag) override;
  ISoundBuffer* GetStream() override;
  BOOL NeedsUpdate() override;
  int Update() override;
  HRESULT SetOutputDevice(int deviceIndex) override;

  // For diagnosis: whether a device is open and how many streams it holds.
  bool HasDevice();
  int StreamCount();

 private:
  CSoundOut() = default;
  ~CSoundOut() override;

  struct Segment {
    int kind;  // 1 stream data, 0 silence
    long long bytes;
  };

  HRESULT CreateDevice(const WAVEFORMATEX& format, int flag);
  void DestroyDevice();
  void AppendSegment(int kind, long long bytes);
  void AppendSilence(long long count);
  void AccountPlayed(long long played);
  bool FillRing(long long align, long long ringSize);
  HRESULT ResumeLocked();

  // The graphs' workers and the consumer worker both reach the output.
  std::recursive_mutex m_mutex;
  int m_deviceIndex = -1;
  WAVEFORMATEX m_format{};
  std::unique_ptr<WaveOutDevice> m_device;
  std::vector<BYTE> m_ring;
  bool m_running = false;
  bool m_started = false;
  bool m_drainQueued = false;  // the silence after the streams' last sample is in the ring
  long long m_lastPos = 0;
  std::vector<ISoundBuffer*> m_streams;
  std::deque<Segment> m_segments;
  long long m_queued = 0;
};
