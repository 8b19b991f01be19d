// Contracts of the audio pipeline: graphs, producers, consumers and sound buffers.
// Every object is reference counted: its factory returns it with one reference, and the
// last Release destroys it. Results are HRESULT-style (0 success, negative failure).
#pragma once

#include "platform/core/Types.h"
#include "platform/media/WaveFormat.h"

#include <atomic>
#include <new>
#include <utility>
#include <string>

constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
// The sound output cannot open its device.
constexpr HRESULT E_WAVEOUT_OPEN = static_cast<HRESULT>(0x8AD00001u);
// The sound output cannot take another stream yet; ask again later.
constexpr HRESULT E_STREAM_WAIT = static_cast<HRESULT>(0x8AD00002u);

// The hold flag a worker passes by address to the pump operations (may be null).
using PumpArg = std::atomic<LONG>;
constexpr LONG PUMP_RUN = 0;
constexpr LONG PUMP_HELD = 1;
constexpr LONG PUMP_STOP = 2;

inline LONG PumpState(const PumpArg* arg) { return arg ? arg->load() : PUMP_RUN; }

// Byte/second conversions at a stream format's average byte rate (both truncate).
inline int SecondsToBytes(const WAVEFORMATEX& format, double seconds) {
  return static_cast<int>(format.nAvgBytesPerSec * seconds);
}
inline int BytesToSeconds(const WAVEFORMATEX& format, long long bytes) {
  return format.nAvgBytesPerSec ? static_cast<int>(bytes / format.nAvgBytesPerSec) : 0;
}

// A stream counter: changed under the buffer's lock, but read without it by status
// queries of the other worker (position, activity), hence atomic. Copies like an int.
class StreamCounter : public std::atomic<int> {
 public:
  StreamCounter(int v = 0) : std::atomic<int>(v) {}
  StreamCounter(const StreamCounter& o) : std::atomic<int>(o.load()) {}
  StreamCounter& operator=(const StreamCounter& o) { store(o.load()); return *this; }
  StreamCounter& operator=(int v) { store(v); return *this; }
};

// Description of one stream, kept by its sound buffer; counters change under the buffer's lock.
struct AudioStreamInfo {
  std::string source;
  WAVEFORMATEX format{};
  StreamCounter base;      // byte position in the source where the buffer's data starts
  StreamCounter written;   // bytes written into the buffer since the stream (re)started
  StreamCounter inDevice;  // bytes handed to the device and not played yet
  StreamCounter consumed;  // bytes played or written out by the consumer
  StreamCounter admitted;  // 1 once the stream may queue behind another on the output device
};

enum AudioGraphState : int {
  AGS_UNKNOWN = 0,
  AGS_STARTING = 1,
  AGS_PLAYING = 2,
  AGS_PAUSED = 3,
  AGS_FINISHED = 4,
};

// "State = Playing" etc., as graphs write it into their dumps.
const char* AudioGraphStateLine(int state);

class ISoundBuffer {
 public:
  virtual LONG AddRef() = 0;
  virtual LONG Release() = 0;
  virtual HRESULT Lock(const char* file, int line, long timeoutMs) = 0;
  virtual void Unlock() = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Dump(std::string& out) = 0;
  virtual BOOL IsEnded() = 0;
  virtual void SetEnded() = 0;
  virtual LONG GetSize() = 0;
  virtual LONG GetFree() = 0;
  virtual LONG GetUsed() = 0;
  virtual BOOL HasData() = 0;
  virtual HRESULT Write(const void* source, LONG length) = 0;  // null source writes silence
  virtual HRESULT Peek(void* destination, LONG length) = 0;
  virtual HRESULT Read(void* destination, LONG length) = 0;    // null destination skips
  virtual HRESULT Attenuate() = 0;
  virtual HRESULT TransferFrom(ISoundBuffer* other, LONG maxBytes) = 0;
  virtual AudioStreamInfo* GetStreamInfo() = 0;

 protected:
  virtual ~ISoundBuffer() = default;
};

class IAudioProducer {
 public:
  virtual LONG AddRef() = 0;
  virtual LONG Release() = 0;
  virtual HRESULT Dump(std::string& out) = 0;
  virtual HRESULT SetErrorCorrection(int flag) = 0;
  virtual std::string GetSource() = 0;
  virtual HRESULT GetFormat(WAVEFORMATEX* format) = 0;
  virtual double GetLength() = 0;
  virtual HRESULT Seek(double seconds) = 0;
  virtual double GetPosition() = 0;
  virtual HRESULT ReadToBuffer(PumpArg* hold, ISoundBuffer* buffer, int maxBytes) = 0;
  virtual HRESULT FillBuffer(PumpArg* hold, ISoundBuffer* buffer) = 0;

 protected:
  virtual ~IAudioProducer() = default;
};

class IAudioConsumer {
 public:
  virtual LONG AddRef() = 0;
  virtual LONG Release() = 0;
  virtual HRESULT Dump(std::string& out) = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Resume() = 0;
  virtual HRESULT NewStream(AudioStreamInfo* info, ISoundBuffer** buffer) = 0;
  virtual HRESULT ReleaseStream(ISoundBuffer* buffer) = 0;
  virtual HRESULT Resync(ISoundBuffer* buffer, int flag) = 0;
  virtual ISoundBuffer* GetStream() = 0;
  virtual BOOL NeedsUpdate() = 0;
  virtual int Update() = 0;  // 1 while the stream goes on, 0 once it has ended and drained
  virtual HRESULT SetOutputDevice(int deviceIndex) = 0;  // sound output only

 protected:
  virtual ~IAudioConsumer() = default;
};

class IAudioGraph {
 public:
  virtual LONG AddRef() = 0;
  virtual LONG Release() = 0;
  virtual HRESULT Dump(std::string& out) = 0;
  virtual HRESULT SetErrorCorrection(int flag) = 0;
  virtual int GetState() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Play() = 0;
  virtual HRESULT GetSource(std::string& source) = 0;
  virtual double GetLength() = 0;
  virtual HRESULT Seek(double seconds, int scanning) = 0;
  virtual HRESULT PumpIn(PumpArg* hold, int fill, int queued) = 0;
  virtual HRESULT PumpOut(PumpArg* hold, int queued) = 0;
  virtual double GetPosition() = 0;
  virtual BOOL IsActive() = 0;
  virtual HRESULT WantsInput(int* wants) = 0;
  virtual BOOL NeedsUpdate() = 0;

 protected:
  virtual ~IAudioGraph() = default;
};

// The seek rule every graph applies to a target time. Returns false for a target before
// the front (*beforeFront = true) or after the end; otherwise *target holds the time to use:
// 0 to 0.5 s becomes 0, above 99999 s stands for the end (length - 3 s, or 0 below 3 s).
bool ApplySeekRule(double& target, double length, bool* beforeFront);

// Reference counting shared by every engine object: interlocked, destroyed at 0.
template <typename Interface>
class RefCounted : public Interface {
 public:
  LONG AddRef() override { return ++m_refs; }
  LONG Release() override {
    LONG n = --m_refs;
    if (n <= 0) delete this;
    return n;
  }

 protected:
  std::atomic<LONG> m_refs{0};
};

// "%f" of a number, independent of the locale (for dumps and traces).
std::string FixedText(double value);

// Makes an engine object, opens it and returns it with one reference; null when the open
// fails (the object is destroyed). Classes with private constructors befriend it.
template <typename T, typename... Args>
T* MakeOpened(Args&&... args) {
  T* object = new (std::nothrow) T();
  if (!object) return nullptr;
  object->AddRef();
  if (FAILED(object->Open(std::forward<Args>(args)...))) {
    object->Release();
    return nullptr;
  }
  return object;
}
