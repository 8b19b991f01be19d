// The order of the program's source requests and the radio's source reports.
//
// The radio answers each source request with a report of its source, in the order it took the
// requests. Once the main window's start-up request is out, the first source asked for after
// it is awaited: until its report arrives, a report of another source answers (or predates) an
// earlier request and must not take away the page the user chose since.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/core/Types.h"

class CControlTestApp;

namespace shell {

class SourceRequestOrder {
 public:
  using Clock = std::chrono::steady_clock;
  // A request whose report never comes (a posted one the radio refused) holds the reports no
  // longer than this.
  static constexpr std::chrono::seconds kPatience{15};

  // The start-up request was taken by the radio.
  void StartAsked() { Set(State::StartAsked); }
  // A new link, or a new start: earlier requests are answered or lost.
  void Forget() { Set(State::None); }
  // A record the program sends to the radio (type and first value).
  void Sent(std::uint32_t type, int value, Clock::time_point now = Clock::now());
  // True when a source report must leave the page alone.
  bool Superseded(int source, Clock::time_point now = Clock::now());
  int AwaitedSource() const {
    std::lock_guard lock(m_lock);
    return m_awaited;
  }

 private:
  enum class State { None, StartAsked, ChoiceAwaited };
  void Set(State state) {
    std::lock_guard lock(m_lock);
    m_state = state;
  }
  // Requests may be sent from any thread.
  mutable std::mutex m_lock;
  State m_state = State::None;
  int m_awaited = -1;
  Clock::time_point m_since;
};

// The program's one order, kept by the application object.
SourceRequestOrder& SourceRequests();

// Asks the radio for the source the main window starts on (a set-source request, or the
// source key for CD, web radio and music files) and waits until the radio took it, so that a
// source chosen right after cannot reach the radio first. S_FALSE when not connected.
HRESULT RequestStartSource(CControlTestApp& app, int source);

}  // namespace shell
