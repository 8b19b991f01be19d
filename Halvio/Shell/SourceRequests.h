// The order of the program's source requests and the radio's source reports.
//
// The radio answers each source request with a report of its source, in the order it took the
// requests. Once the main window's start-up request is out, the first source asked for after
// it is awaited: until its report arrives, a report of another source answers (or predates) an
// earlier request and must not take away the page the user chose since.
//
// A source the program asked for (or the user chose while the link to the radio was down) that
// the radio has not reported since is the user's choice still to be heard: once the link is
// back the radio is told it again, and the report the radio gives of its old source on a new
// link leaves the page alone.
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
  // A new start: earlier requests are answered or lost.
  void Forget() {
    std::lock_guard lock(m_lock);
    m_state = State::None;
    m_unheard = -1;
  }
  // The link to the radio went down or came up: the reports that follow answer no request,
  // and a choice the radio has not reported is kept to be told again.
  void LinkChanged() { Set(State::None); }
  // A page the user chose while the link was down (its source): told once the link is back.
  void ChosenWhileDown(int source) {
    std::lock_guard lock(m_lock);
    m_unheard = source;
  }
  // The source asked for or chosen last that no report followed; -1 when the radio's reports
  // have caught up with the program's choices.
  int Unheard() const {
    std::lock_guard lock(m_lock);
    return m_unheard;
  }
  // The radio was asked again for `source`: its report is awaited, the others predate it.
  void Await(int source, Clock::time_point now = Clock::now());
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
  int m_unheard = -1;
  Clock::time_point m_since;
};

// The program's one order, kept by the application object.
SourceRequestOrder& SourceRequests();

// Asks the radio for the source the main window starts on (a set-source request, or the
// source key for CD, web radio and music files) and waits until the radio took it, so that a
// source chosen right after cannot reach the radio first. S_FALSE when not connected.
HRESULT RequestStartSource(CControlTestApp& app, int source);

// The link to the radio is back: the source the user chose that the radio has not reported
// (asked for while the link was failing, or chosen while it was down) is asked for again, and
// until its report comes the radio's reports of other sources leave the page alone. S_FALSE
// when there is none or the link is down.
HRESULT RetellUnheardSource(CControlTestApp& app);

}  // namespace shell
