// Drives one graph the way the engine's workers do, on two threads of its own: a producer
// side (WantsInput, PumpIn, Seek) and a consumer side (NeedsUpdate, PumpOut, progress).
// Used by the audio tool and by tests; reports what happens through a callback.
#pragma once

#include "VidirIzo/AudioPipeline.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class AudioGraphRunner {
 public:
  // Events: "progress" (whole seconds), "finished", "aborted" (a pump error), "ended"
  // (the graph is no longer active).
  using EventFn = std::function<void(const std::string& event, double value)>;

  // A graph into a file (`toFile`) is pumped as fast as its two sides go, a slice at a time;
  // one into the sound device is paced by the device and pumped every period.
  AudioGraphRunner(IAudioGraph* graph, int periodMs = 10, EventFn onEvent = {}, bool toFile = false);
  ~AudioGraphRunner();
  AudioGraphRunner(const AudioGraphRunner&) = delete;
  AudioGraphRunner& operator=(const AudioGraphRunner&) = delete;

  // Seeks on the producer side, as the engine does between two pumps.
  HRESULT Seek(double seconds);
  HRESULT Pause();
  HRESULT Play();
  // Waits until the graph is no longer active (or a pump failed); false on time-out.
  bool WaitEnd(int timeoutMs);
  // Waits until the graph reports at least `seconds` as its position.
  bool WaitPosition(double seconds, int timeoutMs);
  // Pauses the graph from the pumping side as soon as its position reaches `seconds`, however
  // fast it runs; WaitPosition then sees it held there.
  void PauseAt(double seconds);
  HRESULT Error() const;
  void Stop();

  // Runs a graph to its end on the calling thread, as fast as it goes (rips, benchmarks):
  // 0 once Finished, the failing result of a pump, or E_ABORT when the graph went inactive
  // without finishing or did not finish within maxSteps.
  static HRESULT RunToEnd(IAudioGraph* graph, long maxSteps = 10000000);

 private:
  void ProducerMain();
  void ConsumerMain();
  // On the pumping side, with the consumer side held: pauses at the PauseAt point once reached.
  bool PausedAtItsPoint();
  void Emit(const std::string& event, double value);
  // Waits up to the period, or less when the other side pokes; true when stopping.
  bool Nap(bool& poked, bool immediately);
  void Poke(bool& poked);

  IAudioGraph* m_graph;
  const int m_periodMs;
  const bool m_toFile;
  bool m_producerPoked = false;
  bool m_consumerPoked = false;
  EventFn m_onEvent;
  PumpArg m_hold{PUMP_RUN};
  std::mutex m_producerSide;
  std::mutex m_consumerSide;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stop = false;
  bool m_ended = false;
  HRESULT m_error = S_OK;
  double m_position = -1.0;
  double m_pauseAt = -1.0;  // under m_mutex; < 0: none
  std::thread m_producer;
  std::thread m_consumer;
};
