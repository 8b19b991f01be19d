// The message link between the programs: a receiver owns a titled hidden window
// ("IPCObj." + its name) and a named 1024-byte shared buffer; a sender copies one record into
// the buffer and sends the window WM_IPC_MESSAGE. Records are queued at the receiver until
// its owner drains them (queued), handled while the sender waits with the answer written
// back into the sender's record (synchronous), or only checked for (ping).
//
// The receiver's window lives on the thread that opens it; that thread must run a message
// loop (see platform/core/Window.h), and `notify` and ProcessQueue run there. Senders to one
// receiver, in any process, take turns through a named lock; while a thread waits for that
// lock or for an answer it keeps serving messages sent to its own windows.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IPCRecord.h"
#include "Thread.h"
#include "platform/core/SharedMemory.h"
#include "platform/core/Sync.h"
#include "platform/core/Window.h"

constexpr UINT WM_IPC_MESSAGE = 0x047B;  // WM_USER + 123

// wParam of WM_IPC_MESSAGE: how the record is delivered. Any other nonzero value acts as 1.
constexpr WPARAM IPC_QUEUED = 0;
constexpr WPARAM IPC_SYNC = 1;
constexpr WPARAM IPC_PING = 2;

// How long one delivery may take, from waiting for the buffer to the answer: a receiver that
// hangs must not take its senders along. Above the longest radio wait inside a request (a
// 10 s seek), so that a slow but working radio is not given up on.
constexpr DWORD IPC_SEND_TIMEOUT_MS = 15000;
// Once a receiver let a delivery time out, it is waited on this long at most until it answers
// again, so a queue of records for a hung receiver does not add up to minutes.
constexpr DWORD IPC_UNANSWERED_TIMEOUT_MS = 1000;
// Records a queue holds at most (a sender's queue to send, a receiver's queue to drain): a
// peer that floods the link makes the oldest go, with one error-log line a second, rather
// than the program's memory grow without end. Far above what the programs' own traffic queues.
constexpr std::size_t IPC_QUEUE_LIMIT = 4096;

// Counts records a full queue dropped and says so at most once a second.
class CIPCDropCounter {
 public:
  // One more dropped from the queue `where` names; logs the drops not yet told when a
  // second has passed since the last line.
  void Dropped(const std::string& where);
  std::uint64_t Total() const { return m_total; }

 private:
  std::atomic<std::uint64_t> m_total{0};
  std::uint64_t m_unreported = 0;
  DWORD m_lastReport = 0;
  bool m_reported = false;
};

// A named shared mapping (shared with the peer that opens the same name).
class CIPCSharedMemory {
 public:
  CIPCSharedMemory() = default;
  virtual ~CIPCSharedMemory();
  CIPCSharedMemory(const CIPCSharedMemory&) = delete;
  CIPCSharedMemory& operator=(const CIPCSharedMemory&) = delete;

  // Creates or opens the mapping and maps `size` bytes. 0 or E_FAIL.
  HRESULT Create(const char* name, std::size_t size);
  void Close();
  bool IsOpen() const { return m_memory.IsOpen(); }
  std::uint8_t* View() const { return static_cast<std::uint8_t*>(m_memory.Data()); }
  std::size_t Size() const { return m_memory.Size(); }

 private:
  platform::SharedMemory m_memory;
};

// One pending record: an owned copy (its own size's worth, zero beyond).
class CIPCQueueEntry {
 public:
  explicit CIPCQueueEntry(const std::uint8_t* record);
  const IPCRecord& Record() const { return *m_record; }
  IPCRecord& Record() { return *m_record; }

 private:
  std::unique_ptr<IPCRecord> m_record;
};

class CIPCSender {
 public:
  CIPCSender();
  virtual ~CIPCSender();
  CIPCSender(const CIPCSender&) = delete;
  CIPCSender& operator=(const CIPCSender&) = delete;

  // Opens the buffer and starts the sender thread; the receiver need not run yet. 0 or E_FAIL.
  HRESULT Open(const char* receiverName, const char* bufferName, std::size_t size = IPC_BUFFER_SIZE);
  // Stops the sender thread (records still queued are freed unsent) and closes the buffer.
  void Close();
  bool IsOpen() const;

  // One delivery in the given mode: 0 when the receiver's window handled the message (its
  // result in *result), E_FAIL otherwise (no receiver, closed, a record whose size is not
  // 12..buffer size, no answer within the time-out, or a send from inside a handler that
  // runs while this thread's own send waits). The record is overwritten with the buffer's
  // contents afterwards, only when the delivery succeeded.
  HRESULT Send(IPCRecord* record, WPARAM wParam, LRESULT* result);
  // Synchronous delivery; *result (when given) is 0 first and then notify's result.
  HRESULT SendSync(IPCRecord* record, LRESULT* result);
  // Queues a copy for the sender thread; dropped silently when closed or when no receiver runs.
  void Post(const IPCRecord& record);
  // Post for a record that reports a state rather than an event: a record of the same type
  // still waiting is dropped first, so a receiver that falls behind gets the latest value
  // next rather than every value in turn. What stays keeps the order it was posted in.
  void PostLatest(const IPCRecord& record);
  // True when a ping reached the receiver's window.
  bool Ping();

  std::size_t QueuedCount() const;
  // Records dropped from the full send queue so far.
  std::uint64_t DroppedCount() const { return m_dropped.Total(); }
  const std::string& WindowTitle() const { return m_windowTitle; }
  // The bound of one delivery (IPC_SEND_TIMEOUT_MS unless changed).
  void SetTimeout(DWORD ms) { m_timeoutMs = ms; }
  DWORD Timeout() const { return m_timeoutMs; }

 private:
  void TxRun();
  HWND Receiver(bool search);
  void Enqueue(const IPCRecord& record, bool latest);

  CIPCSharedMemory m_memory;
  std::uint8_t* m_records = nullptr;
  std::string m_windowTitle;
  std::unique_ptr<platform::NamedMutex> m_turn;  // senders of every process take turns on the buffer
  platform::Event m_sendLock{false, true};  // held from copy-in to copy-back
  std::atomic<std::thread::id> m_sendOwner{};  // the thread holding m_sendLock
  std::atomic<DWORD> m_timeoutMs{IPC_SEND_TIMEOUT_MS};
  std::atomic<bool> m_unanswered{false};  // the last delivery timed out
  std::mutex m_windowLock;                  // the cached handle
  HWND m_window = nullptr;
  mutable std::mutex m_queueLock;
  std::deque<CIPCQueueEntry> m_queue;
  CIPCDropCounter m_dropped;  // guarded by m_queueLock
  platform::Event m_queued;  // wakes the sender thread at once
  Thread m_thread;
};

class CIPCReceiver;

// The receiver's hidden, titled top-level window.
class CIPCReceiverWnd {
 public:
  CIPCReceiverWnd() = default;
  virtual ~CIPCReceiverWnd();
  CIPCReceiverWnd(const CIPCReceiverWnd&) = delete;
  CIPCReceiverWnd& operator=(const CIPCReceiverWnd&) = delete;

  // Creates the window titled "IPCObj." + receiverName on the calling thread.
  bool Create(const char* receiverName, CIPCReceiver* owner);
  void Destroy();
  HWND GetSafeHwnd() const { return m_hWnd; }

 private:
  friend class CIPCReceiver;
  LRESULT OnIPCMessage(WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
  CIPCReceiver* m_owner = nullptr;
  std::mutex m_queueLock;
  std::deque<CIPCQueueEntry> m_queue;
  CIPCDropCounter m_dropped;  // guarded by m_queueLock
};

class CIPCReceiver {
 public:
  CIPCReceiver() = default;
  virtual ~CIPCReceiver();  // records still queued are freed without notify
  CIPCReceiver(const CIPCReceiver&) = delete;
  CIPCReceiver& operator=(const CIPCReceiver&) = delete;

  // Opens the buffer and creates the window on the calling thread. 0 or E_FAIL.
  HRESULT Open(const char* receiverName, const char* bufferName, std::size_t size = IPC_BUFFER_SIZE);
  // Closes the window and the buffer. Called from inside notify (directly or from a pumped
  // wait below it), the close waits until the outermost notify has returned, so the record
  // being served still gets its answer.
  void Close();
  bool IsOpen() const;

  // Hands every queued record to notify, oldest first (on the window's thread).
  void ProcessQueue();
  // The body of WM_IPC_MESSAGE.
  LRESULT OnMessage(WPARAM wParam, LPARAM lParam);
  std::size_t QueuedCount();
  // Records dropped from the full receive queue so far.
  std::uint64_t DroppedCount() const { return m_window.m_dropped.Total(); }
  HWND GetSafeHwnd() const { return m_window.GetSafeHwnd(); }

  // The owner's handler; for a synchronous record its answer fields go back to the sender.
  // A derived class calls Close() in its own destructor, so no message reaches a half-gone
  // object.
  virtual LONG notify(IPCRecord* record) = 0;

 private:
  void CloseNow();
  struct Serving {
    CIPCReceiver& receiver;
    explicit Serving(CIPCReceiver& r) : receiver(r) { ++receiver.m_serving; }
    ~Serving() { --receiver.m_serving; }
  };

  CIPCSharedMemory m_memory;
  std::uint8_t* m_records = nullptr;
  CIPCReceiverWnd m_window;
  int m_serving = 0;          // notify calls running on the window's thread
  bool m_closePending = false;
};
