// Internet-radio engine on GStreamer's playbin with an HTTP source: opens a stream address,
// plays it (through the virtual sound card's clocked sink while one is installed), and tells
// its client through sink objects: progress (contacting, buffering, begin, position), errors,
// logins and transport auto-configuration. Every sink call comes from the engine's own worker
// thread, one at a time; sinks must not call the engine's transport operations from inside.
// Preferences are texts kept by the engine itself in the registry store.
#pragma once

#include "platform/core/Types.h"

#include <cstdint>
#include <memory>
#include <string>

// Error codes of StreamErrorSink::ErrorOccurred; StreamEngine::ErrorText gives their texts.
constexpr HRESULT STREAM_E_BAD_ADDRESS = static_cast<HRESULT>(0x80044001u);
constexpr HRESULT STREAM_E_CONNECT = static_cast<HRESULT>(0x80044002u);
constexpr HRESULT STREAM_E_NOT_FOUND = static_cast<HRESULT>(0x80044003u);
constexpr HRESULT STREAM_E_FORMAT = static_cast<HRESULT>(0x80044004u);
constexpr HRESULT STREAM_E_CONNECTION_LOST = static_cast<HRESULT>(0x80044005u);
constexpr HRESULT STREAM_E_SOUND_DEVICE = static_cast<HRESULT>(0x80044006u);
constexpr HRESULT STREAM_E_GENERAL = static_cast<HRESULT>(0x80044007u);
// A stream that asks for a login nobody gave; also the answer that refuses a login.
constexpr HRESULT STREAM_E_NOT_AUTHORIZED = static_cast<HRESULT>(0x800400CEu);

// Severities (0 most severe .. 7 debug); the engine reports failures as STREAM_SEVERITY_ERROR.
constexpr int STREAM_SEVERITY_ERROR = 3;
constexpr int STREAM_SEVERITY_WARNING = 4;

// Flags of StreamAdviseSink::OnBuffering.
constexpr std::uint32_t STREAM_BUFFER_STARTUP = 0;
constexpr std::uint32_t STREAM_BUFFER_RECONNECT = 1;

// Names of the statistics below StreamEngine::StatisticsKey().
constexpr const char* STREAM_STAT_CURRENT_BANDWIDTH = "CurrentBandwidth";
constexpr const char* STREAM_STAT_AVERAGE_BANDWIDTH = "AverageBandwidth";
constexpr const char* STREAM_STAT_CHANNELS = "Source0.Stream0.Renderer.Channels";

class StreamAdviseSink {
 public:
  virtual ~StreamAdviseSink() = default;
  virtual void OnPosLength(std::uint32_t positionMs, std::uint32_t lengthMs) = 0;
  virtual void OnPresentationOpened() = 0;
  virtual void OnPresentationClosed() = 0;
  virtual void OnStatisticsChanged() = 0;
  virtual void OnPreSeek(std::uint32_t oldMs, std::uint32_t newMs) = 0;
  virtual void OnPostSeek(std::uint32_t oldMs, std::uint32_t newMs) = 0;
  virtual void OnStop() = 0;
  virtual void OnPause(std::uint32_t timeMs) = 0;
  virtual void OnBegin(std::uint32_t timeMs) = 0;
  virtual void OnBuffering(std::uint32_t flags, std::uint16_t percent) = 0;
  virtual void OnContacting(const char* host) = 0;
};

class StreamErrorSink {
 public:
  virtual ~StreamErrorSink() = default;
  virtual void ErrorOccurred(int severity, HRESULT code, std::uint32_t userCode, const char* userText,
                             const char* moreInfoUrl) = 0;
};

// Asked when a server wants a login: S_OK with a user name and password retries the stream
// with them once; any failure code refuses, and the stream fails with STREAM_E_NOT_AUTHORIZED.
class StreamAuthenticator {
 public:
  virtual ~StreamAuthenticator() = default;
  virtual HRESULT Authenticate(const char* realm, std::string& user, std::string& password) = 0;
};

class StreamAutoConfigSink {
 public:
  virtual ~StreamAutoConfigSink() = default;
  virtual void OnBegin() = 0;
  // percent 0-100, servers tried so far, servers in all.
  virtual void OnProgress(std::uint32_t percent, std::uint32_t tried, std::uint32_t total) = 0;
  // result S_OK when any server answered (else E_FAIL), servers that answered, servers in all, 0.
  virtual void OnDone(HRESULT result, std::uint32_t reached, std::uint32_t total, std::uint32_t reserved) = 0;
};

class StreamEngine {
 public:
  // E_FAIL when the media framework, the player or the HTTP source is not available. The
  // player itself is made with the first address (OpenURL).
  static HRESULT Create(std::unique_ptr<StreamEngine>& engine);
  ~StreamEngine();
  StreamEngine(const StreamEngine&) = delete;
  StreamEngine& operator=(const StreamEngine&) = delete;

  // Sinks stay the caller's; set them before OpenURL and clear them (null) before they die.
  void SetAdviseSink(StreamAdviseSink* sink);
  // Errors whose severity lies in [lowest, highest] reach the sink.
  void SetErrorSink(StreamErrorSink* sink, int lowest, int highest);
  void SetAuthenticator(StreamAuthenticator* authenticator);

  // Accepts http, https and icy addresses; anything else fails with STREAM_E_BAD_ADDRESS.
  HRESULT OpenURL(const char* url);
  HRESULT Begin();
  // Stop, Pause and Seek return once done; OnStop / OnPause / OnPostSeek have been sent by then.
  HRESULT Stop();
  HRESULT Pause();
  HRESULT Seek(std::uint32_t ms);
  // TRUE when nothing plays: not begun, stopped, ended or failed.
  BOOL IsDone();
  // TRUE for a stream without an end (no known length).
  BOOL IsLive();
  std::uint32_t GetCurrentPlayTime();

  // Statistics: integers named "<key>.<name>" (STREAM_STAT_*); false when not known yet.
  std::string StatisticsKey() const;
  bool GetStatistic(const std::string& name, long* value) const;
  // Text of an engine error code; empty for a code the engine does not know.
  static std::string ErrorText(HRESULT code);

  // Preferences: texts by name (case ignored), kept across runs.
  HRESULT GetPreference(const char* name, std::string& value);
  // The connection speed the pipeline was given with the open address ("Bandwidth"), in
  // kbit/s; 0 when none is set.
  std::uint64_t ConnectionSpeedKbps() const;
  HRESULT SetPreference(const char* name, const char* value);
  int PreferenceCount();
  std::string PreferenceName(int index);

  // Transport auto-configuration: tries to reach the servers of the test addresses (lists of
  // addresses split by ';', a "//" item taking the list's first scheme) on a worker thread.
  HRESULT StartAutoConfig(StreamAutoConfigSink* sink, const char* pnmTestUrls, const char* rtspTestUrls);
  HRESULT AbortAutoConfig();
  HRESULT AutoConfigOp5();
  HRESULT AutoConfigOp6();

 private:
  struct Impl;
  explicit StreamEngine(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};
