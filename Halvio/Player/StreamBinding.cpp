/*
 * Connects one streaming engine to one CStreamEvents receiver and keeps the list of recently
 * played streams in the registry. Init creates the engine and the context with its sinks; from
 * then on callbacks run from the engine through a sink to the receiver, while playback calls go
 * the other way and fail without an engine. Close must unhook the sinks before either side is
 * destroyed. The recent list is apart from all this: numbered keys counted from 1 without gaps,
 * oldest first.
 */
#include "Halvio/Player/StreamBinding.h"

#include "Diag.h"
#include "RegUtil.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// Severities the error sink is registered for: everything but debug output.
constexpr int kErrorSeverityLowest = 0;
constexpr int kErrorSeverityHighest = 6;
constexpr int kRegistryTextLimit = 1024;
// How many played streams the list keeps.
constexpr std::size_t kRecentClipCount = 8;
}  // namespace

// A null player gives the fallback as well. The joined name is cut at 511 characters by the
// buffer.
long CStreamStatistics::Integer(const char* name, long fallback) const {
  char full[512];
  std::snprintf(full, sizeof full, "%s.%s", m_key.c_str(), name);
  long value = 0;
  return m_player && m_player->GetStatistic(full, &value) ? value : fallback;
}

CStreamAdviseSink::CStreamAdviseSink(StreamEngine* player, CStreamEvents* events)
    : m_player(player), m_statistics(player, player ? player->StatisticsKey() : std::string()), m_events(events) {}

void CStreamAdviseSink::ReportBandwidth() {
  m_events->OnBandwidth(static_cast<std::uint32_t>(m_statistics.Integer(STREAM_STAT_CURRENT_BANDWIDTH, 0)),
                        static_cast<std::uint32_t>(m_statistics.Integer(STREAM_STAT_AVERAGE_BANDWIDTH, 0)));
}

// Bandwidth and channels go out before the position, because CStreamPlayer posts its window
// message on the position alone; the window then finds the other figures already stored. Without a
// channel statistic, 1 is reported.
void CStreamAdviseSink::OnPosLength(std::uint32_t positionMs, std::uint32_t lengthMs) {
  ReportBandwidth();
  m_events->OnChannels(static_cast<std::uint32_t>(m_statistics.Integer(STREAM_STAT_CHANNELS, 1)));
  m_events->OnPosLength(positionMs, lengthMs);
}

void CStreamAdviseSink::OnBuffering(std::uint32_t flags, std::uint16_t percent) {
  ReportBandwidth();
  m_events->OnBuffering(flags, percent);
}

void CStreamErrorSink::ErrorOccurred(int severity, HRESULT code, std::uint32_t userCode, const char* userText,
                                     const char* moreInfoUrl) {
  // The text lives in a local string, so the receiver has to copy what it wants to keep before it
  // returns.
  std::string text = StreamEngine::ErrorText(code);
  if (text.empty()) text = "Unknown";
  m_events->OnError(severity, static_cast<std::uint32_t>(code), userCode, text.c_str(), userText ? userText : "",
                    moreInfoUrl ? moreInfoUrl : "");
}

HRESULT CStreamAuthManager::Authenticate(const char*, std::string& user, std::string& password) {
  user.clear();
  password.clear();
  return STREAM_E_NOT_AUTHORIZED;
}

CStreamClientContext::CStreamClientContext(StreamEngine* player, CStreamEvents* events)
    : m_advise(player, events), m_error(player, events), m_autoConfig(player, events) {}

CStreamEngine* CreateStreamEngine() { return new CStreamEngine(); }

// Inside a destructor this runs the Close of this class, even if a derived class overrides it.
CStreamEngine::~CStreamEngine() { Close(); }

// Closing first makes a repeated Init replace the old binding. The new pair is built in locals and
// stored at the end, so a failed Create leaves the object unbound. The engine is given raw
// pointers to the sinks; moving the unique_ptr keeps the context at the same address, so they stay
// valid.
HRESULT CStreamEngine::Init(CStreamEvents* events) {
  Close();
  if (!events) return E_FAIL;
  std::unique_ptr<StreamEngine> player;
  if (FAILED(StreamEngine::Create(player))) return E_FAIL;
  auto context = std::make_unique<CStreamClientContext>(player.get(), events);
  player->SetAdviseSink(context->AdviseSink());
  player->SetErrorSink(context->ErrorSink(), kErrorSeverityLowest, kErrorSeverityHighest);
  player->SetAuthenticator(context->AuthManager());
  const int count = player->PreferenceCount();
  for (int i = 0; i < count; ++i) {
    const std::string name = player->PreferenceName(i);
    std::string value;
    player->GetPreference(name.c_str(), value);
    CommentPrintf("%d) %s=%s\n", i, name.c_str(), value.c_str());
  }
  m_player = std::move(player);
  m_context = std::move(context);
  return S_OK;
}

void CStreamEngine::Close() {
  if (m_player) {
    // The sinks die with the context: the engine lets go of them first.
    m_player->AbortAutoConfig();
    m_player->SetAdviseSink(nullptr);
    m_player->SetErrorSink(nullptr, kErrorSeverityLowest, kErrorSeverityHighest);
    m_player->SetAuthenticator(nullptr);
  }
  // The player goes before the context, so the sinks outlive the engine that was calling them.
  m_player.reset();
  m_context.reset();
}

HRESULT CStreamEngine::OpenURL(const char* url) { return m_player ? m_player->OpenURL(url) : E_FAIL; }
HRESULT CStreamEngine::Begin() { return m_player ? m_player->Begin() : E_FAIL; }
HRESULT CStreamEngine::Stop() { return m_player ? m_player->Stop() : E_FAIL; }
HRESULT CStreamEngine::Pause() { return m_player ? m_player->Pause() : E_FAIL; }
HRESULT CStreamEngine::Seek(std::uint32_t ms) { return m_player ? m_player->Seek(ms) : E_FAIL; }
// TRUE and FALSE both pass SUCCEEDED, so callers have to compare the value itself.
HRESULT CStreamEngine::IsDone() { return m_player ? m_player->IsDone() : E_FAIL; }
HRESULT CStreamEngine::IsLive() { return m_player ? m_player->IsLive() : E_FAIL; }
std::uint32_t CStreamEngine::GetCurrentPlayTime() { return m_player ? m_player->GetCurrentPlayTime() : 0; }

HRESULT CStreamEngine::GetPreference(const char* name, char* buffer, int size) {
  if (!m_player || !buffer || size <= 0) return E_FAIL;
  std::string value;
  if (FAILED(m_player->GetPreference(name, value))) return E_FAIL;
  // One byte is held back for the terminator: a size of 8 takes at most 7 characters. A shortened
  // value still returns S_OK.
  const std::size_t n = std::min(value.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return S_OK;
}

HRESULT CStreamEngine::SetPreference(const char* name, const char* value) {
  if (!m_player || !value) return E_FAIL;
  return SUCCEEDED(m_player->SetPreference(name, value)) ? S_OK : E_FAIL;
}

HRESULT CStreamEngine::StartAutoConfig(const char* pnmTestUrls, const char* rtspTestUrls) {
  if (!m_player) return E_FAIL;
  // m_context needs no test of its own: Init sets it together with m_player and Close clears both.
  return m_player->StartAutoConfig(m_context->AutoConfigSink(), pnmTestUrls, rtspTestUrls);
}

HRESULT CStreamEngine::AbortAutoConfig() { return m_player ? m_player->AbortAutoConfig() : E_FAIL; }
HRESULT CStreamEngine::AutoConfigOp5() { return m_player ? m_player->AutoConfigOp5() : E_FAIL; }
HRESULT CStreamEngine::AutoConfigOp6() { return m_player ? m_player->AutoConfigOp6() : E_FAIL; }

namespace {

std::string RecentClipKey(int n) {
  char key[256];
  std::snprintf(key, sizeof key, "Software\\CLASSES\\Software\\RealNetworks\\RealPlayer\\6.0\\Preferences\\MostRecentClips%d",
                n);
  return key;
}

}  // namespace

// Stops at the first missing number, so a gap would hide every later clip. Texts are cut to 1023
// characters.
void LoadRecentClips(strargv& list) {
  list.clear();
  for (int i = 1;; ++i) {
    const std::string key = RecentClipKey(i);
    if (!RegKeyExists(HKEY_LOCAL_MACHINE, key.c_str())) break;
    std::string value;
    RegReadString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, value);
    if (value.size() >= static_cast<std::size_t>(kRegistryTextLimit)) value.resize(kRegistryTextLimit - 1);
    list.add(value);
  }
}

void AddRecentClip(const std::string& name, const std::string& url) {
  // The name ends at the first '|' when the list is read.
  std::string entry = name;
  for (char& c : entry)
    if (c == '|') c = ' ';
  // The address may itself contain '|', since the split is at the first one and the name no longer
  // has any.
  entry += "|" + url;
  // A longer one would come back cut short: a wrong address.
  if (url.empty() || entry.size() >= static_cast<std::size_t>(kRegistryTextLimit)) return;
  strargv old;
  LoadRecentClips(old);
  std::vector<std::string> clips;
  for (int i = 0; i < old.argc(); ++i) {
    const std::string clip = old.argv(i);
    const std::size_t bar = clip.find('|');
    // Compares everything after the first bar with the address, so a stream that returns under a
    // new name replaces its old entry. A text with no bar is kept as it is.
    if (bar == std::string::npos || clip.compare(bar + 1, std::string::npos, url) != 0) clips.push_back(clip);
  }
  clips.push_back(entry);
  // Drops from the front, where the oldest are: eight other clips plus the new one make nine, and
  // the first goes.
  if (clips.size() > kRecentClipCount) clips.erase(clips.begin(), clips.end() - static_cast<std::ptrdiff_t>(kRecentClipCount));
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const std::string key = RecentClipKey(static_cast<int>(i) + 1);
    if (FAILED(RegCreateKeyPath(HKEY_LOCAL_MACHINE, key.c_str())) ||
        FAILED(RegWriteString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, clips[i].c_str()))) {
      CommentPrintf("AddRecentClip: can't write '%s'\n", key.c_str());
      return;
    }
  }
  // Entries beyond the kept ones would be read after the newest.
  for (int n = static_cast<int>(clips.size()) + 1; RegKeyExists(HKEY_LOCAL_MACHINE, RecentClipKey(n).c_str()); ++n)
    RegDeleteTree(HKEY_LOCAL_MACHINE, RecentClipKey(n).c_str());
}
