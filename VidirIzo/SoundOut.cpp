/*
 * Plays up to two streams of one format through a device that loops over a ring in memory.
 * NewStream hands out a buffer to be filled; Update reads the device position, takes the played
 * bytes off the account, moves fresh bytes from the buffers into the ring and starts the loop once
 * something is queued. m_lastPos plus m_queued marks where the next byte goes, and m_segments
 * records in order whether queued bytes are stream data (1) or silence (0). The recursive mutex
 * guards this state; helpers such as FillRing rely on their caller holding it.
 */
#include "VidirIzo/SoundOut.h"

#include "VidirIzo/AudioTrace.h"
#include "VidirIzo/SoundBufferCirc.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
const char kLockOwner[] = "SoundOut";
}

CSoundOut* CSoundOut::Create() {
  auto* out = new (std::nothrow) CSoundOut();
  if (out) out->AddRef();
  return out;
}

CSoundOut::~CSoundOut() {
  AudioTrace("CSoundOut::WaveOutDestroy()\n");
  DestroyDevice();
  for (ISoundBuffer* b : m_streams) b->Release();
  m_streams.clear();
}

HRESULT CSoundOut::Dump(std::string&) { return S_OK; }

bool CSoundOut::HasDevice() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  return m_device != nullptr;
}

int CSoundOut::StreamCount() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  return static_cast<int>(m_streams.size());
}

HRESULT CSoundOut::Pause() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  AudioTrace("CSoundOut::Pause()\n");
  AudioTrace("CSoundOut::WaveOutPause()\n");
  if (!m_device || m_device->Pause() != MMSYSERR_NOERROR) return E_FAIL;
  m_running = false;
  return S_OK;
}

HRESULT CSoundOut::ResumeLocked() {
  AudioTrace("CSoundOut::Resume()\n");
  AudioTrace("CSoundOut::WaveOutResume()\n");
  if (!m_device || m_device->Restart() != MMSYSERR_NOERROR) return E_FAIL;
  m_running = true;
  return S_OK;
}

HRESULT CSoundOut::Resume() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  return ResumeLocked();
}

HRESULT CSoundOut::SetOutputDevice(int deviceIndex) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  // Takes effect when a device is next created; one already open plays on.
  m_deviceIndex = deviceIndex;
  return S_OK;
}

ISoundBuffer* CSoundOut::GetStream() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  return m_streams.empty() ? nullptr : m_streams.front();
}

BOOL CSoundOut::NeedsUpdate() { return 1; }

void CSoundOut::DestroyDevice() {
  if (m_device) {
    AudioTrace("CSoundOut::WaveOutReset()\n");
    AudioTrace("CSoundOut::WaveOutPause()\n");
    m_device->Pause();
    m_device->Reset();
    // The device loops over m_ring, so it must be gone before the ring is freed.
    m_device.reset();
    AudioTrace("Destroyed the WaveOut device.\n");
  }
  m_running = false;
  m_started = false;
  m_drainQueued = false;
  m_ring.clear();
  m_ring.shrink_to_fit();
  // A cbSize of 0 tells NewStream that no device exists.
  m_format = WAVEFORMATEX{};
  m_lastPos = 0;
  m_queued = 0;
  m_segments.clear();
}

// Replaces the device and leaves it paused with a ring full of silence; the caller resumes it. On
// failure both device and format are cleared.
HRESULT CSoundOut::CreateDevice(const WAVEFORMATEX& format, int flag) {
  const WAVEFORMATEX wanted = format;  // `format` may be our own field
  AudioTrace("CSoundOut::WaveOutDestroy()\n");
  AudioTrace("CSoundOut::WaveOutReset()\n");
  DestroyDevice();
  AudioTrace("CSoundOut::WaveOutCreate()> Creating the WaveOut device using %u:%u:%u\n",
             static_cast<unsigned>(wanted.nSamplesPerSec), static_cast<unsigned>(wanted.wBitsPerSample),
             static_cast<unsigned>(wanted.nChannels));
  m_format = wanted;
  HRESULT result = S_OK;
  if (wanted.cbSize == 0 || wanted.nAvgBytesPerSec == 0 || wanted.nBlockAlign == 0 || wanted.nChannels == 0 ||
      wanted.nSamplesPerSec == 0 || wanted.wBitsPerSample == 0) {
    result = E_WAVEOUT_OPEN;
  } else if (WaveOutDevice::Open(m_device, static_cast<UINT>(m_deviceIndex), wanted) != MMSYSERR_NOERROR) {
    m_device.reset();
    result = E_WAVEOUT_OPEN;
  } else {
    // Ten seconds, or one when flag is set: 1764000 or 176400 bytes at 176400 bytes a second.
    const size_t ringSize = static_cast<size_t>(wanted.nAvgBytesPerSec) * (flag ? 1 : 10);
    try {
      // 8-bit PCM is unsigned with its middle at 0x80; wider samples are silent at 0.
      m_ring.assign(ringSize, wanted.wBitsPerSample == 8 ? 0x80 : 0);
    } catch (const std::bad_alloc&) {
      result = E_WAVEOUT_OPEN;
    }
  }
  AudioTrace("CSoundOut::WaveOutPause()\n");
  if (m_device) m_device->Pause();
  m_running = false;
  if (FAILED(result)) {
    DestroyDevice();
    return result;
  }
  return S_OK;
}

HRESULT CSoundOut::NewStream(AudioStreamInfo* info, ISoundBuffer** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = nullptr;
  if (!info) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  AudioTrace("CSoundOut::NewStream()> Attempting to add %s to the streams.\n", info->source.c_str());
  if (m_streams.size() >= 2) {
    AudioTrace("New stream will have to wait (COUNT)\n");
    return E_STREAM_WAIT;
  }
  const bool sameFormat = SameWaveFormat(info->format, m_format);
  if (m_streams.size() == 1 && !sameFormat) {
    AudioTrace("New stream will have to wait (FMT)\n");
    return E_STREAM_WAIT;
  }
  // A device can be left without streams when the buffer below could not be created after it was
  // opened.
  if (m_streams.empty() && !sameFormat && m_format.cbSize != 0) {
    AudioTrace("Wave format differs, destroying wave device.\n");
    DestroyDevice();
  }
  if (m_format.cbSize == 0) {
    const HRESULT r = CreateDevice(info->format, 0);
    if (FAILED(r)) {
      AudioTrace("Unable to open wave out device!\n");
      return r;
    }
  }
  CSoundBufferCirc* created = CSoundBufferCirc::Create(*info, 10000);
  if (!created) {
    AudioTrace("Unable to create audio buffer!\n");
    return E_FAIL;
  }
  // Two references now exist: the caller's, and the list's, which ReleaseStream gives up.
  created->AddRef();
  *buffer = created;
  m_streams.push_back(created);
  AudioTrace("New stream added to sound card (%d streams)\n", static_cast<int>(m_streams.size()));
  // Sets m_running, without which Update does not start the loop; it also ends an earlier pause.
  ResumeLocked();
  return S_OK;
}

HRESULT CSoundOut::ReleaseStream(ISoundBuffer* buffer) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  AudioTrace("CSoundOut::ReleaseStream()\n");
  auto it = std::find(m_streams.begin(), m_streams.end(), buffer);
  if (it != m_streams.end()) {
    m_streams.erase(it);
    buffer->Release();
  }
  if (m_streams.empty()) {
    AudioTrace("No more streams, deleting WaveOut device.\n");
    DestroyDevice();
  }
  return S_OK;
}

HRESULT CSoundOut::Resync(ISoundBuffer* buffer, int flag) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  AudioTrace("CSoundOut::Resync()\n");
  if (m_streams.empty() || m_streams.front() != buffer) return S_OK;
  // Read before CreateDevice, which leaves m_running false. Bytes already in the old ring are
  // thrown away and not put back into the buffer.
  const bool wasRunning = m_running;
  const HRESULT r = CreateDevice(m_format, flag);
  buffer->GetStreamInfo()->inDevice = 0;
  if (wasRunning && SUCCEEDED(r)) ResumeLocked();
  return r;
}

void CSoundOut::AppendSegment(int kind, long long bytes) {
  if (bytes <= 0) return;
  if (!m_segments.empty() && m_segments.back().kind == kind)
    m_segments.back().bytes += bytes;
  else
    m_segments.push_back({kind, bytes});
  m_queued += bytes;
  // Before the loop starts the bytes are just counted; Update then queues the whole sum at once.
  if (m_started) m_device->Queue(static_cast<DWORD>(bytes));
}

void CSoundOut::AppendSilence(long long count) {
  const long long size = static_cast<long long>(m_ring.size());
  const BYTE silent = m_format.wBitsPerSample == 8 ? 0x80 : 0;
  // With a ring of 1000, m_lastPos 900 and 250 queued, the silence starts at 150.
  long long at = (m_lastPos + m_queued) % size;
  {
    auto ringLock = m_device->LockRing();
    for (long long left = count; left > 0;) {
      const long long n = std::min(left, size - at);
      std::memset(m_ring.data() + at, silent, static_cast<size_t>(n));
      left -= n;
      at = (at + n) % size;
    }
  }
  AppendSegment(0, count);
}

// Accounts the played bytes to the streams whose data they were.
void CSoundOut::AccountPlayed(long long played) {
  // Goes through the segments in playing order. With 3000 stream bytes and then 1000 of silence
  // queued, 3500 played bytes take 3000 off the streams' inDevice and 500 off the silence.
  while (played > 0 && !m_segments.empty()) {
    Segment& head = m_segments.front();
    const long long n = std::min(played, head.bytes);
    if (head.kind == 1) {
      long long left = n;
      for (ISoundBuffer* s : m_streams) {
        if (left <= 0) break;
        AudioStreamInfo* info = s->GetStreamInfo();
        const long long d = std::min<long long>(info->inDevice, left);
        info->inDevice -= static_cast<int>(d);
        info->consumed += static_cast<int>(d);
        left -= d;
      }
    }
    head.bytes -= n;
    m_queued -= n;
    played -= n;
    if (head.bytes == 0) m_segments.pop_front();
  }
}

// Moves what the streams hold into the ring, up to the target ahead of the device; true where
// every stream has ended and handed over its last byte.
bool CSoundOut::FillRing(long long align, long long ringSize) {
  const long long avg = m_format.nAvgBytesPerSec;
  // Each byte of a stream goes into the ring once; the device takes only what was queued,
  // so when the streams run dry it waits (an underrun) instead of playing old or made-up audio.
  const long long target = std::min((m_started ? 5 : 10) * avg, ringSize);
  // With a ten-second ring at 176400 bytes a second the target is 1764000 before the start and
  // 882000 after, so want can be negative while the opening ten seconds play down. As the target
  // stays within the ring, writing does not reach unplayed bytes.
  long long want = target - m_queued;
  bool drained = true;  // every stream has ended and handed over its last byte
  for (ISoundBuffer* s : m_streams) {
    // A stream that stays locked is left for the next Update rather than skipped, since passing to
    // the one behind it would play out of order.
    if (FAILED(s->Lock(kLockOwner, __LINE__, 5000))) {
      drained = false;
      break;
    }
    const bool ended = s->IsEnded() != 0;
    long long m = std::min<long long>(std::max(want, 0LL), s->GetUsed());
    if (!ended || m < s->GetUsed()) m = m / align * align;  // whole frames, but for the stream's very end
    long long moved = 0;
    {
      auto ringLock = m_device->LockRing();
      long long at = (m_lastPos + m_queued) % ringSize;
      while (moved < m) {
        const long long piece = std::min(m - moved, ringSize - at);
        s->Read(m_ring.data() + at, static_cast<LONG>(piece));
        moved += piece;
        at = (at + piece) % ringSize;
      }
    }
    AppendSegment(1, moved);
    if (moved > 0) m_drainQueued = false;
    want -= moved;
    s->GetStreamInfo()->inDevice += static_cast<int>(moved);
    const bool empty = s->GetUsed() == 0;
    s->Unlock();
    // The second stream gets its turn only when the first has ended and is empty, so their audio
    // stays in order.
    if (!ended || !empty) {
      drained = false;
      break;
    }
  }
  return drained;
}

int CSoundOut::Update() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  // A lone new stream waits until it holds two seconds, or has all it will ever hold.
  if (m_streams.size() == 1) {
    ISoundBuffer* first = m_streams.front();
    AudioStreamInfo* info = first->GetStreamInfo();
    if (!info->admitted) {
      if (BytesToSeconds(info->format, first->GetUsed()) < 2 && !first->IsEnded()) {
        AudioTrace("Delaying queueing of new stream.\n");
        return 1;
      }
      AudioTrace("Allowing new stream to queue.\n");
      info->admitted = 1;
    }
  }
  if (!m_device || m_ring.empty()) return 1;

  const long long align = std::max<long long>(m_format.nBlockAlign, 1);
  const long long ringSize = static_cast<long long>(m_ring.size());
  // What the device has played, not what it was given: only that leaves the account.
  const long long pos = static_cast<long long>(m_device->GetPosition()) / align * align;
  const long long delta = std::max(0LL, pos - m_lastPos);
  m_lastPos = pos;

  // Must come before FillRing: m_lastPos has just moved on, and the write place is right only when
  // m_queued has fallen by as much. At 1000 and 500 the sum is 1500, and after 200 played bytes
  // 1200 and 300 give it again.
  AccountPlayed(delta);
  bool drained = FillRing(align, ringSize);
  // With no streams FillRing has nothing to check and answers true.
  if (m_streams.empty()) drained = false;

  // After the last sample, silence carries it out of the device's own buffer (which may not
  // start, or may replay stale memory, until that buffer is full).
  if (drained && !m_drainQueued && m_queued > 0) {
    // Fills up a broken last frame: with frames of 4 bytes and an end at 1002, pad is 2.
    const long long pad = (align - (m_lastPos + m_queued) % align) % align;
    // Limited to the free part of the ring, so that silence does not overwrite waiting audio.
    const long long tail = std::min<long long>(pad + m_device->DrainBytes(), ringSize - m_queued);
    if (tail > 0) AppendSilence(tail);
    m_drainQueued = true;
  }

  // Without queued bytes the loop is not started. On the first start m_queued passes on everything
  // AppendSegment held back; a failed start is tried again on the next Update.
  if (m_running && !m_started && m_queued != 0 && m_device) {
    if (m_device->WriteLoop(m_ring.data(), static_cast<DWORD>(m_ring.size())) == MMSYSERR_NOERROR) {
      m_started = true;
      m_device->Queue(static_cast<DWORD>(m_queued));
    }
  }
  return 1;
}
