#include "IPCLink.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "VLKError.h"

CIPCSharedMemory::~CIPCSharedMemory() { Close(); }

HRESULT CIPCSharedMemory::Create(const char* name, std::size_t size) {
  Close();
  if (!name || !m_memory.Create(name, size)) return E_FAIL;
  return S_OK;
}

void CIPCSharedMemory::Close() { m_memory.Close(); }

CIPCQueueEntry::CIPCQueueEntry(const std::uint8_t* record) : m_record(std::make_unique<IPCRecord>()) {
  std::uint32_t size;
  std::memcpy(&size, record, sizeof size);
  if (size > IPC_BUFFER_SIZE) size = IPC_BUFFER_SIZE;
  std::memcpy(m_record->data(), record, size);
}

void CIPCDropCounter::Dropped(const std::string& where) {
  ++m_total;
  ++m_unreported;
  const DWORD now = GetTickCount();
  if (m_reported && now - m_lastReport < 1000) return;
  LogError(&GlobalErrorLog(), __FILE__, __LINE__, "%s full: %llu records dropped", where.c_str(),
           static_cast<unsigned long long>(m_unreported));
  m_unreported = 0;
  m_lastReport = now;
  m_reported = true;
}

// ---- sender ----

CIPCSender::CIPCSender() = default;

CIPCSender::~CIPCSender() { Close(); }

HRESULT CIPCSender::Open(const char* receiverName, const char* bufferName, std::size_t size) {
  m_thread.stop();
  m_memory.Close();
  m_records = nullptr;
  if (!receiverName || !bufferName || size < IPC_HEADER_SIZE || FAILED(m_memory.Create(bufferName, size))) {
    m_memory.Close();
    return E_FAIL;
  }
  m_records = m_memory.View();
  m_windowTitle = std::string("IPCObj.") + receiverName;
  m_turn = std::make_unique<platform::NamedMutex>(bufferName);
  {
    std::lock_guard lock(m_windowLock);
    m_window = FindWindow(nullptr, m_windowTitle.c_str());
  }
  m_thread.start([this] { TxRun(); }, "CIPCSender::TxRun");
  return S_OK;
}

void CIPCSender::Close() {
  m_thread.stop();
  m_memory.Close();
  m_records = nullptr;
}

bool CIPCSender::IsOpen() const { return m_memory.IsOpen() && m_records; }

HWND CIPCSender::Receiver(bool search) {
  std::lock_guard lock(m_windowLock);
  // Asking another process whether its window lives costs a round of system calls at every
  // record; the send finds out, and Send searches again when it found the handle gone.
  if (search || !m_window || IsWindowKnownGone(m_window)) m_window = FindWindow(nullptr, m_windowTitle.c_str());
  return m_window;
}

HRESULT CIPCSender::Send(IPCRecord* record, WPARAM wParam, LRESULT* result) {
  if (result) *result = 0;
  if (!IsOpen() || !record) return E_FAIL;
  std::uint32_t size = record->size();
  if (size < IPC_HEADER_SIZE || size > m_memory.Size()) return E_FAIL;  // never past the buffer
  HWND window = Receiver(false);
  if (!window) return E_FAIL;
  // A handler that runs while this thread's own send waits cannot have the buffer: refused
  // at once rather than waiting for itself.
  if (m_sendOwner.load() == std::this_thread::get_id()) {
    LogError(&GlobalErrorLog(), __FILE__, __LINE__, "CIPCSender::Send: nested send to %s refused",
             m_windowTitle.c_str());
    return E_FAIL;
  }
  const DWORD bound = m_unanswered ? std::min<DWORD>(m_timeoutMs, IPC_UNANSWERED_TIMEOUT_MS) : m_timeoutMs.load();
  const DWORD start = GetTickCount();
  auto left = [&]() -> DWORD {
    const DWORD spent = GetTickCount() - start;
    return spent >= bound ? 0 : bound - spent;
  };
  // Senders take turns on the one buffer from copy-in to copy-back: the threads of this
  // sender through the send lock, every process through the named lock. Waiting for either
  // keeps serving messages sent to this thread's windows; the whole delivery is bounded.
  if (!m_sendLock.Wait(left(), platform::Pump::Sent)) return E_FAIL;  // another thread's send is stuck
  m_sendOwner = std::this_thread::get_id();
  struct Release {
    CIPCSender& sender;
    ~Release() {
      sender.m_sendOwner = std::thread::id();
      sender.m_sendLock.Set();
    }
  } release{*this};
  platform::NamedMutex& turn = *m_turn;
  if (!turn.Lock(left(), platform::Pump::Sent)) {
    m_unanswered = true;  // another process's send is stuck on the same receiver
    return E_FAIL;
  }
  struct TurnEnd {
    platform::NamedMutex& turn;
    ~TurnEnd() { turn.Unlock(); }
  } turnEnd{turn};
  std::memcpy(m_records, record->data(), size);
  LRESULT answer = 0;
  DWORD remaining = left();
  bool sent = remaining > 0 && SendMessageTimeout(window, WM_IPC_MESSAGE, wParam, 0, SMTO_NORMAL, remaining, &answer);
  if (!sent && IsWindowKnownGone(window)) {
    // The receiver went since its window was found (it restarted): a handle known gone took
    // nothing, so the record goes once to the window of that title now.
    HWND again = Receiver(true);
    remaining = left();
    if (again && again != window && remaining > 0)
      sent = SendMessageTimeout(again, WM_IPC_MESSAGE, wParam, 0, SMTO_NORMAL, remaining, &answer);
  }
  if (!sent) {
    if (remaining == 0 || GetTickCount() - start >= bound) {
      if (!m_unanswered.exchange(true))
        LogError(&GlobalErrorLog(), __FILE__, __LINE__, "CIPCSender::Send: %s gave no answer within %u ms",
                 m_windowTitle.c_str(), static_cast<unsigned>(bound));
    }
    return E_FAIL;
  }
  m_unanswered = false;
  std::memcpy(record->data(), m_records, size);
  if (result) *result = answer;
  return S_OK;
}

HRESULT CIPCSender::SendSync(IPCRecord* record, LRESULT* result) { return Send(record, IPC_SYNC, result); }

void CIPCSender::Post(const IPCRecord& record) { Enqueue(record, false); }

void CIPCSender::PostLatest(const IPCRecord& record) { Enqueue(record, true); }

void CIPCSender::Enqueue(const IPCRecord& record, bool latest) {
  if (!IsOpen()) return;
  std::uint32_t size = record.size();
  if (size < IPC_HEADER_SIZE || size > m_memory.Size()) return;
  {
    std::lock_guard lock(m_queueLock);
    if (latest) {
      // The older value goes rather than being overwritten in its place: the receiver then
      // sees what was posted, in order, less the values already outdated.
      const std::uint32_t type = record.type();
      std::erase_if(m_queue, [type](const CIPCQueueEntry& e) { return e.Record().type() == type; });
    }
    if (m_queue.size() >= IPC_QUEUE_LIMIT) {
      m_queue.pop_front();
      m_dropped.Dropped("CIPCSender::Post: send queue to " + m_windowTitle);
    }
    m_queue.emplace_back(record.data());
  }
  m_queued.Set();
}

bool CIPCSender::Ping() {
  if (!IsOpen()) return false;
  IPCRecord ping;
  ping.SetWord(0, IPC_HEADER_SIZE);
  ping.SetWord(4, VM_PingType);
  return Send(&ping, IPC_PING, nullptr) == S_OK;
}

std::size_t CIPCSender::QueuedCount() const {
  std::lock_guard lock(m_queueLock);
  return m_queue.size();
}

void CIPCSender::TxRun() {
  while (!m_thread.stopRequested()) {
    std::optional<CIPCQueueEntry> entry;
    {
      std::lock_guard lock(m_queueLock);
      if (!m_queue.empty()) {
        entry.emplace(std::move(m_queue.front()));
        m_queue.pop_front();
      }
    }
    if (!entry) {
      m_queued.Wait(10);  // posts wake it at once; the stop flag is seen within 10 ms
      continue;
    }
    Send(&entry->Record(), IPC_QUEUED, nullptr);  // a record that cannot go is dropped
  }
}

// ---- receiver ----

CIPCReceiverWnd::~CIPCReceiverWnd() { Destroy(); }

bool CIPCReceiverWnd::Create(const char* receiverName, CIPCReceiver* owner) {
  Destroy();
  m_owner = owner;
  std::string title = std::string("IPCObj.") + (receiverName ? receiverName : "");
  m_hWnd = CreateMessageWindow(
      [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (msg == WM_IPC_MESSAGE) return OnIPCMessage(wParam, lParam);
        if (msg == WM_CLOSE) DestroyWindow(hwnd);
        return 0;
      },
      title);
  return m_hWnd != nullptr;
}

void CIPCReceiverWnd::Destroy() {
  if (!m_hWnd) return;
  // Only the window's own thread may destroy it; from elsewhere, ask that thread to.
  if (!DestroyWindow(m_hWnd)) SendMessage(m_hWnd, WM_CLOSE, 0, 0);
  m_hWnd = nullptr;
}

LRESULT CIPCReceiverWnd::OnIPCMessage(WPARAM wParam, LPARAM lParam) {
  return m_owner ? m_owner->OnMessage(wParam, lParam) : 0;
}

CIPCReceiver::~CIPCReceiver() { CloseNow(); }

HRESULT CIPCReceiver::Open(const char* receiverName, const char* bufferName, std::size_t size) {
  Close();
  if (receiverName && size >= IPC_HEADER_SIZE && SUCCEEDED(m_memory.Create(bufferName, size))) {
    m_records = m_memory.View();
    if (m_window.Create(receiverName, this)) return S_OK;
  }
  Close();
  return E_FAIL;
}

void CIPCReceiver::Close() {
  if (m_serving > 0) {
    m_closePending = true;
    return;
  }
  CloseNow();
}

void CIPCReceiver::CloseNow() {
  m_closePending = false;
  m_window.Destroy();
  m_memory.Close();
  m_records = nullptr;
}

bool CIPCReceiver::IsOpen() const { return m_window.GetSafeHwnd() && m_memory.IsOpen() && !m_closePending; }

LRESULT CIPCReceiver::OnMessage(WPARAM wParam, LPARAM) {
  if (!IsOpen() || !m_records) return 0;
  if (wParam == IPC_PING) return 0;
  // The buffer is written by another process, which may change it at any moment: it is read
  // once, into a record of our own, and only that copy is checked and used.
  IPCRecord record;
  const std::size_t span = std::min(m_memory.Size(), sizeof(IPCRecord));
  std::memcpy(record.data(), m_records, span);
  if (const char* why = IPCCheckRecord(record.data(), span)) {
    LogError(&GlobalErrorLog(), __FILE__, __LINE__, "CIPCReceiver::OnMessage: record dropped (%s): size %u, type 0x%X",
             why, record.size(), record.type());
    return wParam == IPC_QUEUED ? 0 : -1;
  }
  const std::uint32_t size = record.size();
  std::memset(record.data() + size, 0, sizeof(IPCRecord) - size);
  const IPCRecord asked = record;
  IPCTerminateTexts(record.data(), size);
  if (wParam != IPC_QUEUED) {
    LONG result;
    {
      Serving serving(*this);
      result = notify(&record);
    }
    // The answer fields travel back; a close asked for meanwhile happens after that. A sender
    // that gave up has let the next one write its record: that one is not overwritten.
    if (m_records && std::memcmp(m_records, asked.data(), size) == 0)
      std::memcpy(m_records, record.data(), size);
    else if (m_records)
      LogError(&GlobalErrorLog(), __FILE__, __LINE__, "CIPCReceiver::OnMessage: sender of type 0x%X gave up; answer dropped",
               record.type());
    if (m_closePending && m_serving == 0) CloseNow();
    return result;
  }
  CIPCQueueEntry entry(record.data());
  std::lock_guard lock(m_window.m_queueLock);
  if (m_window.m_queue.size() >= IPC_QUEUE_LIMIT) {
    m_window.m_queue.pop_front();
    m_window.m_dropped.Dropped("CIPCReceiver::OnMessage: receive queue");
  }
  m_window.m_queue.push_back(std::move(entry));
  return 0;
}

void CIPCReceiver::ProcessQueue() {
  while (IsOpen()) {
    std::optional<CIPCQueueEntry> entry;
    {
      std::lock_guard lock(m_window.m_queueLock);
      if (m_window.m_queue.empty()) return;
      entry.emplace(std::move(m_window.m_queue.front()));
      m_window.m_queue.pop_front();
    }
    {
      Serving serving(*this);
      notify(&entry->Record());
    }
    if (m_closePending && m_serving == 0) CloseNow();
  }
}

std::size_t CIPCReceiver::QueuedCount() {
  std::lock_guard lock(m_window.m_queueLock);
  return m_window.m_queue.size();
}
