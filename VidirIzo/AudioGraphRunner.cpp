/*
 * Runs one audio graph on two threads: one fills its buffer, the other drains it and reports
 * progress, finish and end through the callback. Each thread wakes once a period, or sooner in
 * file mode when the other pokes it. m_mutex guards the flags and the waits, while the two side
 * mutexes are held around pumps so that Seek, Pause and Play get in between them. Stop joins both
 * threads before the destructor releases the graph. RunToEnd needs no runner and pumps both sides
 * on the caller's thread.
 */
#include "VidirIzo/AudioGraphRunner.h"

#include <chrono>

namespace {
// The most work a side does before it lets a seek, pause or stop in.
constexpr auto kSlice = std::chrono::milliseconds(20);
}  // namespace

AudioGraphRunner::AudioGraphRunner(IAudioGraph* graph, int periodMs, EventFn onEvent, bool toFile)
    : m_graph(graph), m_periodMs(periodMs), m_toFile(toFile), m_onEvent(std::move(onEvent)) {
  m_graph->AddRef();
  m_producer = std::thread([this] { ProducerMain(); });
  m_consumer = std::thread([this] { ConsumerMain(); });
}

AudioGraphRunner::~AudioGraphRunner() {
  Stop();
  m_graph->Release();
}

// The callback must not call this: events are raised on the two threads joined here, and a thread
// cannot join itself. A second call finds nothing left to join.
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

// True means ended or failed, so the caller needs Error() to tell which; false means the time ran
// out.
bool AudioGraphRunner::WaitEnd(int timeoutMs) {
  std::unique_lock<std::mutex> g(m_mutex);
  return m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_ended || FAILED(m_error); });
}

bool AudioGraphRunner::WaitPosition(double seconds, int timeoutMs) {
  std::unique_lock<std::mutex> g(m_mutex);
  return m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_position >= seconds || m_ended || FAILED(m_error); });
}

void AudioGraphRunner::PauseAt(double seconds) {
  std::lock_guard<std::mutex> g(m_mutex);
  m_pauseAt = seconds;
}

// The flag is tested and cleared under m_mutex, so a poke that comes before the wait is not lost
// but ends it at once. `immediately` skips the wait, yet a stop is still seen.
bool AudioGraphRunner::Nap(bool& poked, bool immediately) {
  std::unique_lock<std::mutex> g(m_mutex);
  if (!immediately) m_changed.wait_for(g, std::chrono::milliseconds(m_periodMs), [&] { return m_stop || poked; });
  poked = false;
  return m_stop;
}

void AudioGraphRunner::Poke(bool& poked) {
  if (!m_toFile) return;
  {
    std::lock_guard<std::mutex> g(m_mutex);
    poked = true;
  }
  m_changed.notify_all();
}

void AudioGraphRunner::ProducerMain() {
  bool again = false;
  for (;;) {
    if (Nap(m_producerPoked, again)) return;
    again = false;
    {
      std::lock_guard<std::mutex> g(m_mutex);
      if (m_ended || FAILED(m_error)) continue;
    }
    HRESULT r = S_OK;
    const auto sliceEnd = std::chrono::steady_clock::now() + kSlice;
    for (bool more = true; more && SUCCEEDED(r);) {
      // The side is let go between pumps, so that a seek or pause waits for one pump at most.
      std::lock_guard<std::mutex> side(m_producerSide);
      int wants = 0;
      r = m_graph->WantsInput(&wants);
      more = SUCCEEDED(r) && wants;
      if (more) r = m_graph->PumpIn(&m_hold, 0, 0);
      if (more) Poke(m_consumerPoked);
      // Only file output keeps pumping within one wake; otherwise a single pump per period is
      // enough.
      more = more && m_toFile && m_hold == PUMP_RUN;
      if (more && std::chrono::steady_clock::now() >= sliceEnd) {
        again = true;
        break;
      }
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

// Works once per PauseAt. With the point at 5.0, a position of 4.9 does nothing; 5.02 pauses and
// sets the point back to -1, which disarms it. The caller already holds m_consumerSide, so this
// pauses the graph directly: the runner's own Pause would lock that mutex again.
bool AudioGraphRunner::PausedAtItsPoint() {
  const double position = m_graph->GetPosition();
  {
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_pauseAt < 0.0 || position < m_pauseAt) return false;
    m_pauseAt = -1.0;
  }
  m_graph->Pause();
  return true;
}

void AudioGraphRunner::ConsumerMain() {
  int lastProgress = -1;
  bool finished = false;
  bool again = false;
  for (;;) {
    if (Nap(m_consumerPoked, again)) return;
    again = false;
    {
      std::lock_guard<std::mutex> g(m_mutex);
      if (m_ended) continue;
    }
    double position = -1.0;
    bool active = true;
    HRESULT r = S_OK;
    {
      std::lock_guard<std::mutex> side(m_consumerSide);
      const auto sliceEnd = std::chrono::steady_clock::now() + kSlice;
      while (SUCCEEDED(r) && m_graph->NeedsUpdate()) {
        r = m_graph->PumpOut(&m_hold, 0);
        Poke(m_producerPoked);
        if (PausedAtItsPoint()) break;
        if (!m_toFile || m_hold != PUMP_RUN) break;
        if (std::chrono::steady_clock::now() >= sliceEnd) {
          again = true;
          break;
        }
      }
      position = m_graph->GetPosition();
      if (m_graph->GetState() == AGS_FINISHED && !finished) {
        finished = true;
        // Raised with m_consumerSide held, so the handler must not call Pause or Play.
        Emit("finished", position);
      }
      active = m_graph->IsActive() != 0;
    }
    // Compares whole seconds: 7.2 and 7.9 give one event. The -1 of a graph without a buffer is
    // not reported.
    if (static_cast<int>(position) != lastProgress && position >= 0) {
      lastProgress = static_cast<int>(position);
      Emit("progress", lastProgress);
    }
    {
      std::lock_guard<std::mutex> g(m_mutex);
      m_position = position;
      // The first error is kept, so a failure here does not replace the producer's.
      if (FAILED(r) && SUCCEEDED(m_error)) m_error = r;
      if (!active) m_ended = true;
    }
    m_changed.notify_all();
    // Sent after m_ended is set and the waiters are woken, so WaitEnd may return before the
    // handler has run.
    if (!active) Emit("ended", position);
  }
}

// Nothing sleeps between steps, so a graph waiting for its output uses up maxSteps quickly.
// E_ABORT means that the steps ran out or that the graph went inactive without finishing;
// AGS_FINISHED is tested first because a finished graph may be inactive too.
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
