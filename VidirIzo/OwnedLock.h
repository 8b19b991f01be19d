// The audio engine's lock: a polling spin lock that remembers where its owner took it,
// so that a lock that cannot be had names who holds it.
#pragma once

#include "platform/core/Types.h"

#include <atomic>

class Thread;

class COwnedLock {
 public:
  static constexpr int kOwnerNameSize = 260;

  COwnedLock();
  COwnedLock(const COwnedLock&) = delete;
  COwnedLock& operator=(const COwnedLock&) = delete;

  // timeoutMs -1 waits without limit; a stop request of stopThread ends the wait.
  // Returns 0 when taken, E_FAIL otherwise. Not re-entrant.
  HRESULT Lock(const char* file, int line, long timeoutMs, Thread* stopThread = nullptr);
  HRESULT TryLock(const char* file = "", int line = 0);
  void Unlock();

  // Where the current owner took the lock (empty and 0 when free).
  void GetOwner(char (&file)[kOwnerNameSize], int& line) const;
  bool IsHeld() const { return m_count.load() != 0; }

 private:
  void SetOwner(const char* file, int line);

  std::atomic<LONG> m_count{0};
  // Owner fields are read by failing lockers while the owner may write them.
  std::atomic<char> m_ownerFile[kOwnerNameSize];
  std::atomic<int> m_ownerLine{0};
};
