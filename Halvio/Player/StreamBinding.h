// The Internet-radio engine as the program sees it: CStreamEngine binds the streaming engine
// of platform/media and hands its callbacks, through the client sinks below, to one
// CStreamEvents (the streaming player). Callbacks arrive on the engine's worker thread.
#pragma once

#include "Argv.h"
#include "platform/core/Types.h"
#include "platform/media/StreamEngine.h"

#include <cstdint>
#include <memory>
#include <string>

class CStreamEvents {
 public:
  virtual void OnBandwidth(std::uint32_t current, std::uint32_t average) = 0;
  virtual void OnPosLength(std::uint32_t position, std::uint32_t length) = 0;
  virtual void OnPresentationOpened() = 0;
  virtual void OnPresentationClosed() = 0;
  virtual void OnStatisticsChanged() = 0;
  virtual void OnPreSeek(std::uint32_t oldTime, std::uint32_t newTime) = 0;
  virtual void OnPostSeek(std::uint32_t oldTime, std::uint32_t newTime) = 0;
  virtual void OnStop() = 0;
  virtual void OnPause(std::uint32_t time) = 0;
  virtual void OnBegin(std::uint32_t time) = 0;
  // The percent is in the low 16 bits.
  virtual void OnBuffering(std::uint32_t flags, std::uint32_t percent) = 0;
  virtual void OnContacting(const char* host) = 0;
  virtual void OnChannels(std::uint32_t channels) = 0;
  virtual void OnAutoConfigBegin() = 0;
  virtual void OnAutoConfigProgress(std::uint32_t percent, std::uint32_t tried, std::uint32_t total) = 0;
  virtual void OnAutoConfigDone(std::uint32_t result, std::uint32_t reached, std::uint32_t total,
                                std::uint32_t reserved) = 0;
  virtual void OnError(int severity, std::uint32_t code, std::uint32_t userCode, const char* text,
                       const char* userText, const char* moreInfoUrl) = 0;
  virtual ~CStreamEvents() = default;
};

// Integer statistics of one player, read below its statistics key.
class CStreamStatistics {
 public:
  CStreamStatistics(StreamEngine* player, std::string key) : m_player(player), m_key(std::move(key)) {}
  // The statistic "<key>.<name>", or `fallback` when the engine has none.
  long Integer(const char* name, long fallback) const;

 private:
  StreamEngine* m_player;
  std::string m_key;
};

class CStreamAdviseSink : public StreamAdviseSink {
 public:
  CStreamAdviseSink(StreamEngine* player, CStreamEvents* events);
  void OnPosLength(std::uint32_t positionMs, std::uint32_t lengthMs) override;
  void OnPresentationOpened() override { m_events->OnPresentationOpened(); }
  void OnPresentationClosed() override { m_events->OnPresentationClosed(); }
  void OnStatisticsChanged() override { m_events->OnStatisticsChanged(); }
  void OnPreSeek(std::uint32_t oldMs, std::uint32_t newMs) override { m_events->OnPreSeek(oldMs, newMs); }
  void OnPostSeek(std::uint32_t oldMs, std::uint32_t newMs) override { m_events->OnPostSeek(oldMs, newMs); }
  void OnStop() override { m_events->OnStop(); }
  void OnPause(std::uint32_t timeMs) override { m_events->OnPause(timeMs); }
  void OnBegin(std::uint32_t timeMs) override { m_events->OnBegin(timeMs); }
  void OnBuffering(std::uint32_t flags, std::uint16_t percent) override;
  void OnContacting(const char* host) override { m_events->OnContacting(host ? host : ""); }

 private:
  void ReportBandwidth();
  StreamEngine* m_player;
  CStreamStatistics m_statistics;
  CStreamEvents* m_events;
};

class CStreamErrorSink : public StreamErrorSink {
 public:
  CStreamErrorSink(StreamEngine* player, CStreamEvents* events) : m_player(player), m_events(events) {}
  void ErrorOccurred(int severity, HRESULT code, std::uint32_t userCode, const char* userText,
                     const char* moreInfoUrl) override;

 private:
  StreamEngine* m_player;
  CStreamEvents* m_events;
};

class CStreamAutoConfigSink : public StreamAutoConfigSink {
 public:
  CStreamAutoConfigSink(StreamEngine* player, CStreamEvents* events) : m_player(player), m_events(events) {}
  void OnBegin() override { m_events->OnAutoConfigBegin(); }
  void OnProgress(std::uint32_t percent, std::uint32_t tried, std::uint32_t total) override {
    m_events->OnAutoConfigProgress(percent, tried, total);
  }
  void OnDone(HRESULT result, std::uint32_t reached, std::uint32_t total, std::uint32_t reserved) override {
    m_events->OnAutoConfigDone(static_cast<std::uint32_t>(result), reached, total, reserved);
  }

 private:
  StreamEngine* m_player;
  CStreamEvents* m_events;
};

// Protected streams are refused: no login is ever given.
class CStreamAuthManager : public StreamAuthenticator {
 public:
  HRESULT Authenticate(const char* realm, std::string& user, std::string& password) override;
};

// Holds the sinks that one player reports to; they live as long as the context.
class CStreamClientContext {
 public:
  CStreamClientContext(StreamEngine* player, CStreamEvents* events);
  CStreamAdviseSink* AdviseSink() { return &m_advise; }
  CStreamErrorSink* ErrorSink() { return &m_error; }
  CStreamAutoConfigSink* AutoConfigSink() { return &m_autoConfig; }
  CStreamAuthManager* AuthManager() { return &m_auth; }

 private:
  CStreamAdviseSink m_advise;
  CStreamErrorSink m_error;
  CStreamAutoConfigSink m_autoConfig;
  CStreamAuthManager m_auth;
};

class CStreamEngine {
 public:
  virtual HRESULT Init(CStreamEvents* events);
  virtual void Close();
  virtual HRESULT OpenURL(const char* url);
  virtual HRESULT Begin();
  virtual HRESULT Stop();
  virtual HRESULT Pause();
  virtual HRESULT Seek(std::uint32_t ms);
  // Copies at most `size` characters, the terminating zero included.
  virtual HRESULT GetPreference(const char* name, char* buffer, int size);
  virtual HRESULT SetPreference(const char* name, const char* value);
  // TRUE / FALSE; E_FAIL without a player.
  virtual HRESULT IsDone();
  virtual HRESULT IsLive();
  // Milliseconds; 0 without a player.
  virtual std::uint32_t GetCurrentPlayTime();
  virtual HRESULT StartAutoConfig(const char* pnmTestUrls, const char* rtspTestUrls);
  virtual HRESULT AbortAutoConfig();
  virtual HRESULT AutoConfigOp5();
  virtual HRESULT AutoConfigOp6();
  virtual ~CStreamEngine();

  bool Bound() const { return m_player != nullptr; }

 private:
  std::unique_ptr<StreamEngine> m_player;
  std::unique_ptr<CStreamClientContext> m_context;
};

// A new, unbound engine.
CStreamEngine* CreateStreamEngine();

// The addresses the streaming player played last, most recent last, as "name|address" texts.
void LoadRecentClips(strargv& list);
// Puts a stream that played at the end of that list (once: an older entry of the same address
// goes), keeping the last few.
void AddRecentClip(const std::string& name, const std::string& url);
