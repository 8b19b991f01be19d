#include "VidirIzo/AudioGraphRunner.h"

#include <chrono>

AudioGraphRunner::AudioGraphRunner(IAudioGraph* graph, int periodMs, EventFn onEvent)
    : m_graph(graph), m_periodMs(periodMs), m_onEvent(std::move(onEvent)) {
  m_graph->AddRef();
  m_producer = std::thread([this] { ProducerMain(); });
  m_consumer = std::thread([this] { ConsumerMain(); });
}

AudioGraphRunner::~AudioGraphRunner() {
  Stop();
  m_graph->Release();
}

void AudioGraphRunner::Stop() {
  {
    std::lock_guard<std::mutex> g(m_mutex);
    m_stop = true;
  }
  m_hold = PUMP_STOP;
  m_changed.notify_all();
  if (m_producer.joinable()) m_producer.join();
  if (m_consumer.joinable()) m_consumer.join();
}

void AudioGraphRunner::Emit(const std::string& event, double value) {
  if (m_onEvent) m_onEvent(event, value);
}

HRESULT AudioGraphRunner::Seek(double seconds) {
  std::lock_guard<std::mutex> g(m_producerSide);
  return m_graph->Seek(seconds, 0);
}

HRESULT AudioGraphRunner::Pause() {
  std::lock_guard<std::mutex> g(m_consumerSide);
  return m_graph->Pause();
}

HRESULT AudioGraphRunner::Play() {
  std::lock_guard<std::mutex> g(m_consumerSide);
  return m_graph->Play();
}

HRESULT AudioGraphRunner::Error() const {
  std::lock_guard<std::mutex> g(m_mutex);
  return m_error;
}

bool AudioGraphRunner::WaitEnd(int timeoutMs) {
  std::unique_lock<std::mutex> g(m_mutex);
  return m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_ended || FAILED(m_error); });
}

bool AudioGraphRunner::WaitPosition(double seconds, int timeoutMs) {
  std::unique_lock<std::mutex> g(m_mutex);
  return m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_position >= seconds || m_ended || FAILED(m_error); });
}

void AudioGraphRunner::ProducerMain() {
  for (;;) {
    {
      std::unique_lock<std::mutex> g(m_mutex);
      if (m_changed.wait_for(g, std::chrono::milliseconds(m_periodMs), [&] { return m_stop; })) return;
      if (m_ended || FAILED(m_error)) continue;
    }
    HRESULT r = S_OK;
    {
      std::lock_guard<std::mutex> side(m_producerSide);
      int wants = 0;
      r = m_graph->WantsInput(&wants);
      if (SUCCEEDED(r) && wants) r = m_graph->PumpIn(&m_hold, 0, 0);
    }
    if (FAILED(r)) {
      m_graph->Pause();
      {
        std::lock_guard<std::mutex> g(m_mutex);
        m_error = r;
      }
      m_changed.notify_all();
      Emit("aborted", static_cast<double>(r));
    }
  }
}

void AudioGraphRunner::ConsumerMain() {
  int lastProgress = -1;
  bool finished = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> g(m_mutex);
      if (m_changed.wait_for(g, std::chrono::milliseconds(m_periodMs), [&] { return m_stop; })) return;
      if (m_ended) continue;
    }
    double position = -1.0;
    bool active = true;
    HRESULT r = S_OK;
    {
      std::lock_guard<std::mutex> side(m_consumerSide);
      if (m_graph->NeedsUpdate()) r = m_graph->PumpOut(&m_hold, 0);
      position = m_graph->GetPosition();
      if (m_graph->GetState() == AGS_FINISHED && !finished) {
        finished = true;
        Emit("finished", position);
      }
      active = m_graph->IsActive() != 0;
    }
    if (static_cast<int>(position) != lastProgress && position >= 0) {
      lastProgress = static_cast<int>(position);
      Emit("progress", lastProgress);
    }
    {
      std::lock_guard<std::mutex> g(m_mutex);
      m_position = position;
      if (FAILED(r) && SUCCEEDED(m_error)) m_error = r;
      if (!active) m_ended = true;
    }
    m_changed.notify_all();
    if (!active) Emit("ended", position);
  }
}

HRESULT AudioGraphRunner::RunToEnd(IAudioGraph* graph, long maxSteps) {
  for (long i = 0; i < maxSteps; ++i) {
    int wants = 0;
    HRESULT r = graph->WantsInput(&wants);
    if (SUCCEEDED(r) && wants) r = graph->PumpIn(nullptr, 0, 0);
    if (SUCCEEDED(r) && graph->NeedsUpdate()) r = graph->PumpOut(nullptr, 0);
    if (FAILED(r)) return r;
    if (graph->GetState() == AGS_FINISHED) return S_OK;
    if (!graph->IsActive()) return E_ABORT;
  }
  return E_ABORT;
}
