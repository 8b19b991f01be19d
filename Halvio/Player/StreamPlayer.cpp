/*
 * Keeps a snapshot of the stream's state for a window to read and tells that window when it
 * changes. Open creates an engine and registers this object for its callbacks; each callback
 * stores its values first and then, if the change is worth a message, posts one through Notify.
 * Callbacks come from the engine's worker thread, so the strings are guarded by m_textMutex.
 * Messages of kind 0 mean playback changed; those of kind 1 carry 0 for an error and 1, 2 or 3 for
 * the begin, progress and end of auto configuration.
 */
#include "Halvio/Player/StreamPlayer.h"

#include "platform/core/Window.h"

CStreamPlayer::~CStreamPlayer() { Close(); }

void CStreamPlayer::Notify(WPARAM kind, LPARAM detail) {
  // Read once, so the handle tested is the handle used even if Close clears the member meanwhile.
  // PostMessage doesn't wait for the window, so the worker thread isn't held up.
  const HWND window = m_notifyWnd;
  if (window) PostMessage(window, m_notifyMsg, kind, detail);
}

void CStreamPlayer::DropEngine() {
  if (!m_engine) return;
  m_engine->Stop();
  // Close detaches the sinks that point back to this object, then the engine can be deleted.
  m_engine->Close();
  delete m_engine;
  m_engine = nullptr;
}

// The error texts, the contacted host and the auto configuration percent aren't reset here, so
// they outlast a Close.
void CStreamPlayer::ClearFigures() {
  m_state = STREAM_STATE_NONE;
  m_position = 0;
  m_length = 0;
  m_currentBandwidth = 0;
  m_averageBandwidth = 0;
  m_bufferingPercent = 0;
  m_channels = 0;
  m_open = 0;
}

HRESULT CStreamPlayer::Open(HWND window, UINT message) {
  // The old engine goes first: anything its Stop still reports reaches the old window and is then
  // wiped by ClearFigures.
  DropEngine();
  ClearFigures();
  m_notifyWnd = window;
  m_notifyMsg = message;
  m_engine = CreateStreamEngine();
  // On failure the unbound engine stays in m_engine, where its calls return E_FAIL, until the next
  // Open or Close deletes it. m_open stays 0.
  if (!m_engine || FAILED(m_engine->Init(this))) return E_FAIL;
  m_open = 1;
  return S_OK;
}

void CStreamPlayer::Close() {
  DropEngine();
  ClearFigures();
  m_notifyWnd = nullptr;
  m_notifyMsg = 0;
}

HRESULT CStreamPlayer::OpenURL(const char* url) {
  if (!m_engine) return E_FAIL;
  m_engine->Stop();
  return m_engine->OpenURL(url);
}

HRESULT CStreamPlayer::Begin() { return m_engine ? m_engine->Begin() : E_FAIL; }
HRESULT CStreamPlayer::Stop() { return m_engine ? m_engine->Stop() : E_FAIL; }
HRESULT CStreamPlayer::Pause() { return m_engine ? m_engine->Pause() : E_FAIL; }
HRESULT CStreamPlayer::Seek(std::uint32_t ms) { return m_engine ? m_engine->Seek(ms) : E_FAIL; }
HRESULT CStreamPlayer::IsDone() { return m_engine ? m_engine->IsDone() : E_FAIL; }
HRESULT CStreamPlayer::IsLive() { return m_engine ? m_engine->IsLive() : E_FAIL; }
std::uint32_t CStreamPlayer::GetCurrentPlayTime() { return m_engine ? m_engine->GetCurrentPlayTime() : 0; }

HRESULT CStreamPlayer::GetPreference(const char* name, char* buffer, int size) {
  return m_engine ? m_engine->GetPreference(name, buffer, size) : E_FAIL;
}
HRESULT CStreamPlayer::SetPreference(const char* name, const char* value) {
  return m_engine ? m_engine->SetPreference(name, value) : E_FAIL;
}
HRESULT CStreamPlayer::StartAutoConfig(const char* pnmTestUrls, const char* rtspTestUrls) {
  return m_engine ? m_engine->StartAutoConfig(pnmTestUrls, rtspTestUrls) : E_FAIL;
}
HRESULT CStreamPlayer::AbortAutoConfig() { return m_engine ? m_engine->AbortAutoConfig() : E_FAIL; }
HRESULT CStreamPlayer::AutoConfigOp5() { return m_engine ? m_engine->AutoConfigOp5() : E_FAIL; }
HRESULT CStreamPlayer::AutoConfigOp6() { return m_engine ? m_engine->AutoConfigOp6() : E_FAIL; }

std::string CStreamPlayer::ContactingHost() const {
  // The copy is made under the lock, as a callback may replace the string at the same time.
  std::lock_guard<std::mutex> g(m_textMutex);
  return m_contactingHost;
}
std::string CStreamPlayer::ErrorText() const {
  std::lock_guard<std::mutex> g(m_textMutex);
  return m_errorText;
}
std::string CStreamPlayer::ErrorUserText() const {
  std::lock_guard<std::mutex> g(m_textMutex);
  return m_errorUserText;
}
std::string CStreamPlayer::ErrorMoreInfo() const {
  std::lock_guard<std::mutex> g(m_textMutex);
  return m_errorMoreInfo;
}

// Posts nothing: the advise sink calls this right before a position or buffering report, which
// does.
void CStreamPlayer::OnBandwidth(std::uint32_t current, std::uint32_t average) {
  m_currentBandwidth = current;
  m_averageBandwidth = average;
}

void CStreamPlayer::OnPosLength(std::uint32_t position, std::uint32_t length) {
  m_position = position;
  m_length = length;
  // A position report counts as proof of playing, so it also ends the buffering and seeking
  // states.
  m_state = STREAM_STATE_PLAYING;
  Notify(0, 0);
}

void CStreamPlayer::OnPreSeek(std::uint32_t, std::uint32_t newTime) {
  m_position = newTime;
  m_state = STREAM_STATE_SEEKING;
  Notify(0, 0);
}

void CStreamPlayer::OnPostSeek(std::uint32_t, std::uint32_t newTime) {
  m_position = newTime;
  // Still seeking after the jump; the next callback that sets a state, such as OnBegin or
  // OnPosLength, replaces it.
  m_state = STREAM_STATE_SEEKING;
  Notify(0, 0);
}

void CStreamPlayer::OnStop() {
  m_position = 0;
  m_length = 0;
  m_state = STREAM_STATE_STOPPED;
  Notify(0, 0);
}

void CStreamPlayer::OnPause(std::uint32_t time) {
  m_position = time;
  m_state = STREAM_STATE_PAUSED;
  Notify(0, 0);
}

void CStreamPlayer::OnBegin(std::uint32_t time) {
  m_position = time;
  m_state = STREAM_STATE_PLAYING;
  Notify(0, 0);
}

void CStreamPlayer::OnBuffering(std::uint32_t, std::uint32_t percent) {
  // The mask keeps the low 16 bits, so 0x00010032 is stored as 50.
  m_bufferingPercent = percent & 0xFFFFu;
  m_state = STREAM_STATE_BUFFERING;
  Notify(0, 0);
}

void CStreamPlayer::OnContacting(const char* host) {
  {
    // The block releases the lock before the message is posted.
    std::lock_guard<std::mutex> g(m_textMutex);
    m_contactingHost = host ? host : "";
  }
  m_state = STREAM_STATE_CONTACTING;
  Notify(0, 0);
}

void CStreamPlayer::OnChannels(std::uint32_t channels) { m_channels = channels; }

void CStreamPlayer::OnAutoConfigBegin() {
  m_autoConfigPercent = 0;
  Notify(1, 1);
}

void CStreamPlayer::OnAutoConfigProgress(std::uint32_t percent, std::uint32_t, std::uint32_t) {
  m_autoConfigPercent = percent;
  Notify(1, 2);
}

void CStreamPlayer::OnAutoConfigDone(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
  // Set to 100 whatever the result was; the result itself isn't stored.
  m_autoConfigPercent = 100;
  Notify(1, 3);
}

void CStreamPlayer::OnError(int severity, std::uint32_t code, std::uint32_t userCode, const char* text,
                            const char* userText, const char* moreInfoUrl) {
  {
    std::lock_guard<std::mutex> g(m_textMutex);
    m_errorText = text ? text : "";
    m_errorUserText = userText ? userText : "";
    m_errorMoreInfo = moreInfoUrl ? moreInfoUrl : "";
  }
  m_errorSeverity = severity;
  m_errorCode = code;
  m_errorUserCode = userCode;
  // Posted last, when texts and codes are all in place. m_state is left alone, so an error doesn't
  // by itself count as a stop.
  Notify(1, 0);
}
