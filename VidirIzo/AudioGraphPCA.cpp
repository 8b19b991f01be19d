/*
 * Carries PCM from a producer to a consumer through one sound buffer and reads the stream's
 * position and end from that buffer. The consumer supplies the buffer and may put that off; while
 * m_buffer is null, WantsInput asks again and PumpIn does nothing. One side calls WantsInput and
 * then PumpIn, the other NeedsUpdate and then PumpOut; they share m_buffer and m_state. Position
 * is kept in bytes, the stream's base plus what was consumed, so a seek must also set a new base.
 */
#include "VidirIzo/AudioGraphPCA.h"

#include "VidirIzo/AudioTrace.h"

#include <new>

CAudioGraphPCA* CAudioGraphPCA::Create(IAudioProducer* producer, IAudioConsumer* consumer) {
  if (!producer || !consumer) return nullptr;
  auto* graph = new (std::nothrow) CAudioGraphPCA();
  if (!graph) return nullptr;
  graph->m_producer = producer;
  producer->AddRef();
  graph->m_consumer = consumer;
  consumer->AddRef();
  const HRESULT r = graph->CreateStream();
  // E_STREAM_WAIT does not count as a failure: the graph is kept without a buffer, and WantsInput
  // tries again later.
  if (FAILED(r) && r != E_STREAM_WAIT) {
    AudioTrace("Error creating stream.\n");
    delete graph;
    return nullptr;
  }
  graph->m_state = AGS_STARTING;
  graph->AddRef();
  return graph;
}

CAudioGraphPCA::~CAudioGraphPCA() {
  if (ISoundBuffer* buffer = m_buffer.exchange(nullptr)) {
    if (m_consumer) m_consumer->ReleaseStream(buffer);
    buffer->Release();
  }
  if (m_producer) m_producer->Release();
  if (m_consumer) m_consumer->Release();
}

HRESULT CAudioGraphPCA::CreateStream() {
  if (ISoundBuffer* old = m_buffer.exchange(nullptr)) {
    m_consumer->ReleaseStream(old);
    old->Release();
  }
  AudioStreamInfo info;
  info.source = m_producer->GetSource();
  m_producer->GetFormat(&info.format);
  // Makes GetPosition read in source time. At 176,400 bytes per second a producer at 10 s gives
  // 1,764,000; once 352,800 more bytes are consumed, the position is 12 s.
  info.base = SecondsToBytes(info.format, m_producer->GetPosition());
  ISoundBuffer* buffer = nullptr;
  const HRESULT r = m_consumer->NewStream(&info, &buffer);
  if (FAILED(r)) {
    AudioTrace("Unable to create stream for PCA graph.\n");
    return r;
  }
  if (!buffer) {
    AudioTrace("Unable to create stream for PCA graph.\n");
    return E_FAIL;
  }
  m_buffer = buffer;
  return S_OK;
}

HRESULT CAudioGraphPCA::Dump(std::string& out) {
  ISoundBuffer* buffer = m_buffer;
  out += "CAudioGraphPCA\n";
  out += AudioGraphStateLine(m_state);
  out += "\n";
  out += "EOF = " + std::to_string(buffer ? buffer->IsEnded() : 0) + "\n";
  out += "CAudioGraphPCA::Producer\n";
  m_producer->Dump(out);
  if (buffer) buffer->Dump(out);
  out += "CAudioGraphPCA::Consumer\n";
  m_consumer->Dump(out);
  return S_OK;
}

HRESULT CAudioGraphPCA::SetErrorCorrection(int flag) { return m_producer->SetErrorCorrection(flag); }

HRESULT CAudioGraphPCA::Pause() {
  if (FAILED(m_consumer->Pause())) return E_FAIL;
  m_state = AGS_PAUSED;
  return S_OK;
}

HRESULT CAudioGraphPCA::Play() {
  if (FAILED(m_consumer->Resume())) return E_FAIL;
  m_state = AGS_PLAYING;
  return S_OK;
}

HRESULT CAudioGraphPCA::GetSource(std::string& source) {
  source = m_producer->GetSource();
  return S_OK;
}

double CAudioGraphPCA::GetLength() { return m_producer->GetLength(); }

HRESULT CAudioGraphPCA::Seek(double seconds, int) {
  bool beforeFront = false;
  if (!ApplySeekRule(seconds, m_producer->GetLength(), &beforeFront)) {
    AudioTrace(beforeFront ? "PCA Seek before front.\n" : "PCA Seek after end.\n");
    Pause();
    return E_FAIL;
  }
  ISoundBuffer* buffer = m_buffer;
  if (buffer) {
    // The consumer worker reads the buffer under its lock; empty it under the same lock.
    const bool locked = SUCCEEDED(buffer->Lock(__FILE__, __LINE__, 5000));
    buffer->Reset();
    if (locked) buffer->Unlock();
  }
  if (FAILED(m_producer->Seek(seconds))) return E_FAIL;
  if (buffer) {
    WAVEFORMATEX format{};
    m_producer->GetFormat(&format);
    // Taken from where the producer landed, not from the seconds asked for, so that the reported
    // position matches the audio that follows.
    buffer->GetStreamInfo()->base = SecondsToBytes(format, m_producer->GetPosition());
    m_consumer->Resync(buffer, 0);
  }
  return S_OK;
}

HRESULT CAudioGraphPCA::PumpIn(PumpArg* hold, int fill, int) {
  ISoundBuffer* buffer = m_buffer;
  if (!buffer) return S_OK;
  if (fill == 1) {
    const HRESULT r = m_producer->FillBuffer(hold, buffer);
    if (SUCCEEDED(r)) buffer->GetStreamInfo()->admitted = 1;
    return r;
  }
  AudioStreamInfo* info = buffer->GetStreamInfo();
  // While nothing has been written, the read gets a limit of two seconds of audio: 352,800 bytes
  // at 176,400 per second.
  const int max = info->written == 0 ? static_cast<int>(info->format.nAvgBytesPerSec * 2) : 0;
  return m_producer->ReadToBuffer(hold, buffer, max);
}

HRESULT CAudioGraphPCA::PumpOut(PumpArg*, int) {
  if (m_state == AGS_STARTING) Play();
  const int r = m_consumer->Update();
  if (r == 0) {
    if (m_state != AGS_FINISHED) AudioTrace("CAudioGraphPCA::PumpOut()> Transitioning to finished.\n");
    m_state = AGS_FINISHED;
  } else if (r < 0) {
    // The output failed (a writer that could not write): the stream ends, not as finished.
    AudioTrace("CAudioGraphPCA::PumpOut()> Output failed.\n");
    m_state = AGS_UNKNOWN;
    // Emptied and marked as ended, the buffer lets IsActive return 0 and WantsInput ask for
    // nothing more, so both sides come to rest.
    if (ISoundBuffer* buffer = m_buffer.load()) {
      const bool locked = SUCCEEDED(buffer->Lock(__FILE__, __LINE__, 5000));
      buffer->Reset();
      buffer->SetEnded();
      if (locked) buffer->Unlock();
    }
    return r;
  }
  return S_OK;
}

double CAudioGraphPCA::GetPosition() {
  ISoundBuffer* buffer = m_buffer;
  if (!buffer) return -1.0;
  AudioStreamInfo* info = buffer->GetStreamInfo();
  return BytesToSeconds(info->format, static_cast<long long>(info->base) + info->consumed);
}

// A starting graph is active even without a buffer. After that the end mark alone does not finish
// it: what is still buffered has to drain first.
BOOL CAudioGraphPCA::IsActive() {
  if (m_state == AGS_STARTING) return 1;
  ISoundBuffer* buffer = m_buffer;
  if (buffer && !buffer->IsEnded()) return 1;
  if (buffer && buffer->HasData()) return 1;
  return 0;
}

HRESULT CAudioGraphPCA::WantsInput(int* wants) {
  if (!wants) return E_POINTER;
  ISoundBuffer* buffer = m_buffer;
  if (buffer && buffer->IsEnded()) {
    *wants = 0;
    return S_OK;
  }
  if (!buffer) {
    // Even when this succeeds, *wants is 0, so data is first asked for on the next call. A
    // consumer that still makes us wait is reported as S_OK, not as an error.
    const HRESULT r = CreateStream();
    *wants = 0;
    return (SUCCEEDED(r) || r == E_STREAM_WAIT) ? S_OK : r;
  }
  const LONG used = buffer->GetUsed();
  const LONG size = buffer->GetSize();
  // Two thresholds keep the producer from switching on and off around one level. With a size of
  // 100,000, filling starts below 50,000 and stops above 90,000; at 70,000 the last choice stands.
  if (!m_fill && used < static_cast<long long>(size) * 5 / 10) m_fill = 1;
  else if (m_fill && used > static_cast<long long>(size) * 9 / 10) m_fill = 0;
  *wants = m_fill;
  return S_OK;
}

BOOL CAudioGraphPCA::NeedsUpdate() { return m_consumer ? m_consumer->NeedsUpdate() : 0; }
