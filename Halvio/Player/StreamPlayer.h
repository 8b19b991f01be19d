// The Internet-radio player: owns one streaming engine, keeps the latest playback figures in
// members that its owner reads, and posts a notice to the owner's window at every change:
//   wParam 0, lParam 0  the state, position, buffering or host changed;
//   wParam 1, lParam 0  an error (the error members hold it);
//   wParam 1, lParam 1, 2, 3  auto-configuration began, progressed, is done.
// Events arrive on the engine's thread; the owner reads the members when a notice arrives.
// The texts are read through their accessors, which copy them under a lock.
#pragma once

#include "Halvio/Player/StreamBinding.h"
#include "platform/core/Types.h"

#include <atomic>
#include <mutex>
#include <string>

constexpr UINT WM_STREAM_NOTIFY = 0x723;

// Values of CStreamPlayer::m_state.
constexpr int STREAM_STATE_NONE = 0;
constexpr int STREAM_STATE_STOPPED = 1;
constexpr int STREAM_STATE_CONTACTING = 2;
constexpr int STREAM_STATE_BUFFERING = 3;
constexpr int STREAM_STATE_PLAYING = 4;
constexpr int STREAM_STATE_PAUSED = 5;
constexpr int STREAM_STATE_SEEKING = 6;

class CStreamPlayer : public CStreamEvents {
 public:
  CStreamPlayer() = default;
  ~CStreamPlayer() override;
  CStreamPlayer(const CStreamPlayer&) = delete;
  CStreamPlayer& operator=(const CStreamPlayer&) = delete;

  // Builds a fresh engine that reports to `window` with `message`; E_FAIL when no engine can
  // be bound (the player stays usable; its operations then fail).
  HRESULT Open(HWND window, UINT message);
  void Close();
  // Stops, then opens the address.
  HRESULT OpenURL(const char* url);
  HRESULT Begin();
  HRESULT Stop();
  HRESULT Pause();
  HRESULT Seek(std::uint32_t ms);
  HRESULT IsDone();
  HRESULT IsLive();
  std::uint32_t GetCurrentPlayTime();
  HRESULT GetPreference(const char* name, char* buffer, int size);
  HRESULT SetPreference(const char* name, const char* value);
  HRESULT StartAutoConfig(const char* pnmTestUrls, const char* rtspTestUrls);
  HRESULT AbortAutoConfig();
  HRESULT AutoConfigOp5();
  HRESULT AutoConfigOp6();

  std::string ContactingHost() const;
  std::string ErrorText() const;
  std::string ErrorUserText() const;
  std::string ErrorMoreInfo() const;

  // CStreamEvents
  void OnBandwidth(std::uint32_t current, std::uint32_t average) override;
  void OnPosLength(std::uint32_t position, std::uint32_t length) override;
  void OnPresentationOpened() override {}
  void OnPresentationClosed() override {}
  void OnStatisticsChanged() override {}
  void OnPreSeek(std::uint32_t oldTime, std::uint32_t newTime) override;
  void OnPostSeek(std::uint32_t oldTime, std::uint32_t newTime) override;
  void OnStop() override;
  void OnPause(std::uint32_t time) override;
  void OnBegin(std::uint32_t time) override;
  void OnBuffering(std::uint32_t flags, std::uint32_t percent) override;
  void OnContacting(const char* host) override;
  void OnChannels(std::uint32_t channels) override;
  void OnAutoConfigBegin() override;
  void OnAutoConfigProgress(std::uint32_t percent, std::uint32_t tried, std::uint32_t total) override;
  void OnAutoConfigDone(std::uint32_t result, std::uint32_t reached, std::uint32_t total,
                        std::uint32_t reserved) override;
  void OnError(int severity, std::uint32_t code, std::uint32_t userCode, const char* text, const char* userText,
               const char* moreInfoUrl) override;

  CStreamEngine* m_engine = nullptr;
  int m_open = 0;
  std::atomic<HWND> m_notifyWnd{nullptr};
  std::atomic<UINT> m_notifyMsg{0};
  std::atomic<int> m_state{STREAM_STATE_NONE};
  std::atomic<std::uint32_t> m_position{0};
  std::atomic<std::uint32_t> m_length{0};
  std::atomic<std::uint32_t> m_currentBandwidth{0};
  std::atomic<std::uint32_t> m_averageBandwidth{0};
  std::atomic<std::uint32_t> m_bufferingPercent{0};
  std::atomic<std::uint32_t> m_channels{0};
  std::atomic<std::uint32_t> m_autoConfigPercent{0};
  std::atomic<int> m_errorSeverity{0};
  std::atomic<std::uint32_t> m_errorCode{0};
  std::atomic<std::uint32_t> m_errorUserCode{0};

 private:
  void Notify(WPARAM kind, LPARAM detail);
  void DropEngine();
  void ClearFigures();

  mutable std::mutex m_textMutex;
  std::string m_contactingHost;
  std::string m_errorText;
  std::string m_errorUserText;
  std::string m_errorMoreInfo;
};
