/*
 * Takes the lock by counting: whoever raises m_count from 0 to 1 has it, and others put their
 * increment back and poll again. The owner's file and line are stored beside the count, so that a
 * wait ended by timeout or stop request can log who held it.
 */
#include "VidirIzo/OwnedLock.h"

#include "Thread.h"
#include "VidirIzo/AudioTrace.h"

#include <chrono>
#include <thread>

namespace {
long long TickMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool StopRequested(Thread* stopThread) { return stopThread && stopThread->stopRequested(); }
}  // namespace

COwnedLock::COwnedLock() {
  for (auto& c : m_ownerFile) c.store(0, std::memory_order_relaxed);
}

void COwnedLock::SetOwner(const char* file, int line) {
  int i = 0;
  if (file) {
    // Longer paths are cut to 259 characters, leaving room for the end mark.
    for (; i < kOwnerNameSize - 1 && file[i]; ++i) m_ownerFile[i].store(file[i], std::memory_order_relaxed);
  }
  m_ownerFile[i].store(0, std::memory_order_relaxed);
  m_ownerLine.store(line, std::memory_order_relaxed);
}

void COwnedLock::GetOwner(char (&file)[kOwnerNameSize], int& line) const {
  for (int i = 0; i < kOwnerNameSize; ++i) file[i] = m_ownerFile[i].load(std::memory_order_relaxed);
  // An owner change during the copy can mix two names, so the end mark is set here in any case.
  file[kOwnerNameSize - 1] = 0;
  line = m_ownerLine.load(std::memory_order_relaxed);
}

HRESULT COwnedLock::Lock(const char* file, int line, long timeoutMs, Thread* stopThread) {
  const bool limited = timeoutMs != -1;
  const long long deadline = limited ? TickMs() + timeoutMs : 0;
  int polls = 0;
  for (;;) {
    if (++m_count == 1) {
      SetOwner(file, line);
      return S_OK;
    }
    --m_count;
    // Tested after a failed attempt, so a timeout of 0 still tries once before giving up.
    if (StopRequested(stopThread) || (limited && TickMs() > deadline)) {
      char owner[kOwnerNameSize];
      int ownerLine = 0;
      GetOwner(owner, ownerLine);
      AudioTrace("Lock failed, owned by %s:%d\n", owner, ownerLine);
      AudioTrace("\tattempted lock from %s:%d\n", file ? file : "", line);
      return E_FAIL;
    }
    // The pump workers hand a buffer back and forth many times a second: the first 10 ms of
    // a wait poll finely, so that a fast pipeline does not idle a whole period per hand-over.
    std::this_thread::sleep_for(std::chrono::milliseconds(++polls <= 10 ? 1 : 10));
  }
}

HRESULT COwnedLock::TryLock(const char* file, int line) {
  if (++m_count == 1) {
    SetOwner(file, line);
    return S_OK;
  }
  --m_count;
  return E_FAIL;
}

void COwnedLock::Unlock() {
  // Cleared while the lock is still held; after the decrement this could wipe the next owner's
  // entry.
  SetOwner("", 0);
  --m_count;
}
