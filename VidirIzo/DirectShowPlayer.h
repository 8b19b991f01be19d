// One system media graph for one file, and the graph that plays "dsa" sources through it:
// the system renders and plays the audio itself; the graph starts, pauses, seeks and
// watches for the end.
#pragma once

#include "VidirIzo/AudioPipeline.h"
#include "platform/media/MediaGraph.h"

#include <memory>

class CDirectShowPlayer {
 public:
  CDirectShowPlayer() = default;
  virtual ~CDirectShowPlayer();

  HRESULT CreateGraph();
  void ReleaseGraph();
  BOOL IsOpen() const { return m_graph != nullptr; }
  HRESULT Open(const char* fileName);
  void Close();
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  HRESULT GetDuration(double* seconds);
  HRESULT GetPosition(double* seconds);
  HRESULT SetPosition(double seconds);
  // Out: 0 none, 1 stopped, 2 paused, 3 running.
  HRESULT GetState(int* state, long timeoutMs);
  HRESULT GetEvent(long* code, LPARAM* param1, LPARAM* param2, long timeoutMs);
  HRESULT FreeEventParams(long code, LPARAM param1, LPARAM param2);

 private:
  std::unique_ptr<MediaGraph> m_graph;
};

class CAudioGraphDSA final : public RefCounted<IAudioGraph> {
 public:
  // Opened on a "dsa" source with one reference, or null when the system cannot render it.
  static CAudioGraphDSA* Create(const std::string& source);

  HRESULT Dump(std::string& out) override;
  HRESULT SetErrorCorrection(int) override { return E_FAIL; }
  int GetState() override { return m_state.load(); }
  HRESULT Pause() override;
  HRESULT Play() override;
  HRESULT GetSource(std::string& source) override;
  double GetLength() override;
  HRESULT Seek(double seconds, int scanning) override;
  HRESULT PumpIn(PumpArg*, int, int) override { return S_OK; }
  HRESULT PumpOut(PumpArg* hold, int queued) override;
  double GetPosition() override;
  BOOL IsActive() override;
  HRESULT WantsInput(int* wants) override;
  BOOL NeedsUpdate() override { return 1; }

 private:
  template <typename T, typename... Args>
  friend T* MakeOpened(Args&&... args);
  CAudioGraphDSA() = default;
  ~CAudioGraphDSA() override;
  HRESULT Open(const std::string& source);

  CDirectShowPlayer m_player;
  std::string m_source;
  std::atomic<int> m_state{AGS_UNKNOWN};
};
