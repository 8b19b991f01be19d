/*
 * Plays a media file through the system's media graph and presents it to the engine as an audio
 * graph. CAudioGraphDSA keeps the engine's state and forwards the work to CDirectShowPlayer, which
 * owns the media graph and fails its playback calls while there is none. Open leaves the source in
 * AGS_STARTING, and the first PumpOut sets it running. Later PumpOut calls poll for events and
 * turn completion or an abort into a final state, so the end goes unnoticed unless PumpOut keeps
 * being called.
 */
#include "VidirIzo/DirectShowPlayer.h"

#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/AudioTrace.h"

#include <chrono>
#include <thread>

CDirectShowPlayer::~CDirectShowPlayer() {
  if (m_graph) m_graph->Stop();
  ReleaseGraph();
}

HRESULT CDirectShowPlayer::CreateGraph() {
  ReleaseGraph();
  return MediaGraph::Create(m_graph);
}

void CDirectShowPlayer::ReleaseGraph() { m_graph.reset(); }

HRESULT CDirectShowPlayer::Open(const char* fileName) {
  // An earlier file is stopped and released first, so one player holds at most one graph.
  Close();
  HRESULT r = CreateGraph();
  if (FAILED(r)) return r;
  if (!m_graph || !fileName) return E_FAIL;
  r = m_graph->RenderFile(fileName);
  // A file that cannot be rendered leaves no half-built graph behind; later calls then fail until
  // another Open.
  if (FAILED(r)) Close();
  return r;
}

void CDirectShowPlayer::Close() {
  if (m_graph) m_graph->Stop();
  ReleaseGraph();
}

HRESULT CDirectShowPlayer::Run() { return m_graph ? m_graph->Run() : E_FAIL; }
HRESULT CDirectShowPlayer::Pause() { return m_graph ? m_graph->Pause() : E_FAIL; }
HRESULT CDirectShowPlayer::Stop() { return m_graph ? m_graph->Stop() : E_FAIL; }

HRESULT CDirectShowPlayer::GetDuration(double* seconds) {
  if (!seconds) return E_POINTER;
  *seconds = 0;
  return m_graph ? m_graph->GetDuration(seconds) : E_FAIL;
}

HRESULT CDirectShowPlayer::GetPosition(double* seconds) {
  if (!seconds) return E_POINTER;
  *seconds = 0;
  return m_graph ? m_graph->GetCurrentPosition(seconds) : E_FAIL;
}

HRESULT CDirectShowPlayer::SetPosition(double seconds) {
  return m_graph ? m_graph->PutCurrentPosition(seconds) : E_FAIL;
}

HRESULT CDirectShowPlayer::GetState(int* state, long timeoutMs) {
  if (!state) return E_POINTER;
  *state = 0;
  return m_graph ? m_graph->GetState(timeoutMs, state) : E_FAIL;
}

HRESULT CDirectShowPlayer::GetEvent(long* code, LPARAM* param1, LPARAM* param2, long timeoutMs) {
  if (!m_graph) {
    // Waits out the timeout even without a graph, so that a caller polling in a loop does not
    // spin. A negative timeout returns at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0));
    return E_FAIL;
  }
  return m_graph->GetEvent(code, param1, param2, timeoutMs);
}

HRESULT CDirectShowPlayer::FreeEventParams(long, LPARAM, LPARAM) { return m_graph ? S_OK : E_FAIL; }

// ---------------------------------------------------------------- graph

CAudioGraphDSA* CAudioGraphDSA::Create(const std::string& source) { return MakeOpened<CAudioGraphDSA>(source); }

CAudioGraphDSA::~CAudioGraphDSA() { m_player.Close(); }

HRESULT CAudioGraphDSA::Open(const std::string& source) {
  m_player.Close();
  m_source.clear();
  // Stays unknown unless everything below succeeds; a failed Open also leaves the source empty.
  m_state = AGS_UNKNOWN;
  m_source = source;
  const auto fields = SplitAudioString(source);
  if (fields.size() < 2 || !IsAudioKind(fields, "dsa")) return E_FAIL;
  HRESULT r = m_player.CreateGraph();
  if (SUCCEEDED(r)) r = m_player.Open(fields[1].c_str());
  if (FAILED(r)) {
    m_player.Close();
    m_source.clear();
    return r;
  }
  // Not running yet, but IsActive already counts this state as active, so the engine does not take
  // the new graph for an ended one.
  m_state = AGS_STARTING;
  return S_OK;
}

HRESULT CAudioGraphDSA::Dump(std::string& out) {
  double position = 0;
  m_player.GetPosition(&position);
  out += "CAudioGraphDSA\n";
  out += "Source = " + m_source + "\n";
  out += AudioGraphStateLine(m_state);
  out += "\nPosition = " + FixedText(position) + "\n";
  out += "Length = " + std::to_string(static_cast<int>(GetLength())) + "\n";
  return S_OK;
}

HRESULT CAudioGraphDSA::Pause() {
  // The state follows only when the player accepted the call; the same holds for Play.
  if (FAILED(m_player.Pause())) return E_FAIL;
  m_state = AGS_PAUSED;
  return S_OK;
}

HRESULT CAudioGraphDSA::Play() {
  if (FAILED(m_player.Run())) return E_FAIL;
  m_state = AGS_PLAYING;
  return S_OK;
}

HRESULT CAudioGraphDSA::GetSource(std::string& source) {
  source = m_source;
  return S_OK;
}

double CAudioGraphDSA::GetLength() {
  double seconds = 0;
  return SUCCEEDED(m_player.GetDuration(&seconds)) ? seconds : 0.0;
}

HRESULT CAudioGraphDSA::Seek(double seconds, int) {
  bool beforeFront = false;
  // A target outside the file pauses it and fails, which IMM_PlaySeek turns into a start or end
  // event.
  if (!ApplySeekRule(seconds, GetLength(), &beforeFront)) {
    AudioTrace(beforeFront ? "DSA Seek before front.\n" : "DSA Seek after end.\n");
    Pause();
    return E_FAIL;
  }
  return FAILED(m_player.SetPosition(seconds)) ? E_FAIL : S_OK;
}

HRESULT CAudioGraphDSA::PumpOut(PumpArg*, int) {
  if (m_state == AGS_STARTING) Play();
  long code = 0;
  LPARAM p1 = 0, p2 = 0;
  // With a timeout of 0 this never waits. No event is the usual case and not an error; one event
  // at most is handled in a call.
  if (FAILED(m_player.GetEvent(&code, &p1, &p2, 0))) return S_OK;
  m_player.FreeEventParams(code, p1, p2);
  if (code == EC_COMPLETE) {
    // Stopping makes IsActive return 0, and that is how EndOfGraphs learns that the source is
    // over.
    m_player.Stop();
    m_state = AGS_FINISHED;
  } else if (code == EC_ERRORABORT) {
    // The system gave up on the file: the source ends, not as finished.
    AudioTrace("CAudioGraphDSA::PumpOut()> Playback aborted by the system.\n");
    m_player.Stop();
    m_state = AGS_UNKNOWN;
  }
  return S_OK;
}

double CAudioGraphDSA::GetPosition() {
  double seconds = 0;
  // -1 tells a failed query from a real position at 0.
  return SUCCEEDED(m_player.GetPosition(&seconds)) ? seconds : -1.0;
}

BOOL CAudioGraphDSA::IsActive() {
  if (m_state == AGS_STARTING) return 1;
  int state = 0;
  if (FAILED(m_player.GetState(&state, 0))) return 0;
  // A paused file stays active; otherwise the engine would clear it away as ended.
  return (state == MEDIA_STATE_PAUSED || state == MEDIA_STATE_RUNNING) ? 1 : 0;
}

// The system reads the file itself, so the producer has nothing to feed here and its turn goes to
// the queued graph.
HRESULT CAudioGraphDSA::WantsInput(int* wants) {
  if (!wants) return E_POINTER;
  *wants = 0;
  return S_OK;
}
