// A media graph for one file in the manner of a DirectShow filter graph, on GStreamer's
// playbin: render a file, run, pause, stop, duration, position, seek, state and events.
// The graph plays through the system's audio output; while a virtual sound card is
// installed it plays into a clocked sink instead, so that it keeps time without a card.
#pragma once

#include "platform/core/Types.h"

#include <memory>
#include <string>

// Event codes of GetEvent.
constexpr long EC_COMPLETE = 0x01;
constexpr long EC_ERRORABORT = 0x03;

// Graph states of GetState.
constexpr int MEDIA_STATE_STOPPED = 1;
constexpr int MEDIA_STATE_PAUSED = 2;
constexpr int MEDIA_STATE_RUNNING = 3;

class MediaGraph {
 public:
  // A new, empty graph; E_FAIL when the media framework cannot be started.
  static HRESULT Create(std::unique_ptr<MediaGraph>& graph);
  ~MediaGraph();
  MediaGraph(const MediaGraph&) = delete;
  MediaGraph& operator=(const MediaGraph&) = delete;

  // Builds the graph that plays the file; E_FAIL when the system cannot render it.
  HRESULT RenderFile(const std::string& path);
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  // Out: MEDIA_STATE_*; a change still under way reports its target.
  HRESULT GetState(long timeoutMs, int* state);
  HRESULT GetDuration(double* seconds);
  HRESULT GetCurrentPosition(double* seconds);
  HRESULT PutCurrentPosition(double seconds);
  // The next event (EC_COMPLETE, EC_ERRORABORT), waiting up to timeoutMs; E_ABORT when none.
  HRESULT GetEvent(long* code, LPARAM* param1, LPARAM* param2, long timeoutMs);

 private:
  struct Impl;
  explicit MediaGraph(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};
