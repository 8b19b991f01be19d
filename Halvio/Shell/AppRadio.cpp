// Radio requests to the tray monitor and the receiver of its records.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "Diag.h"
#include "FilePath.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/SourceRequests.h"
#include "platform/core/Folders.h"
#include "platform/core/Window.h"
#include "platform/os/FileCreateWatch.h"
#include "platform/os/Process.h"
#include "platform/ui/Wnd.h"

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to `ms` for `answers` to hold. A program's receiver appears as a socket moved into
// the runtime folder, so each arrival there wakes the wait; where the folder can't be watched
// it looks again every 100 ms.
template <class Answers>
bool WaitForReceiver(Answers answers, int ms) {
  using Clock = std::chrono::steady_clock;
  // The deadline is on the steady clock, so a change of the system time neither shortens nor
  // stretches the wait.
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  std::mutex lock;
  std::condition_variable arrived;
  unsigned arrivals = 0;
  auto arrival = [&](const std::string&) {
    {
      // The count changes under the same lock the waiter holds while it tests it, so the
      // notification can't slip in between the test and the sleep.
      std::lock_guard hold(lock);
      ++arrivals;
    }
    arrived.notify_all();
  };
  // Declared after what its thread reaches: stopped before that goes away.
  platform::FileCreateWatch watch;
  const std::string dir = platform::RuntimeDir();
  const bool watching = !dir.empty() && watch.Start({dir}, arrival, 1);
  for (;;) {
    unsigned seen;
    {
      std::lock_guard hold(lock);
      // The count is taken before the receiver is asked. A socket that arrives while answers()
      // runs makes the count differ, and the wait below returns at once instead of sleeping
      // through it.
      seen = arrivals;
    }
    // Asked before the deadline is looked at, so there is at least one try even with `ms` 0, and
    // one last try after the time has run out.
    if (answers()) return true;
    const auto now = Clock::now();
    if (now >= end) return false;
    std::unique_lock hold(lock);
    // When the folder is watched, one wait may last to the deadline; otherwise it is cut into
    // slices of 100 ms, the last one shortened to end at the deadline.
    arrived.wait_until(hold, watching ? end : std::min(end, now + std::chrono::milliseconds(100)),
                       [&] { return arrivals != seen; });
  }
}

}  // namespace

// Takes a raw record whose first four bytes hold its total size; the caller must own at least that
// many readable bytes. A size below the header or above the buffer drops the record silently,
// before anything is copied into the fixed-size copy.
void CControlTestApp::PostRadioMessage(const void* record) {
  if (!record) return;
  std::uint32_t size = 0;
  std::memcpy(&size, record, 4);
  if (size < IPC_HEADER_SIZE || size > IPC_BUFFER_SIZE) return;
  IPCRecord copy;
  std::memcpy(copy.data(), record, size);
  PostRadioMessage(copy);
}

void CControlTestApp::PostRadioMessage(const IPCRecord& record) {
  // Noted before the record is posted, so the request is already known when a source report comes
  // back for it; notify() compares such reports with it.
  shell::SourceRequests().Sent(record.type(), static_cast<int>(record.Word(12)));
  m_ipcSender.Post(record);
}

HRESULT CControlTestApp::SendRadioMessage(IPCRecord* record, int* reply) {
  if (reply) *reply = 0;
  LRESULT result = 0;
  // Type and value are read before the send, because the answer comes back in the same record and
  // may overwrite word 12, as QueryThreshold relies on.
  const std::uint32_t type = record ? record->type() : 0;
  const int value = record ? static_cast<int>(record->Word(12)) : 0;
  // On a failed send the caller's reply stays at the 0 set above and the request is not noted.
  if (m_ipcSender.SendSync(record, &result) != S_OK) return E_FAIL;
  // A request the radio refused gets no report.
  if (static_cast<int>(result) >= 0) shell::SourceRequests().Sent(type, value);
  if (reply) *reply = static_cast<int>(result);
  return S_OK;
}

int CControlTestApp::IsMonitorConnected() { return m_ipcSender.Ping() ? 1 : 0; }

void CControlTestApp::ProcessRadioMessages() { ProcessQueue(); }

// Makes sure the tray monitor runs, then asks it for the connected radio. Returns 0 only when the
// monitor can't be started or doesn't answer within five seconds; a monitor without a radio still
// gives 1.
int CControlTestApp::runMiniApp() {
  bool started = false;
  if (!IsMonitorConnected()) {
    const std::string monitor = PathString::join(m_moduleFolder.c_str(), "HalvioMonitor");
    std::string error;
    if (platform::StartProcess({monitor}, {}, &error) < 0) {
      CommentPrintf("CControlTestApp::runMiniApp: can't start '%s': %s\n", monitor.c_str(), error.c_str());
      return 0;
    }
    started = true;
    if (!WaitForReceiver([this] { return IsMonitorConnected() != 0; }, 5000)) return 0;
  }
  int reply = 0;
  // A monitor that was already running is asked once. One just started is asked up to 12 times
  // with 11 pauses of 250 ms, so the pauses add at most 2.75 seconds.
  const int sends = started ? 12 : 1;
  for (int n = 1; n <= sends; ++n) {
    IPCRecord rec(VM_GetConnectedType);
    SendRadioMessage(&rec, &reply);
    // The pause gives a monitor just started its time to find the radio before it is asked
    // again; the answer itself has come with the send, so after the last one nothing waits.
    if (reply || n == sends) break;
    Sleep(250);
  }
  CommentPrintf("CControlTestApp::runMiniApp: lres = 0x%08x\n", static_cast<unsigned>(reply));
  // The connection type is in bits 16 to 23 of the reply: 0x00020001 gives 2. A reply of 0 leaves
  // the earlier type in place.
  if (reply) m_connectionType = (static_cast<unsigned>(reply) >> 16) & 0xFF;

  ReadRadioConfiguration();
  PostRadioMessage(IPCRecord(VM_GetUSBDongleFirmwareVersionType));
  return 1;
}

void CControlTestApp::ReadRadioConfiguration() {
  IPCRecord config(VM_GetConfigurationType);
  SendRadioMessage(&config, nullptr);
  // The version text doubles as the sign of an answer: the configuration code is believed only
  // when the text is not empty.
  const std::string text = config.GetText("version");
  if (!text.empty()) {
    const int code = static_cast<int>(config.Get("configuration"));
    CommentPrintf("VM_GetConfiguration returns %s, %d\n", text.c_str(), code);
    m_countryCode = code;
    // Stored so that a later read without an answer can fall back to the last country code the
    // radio gave; the default is 1 when none was ever stored.
    WriteProfileInt("General", "CountryCode", code);
  } else {
    m_countryCode = GetProfileInt("General", "CountryCode", 1);
  }
  m_newFirmware = shell::IsNewFirmware(text) ? 1 : 0;
}

void CControlTestApp::SyncRadioClock() {
  if (!m_connected) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  CommentPrintf("Time(asctime) = %s\n", text);
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  CommentPrintf("Time(_strtime) = %s\n", text);
  // The radio gets local time, not UTC, taken from the same clock reading as the two log lines
  // above.
  IPCRecord rec(VM_SetTODType);
  rec.Set("hour", local.tm_hour);
  rec.Set("minute", local.tm_min);
  rec.Set("second", local.tm_sec);
  SendRadioMessage(&rec, nullptr);
}

namespace {

// Sends one number in word 12, the word SendRadioMessage also notes for source requests. The
// radio's reply becomes the HRESULT, so a negative reply reads as a failure just as a failed send
// does; callers that must tell them apart can look at `reply`, which is 0 after a failed send.
HRESULT SendValue(CControlTestApp& app, std::uint32_t type, int value, int* reply = nullptr) {
  IPCRecord rec(type);
  rec.SetWord(12, static_cast<std::uint32_t>(value));
  int r = 0;
  const HRESULT hr = app.SendRadioMessage(&rec, &r);
  if (reply) *reply = r;
  return hr == S_OK ? static_cast<HRESULT>(r) : E_FAIL;
}

int SendMute(CControlTestApp& app, std::uint32_t type, int value) {
  IPCRecord rec(type);
  rec.SetWord(12, static_cast<std::uint32_t>(value));
  if (app.SendRadioMessage(&rec, nullptr) != S_OK) return 0;
  // The answer is read from word 16 of the record that was sent, not from the reply; 0 also stands
  // for a failed send.
  return static_cast<int>(rec.Word(16));
}

// The wanted pair travels in words 12 and 16, and the resulting pair comes back in words 20 and
// 24. `out` is not touched when the send fails.
HRESULT SendLevels(CControlTestApp& app, std::uint32_t type, int out[2], const int in[2]) {
  IPCRecord rec(type);
  rec.SetWord(12, static_cast<std::uint32_t>(in[0]));
  rec.SetWord(16, static_cast<std::uint32_t>(in[1]));
  if (app.SendRadioMessage(&rec, nullptr) != S_OK) return E_FAIL;
  out[0] = static_cast<int>(rec.Word(20));
  out[1] = static_cast<int>(rec.Word(24));
  return S_OK;
}

}  // namespace

HRESULT CControlTestApp::SetBuzzer(int value) { return SendValue(*this, VM_BuzzerType, value); }
HRESULT CControlTestApp::SetRadioMute(int value) { return SendValue(*this, VM_SetMuteType, value); }
int CControlTestApp::SetMasterOutputMute(int value) { return SendMute(*this, VM_SetMasterOutputMuteType, value); }
int CControlTestApp::SetWaveOutMute(int value) { return SendMute(*this, VM_SetWaveOutMuteType, value); }
HRESULT CControlTestApp::SetMasterOutputVolume(int out[2], const int in[2]) {
  return SendLevels(*this, VM_SetMasterOutputVolumeType, out, in);
}
HRESULT CControlTestApp::SetWaveOutVolume(int out[2], const int in[2]) {
  return SendLevels(*this, VM_SetWaveOutVolumeType, out, in);
}
HRESULT CControlTestApp::SetCDOutVolume(int out[2], const int in[2]) {
  return SendLevels(*this, VM_SetCDOutVolumeType, out, in);
}

HRESULT CControlTestApp::SetGainStateVerified(int state) {
  auto read = [&] {
    IPCRecord rec(VM_GetGainStateType);
    int reply = 0;
    // A failed send is no state: read as 0 it would pass for "much quieter".
    if (SendRadioMessage(&rec, &reply) != S_OK) return -1;
    return reply;
  };
  int current = read();
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (current == state) return S_OK;
    if (attempt > 0) Sleep(250);
    // The result is not looked at, since the read after the pause decides whether the set took
    // effect.
    SendValue(*this, VM_SetGainStateType, state);
    Sleep(250);
    current = read();
  }
  // The loop ends without testing its last read, so that read is judged here.
  return current == state ? S_OK : E_FAIL;
}

HRESULT CControlTestApp::SimulateKey(int keyCode) {
  CommentPrintf("CControlTestApp::SimulateKey: Simulating Key = %d\n", keyCode);
  return SendValue(*this, VM_SimulateKeyType, keyCode);
}

HRESULT CControlTestApp::SetRadioVolume(int value) { return SendValue(*this, VM_SetVolumeType, value); }

HRESULT CControlTestApp::ClearThreshold() {
  IPCRecord rec(VM_ClearThresholdType);
  int reply = 0;
  return SendRadioMessage(&rec, &reply) == S_OK ? static_cast<HRESULT>(reply) : E_FAIL;
}

int CControlTestApp::QueryThreshold(int* exceeded) {
  IPCRecord rec(VM_QueryThresholdType);
  int reply = 0;
  const HRESULT hr = SendRadioMessage(&rec, &reply);
  if (exceeded) *exceeded = static_cast<int>(rec.Word(12));
  // 0 means the query was sent and answered with 0. `exceeded` is filled in either way, so it
  // means something only when this returns 0.
  return hr == S_OK && reply == 0 ? 0 : 1;
}

// Receives the monitor's records. Requests that the application can answer alone return from the
// switch; a break hands the record on to the main window, when there is one.
LONG CControlTestApp::notify(IPCRecord* record) {
  switch (record->type()) {
    case VM_GetMainWindowType: {
      HWND main = m_mainDlg ? m_mainDlg->GetSafeHwnd() : nullptr;
      record->SetWord(12, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(main)));
      return 0;
    }
    case VM_AppMessageType: {
      const std::string text = record->GetText("commandLine");
      CommentPrintf("Command line from another instance: %s\n", text.c_str());
      if (text.empty() && m_mainDlg && m_mainDlg->GetSafeHwnd()) {
        CommentPrintf("BringWindowToTop...\n");
        m_mainDlg->ShowWindow(SW_SHOW);
        m_mainDlg->SetForegroundWindow();
      }
      return 0;
    }
    case VM_WindowMessageType:
      return AutomationMessage(record);
    case VM_SourceChangeType: {
      const int source = static_cast<int>(record->Word(12));
      // A report that is not superseded goes on to the main window. A superseded one is recorded
      // as the current source but kept from the window, so the page doesn't jump back to a source
      // the user has already left.
      if (!shell::SourceRequests().Superseded(source)) break;
      CommentPrintf("CControlTestApp::notify: VKR: Source %d reported before the source %d asked for: page kept\n", source,
                    shell::SourceRequests().AwaitedSource());
      m_radioSource = source;
      return 0;
    }
    case VM_ConnectionChangeType:
      shell::SourceRequests().LinkChanged();
      CommentPrintf("CControlTestApp::notify: VM_ConnectionChangeType %d,%d\n", static_cast<int>(record->Word(16)),
                    static_cast<int>(record->Word(12)));
      // The old state is saved before it is overwritten, and both are set before the main window
      // is notified, so its handler can compare them.
      m_previousConnected = m_connected;
      m_connected = record->Word(12) != 0;
      m_connectionType = static_cast<int>(record->Word(16));
      break;
    default:
      break;
  }
  if (m_mainDlg) return m_mainDlg->notify(record);
  CommentPrintf("CControlTestApp::notify: Unhandled VKR message\n");
  return 0;
}

// Delivers a window message to one control, named by window selector (0 is the main window) and
// control id. Returns 0 when it was delivered and 1 when it was refused; the message's own result
// goes no further than the log.
LONG CControlTestApp::AutomationMessage(IPCRecord* record) {
  const std::uint32_t flags = record->Word(12);
  const std::uint32_t selector = record->Word(16);
  const int controlId = static_cast<int>(record->Word(20));
  const UINT message = record->Word(24);
  if (!shell::IsAutomationMessageAllowed(message)) return 1;
  CWnd* window = nullptr;
  if (selector == 0) window = m_mainDlg;
  else window = AutomationWindow(static_cast<int>(selector));
  if (!window || !window->GetSafeHwnd()) return 1;
  CWnd* control = window->GetDlgItem(controlId);
  if (!control || !control->GetSafeHwnd()) return 1;
  // Password fields are refused for every message, so their text can be neither read nor replaced
  // this way.
  if (control->GetStyle() & ES_PASSWORD) return 1;
  constexpr std::size_t kData = 36, kArea = 512;
  std::uint8_t* area = record->data() + kData;
  // Each parameter is either a plain number or, when its flag bit is set, an offset into the
  // record's 512-byte data area that is turned into a pointer. Offset 100 becomes area + 100; 512
  // or more is refused.
  auto argument = [&](std::uint32_t bit, std::uint32_t field, WPARAM* value) {
    if (!(flags & bit)) {
      *value = field;
      return true;
    }
    if (field >= kArea) return false;
    *value = reinterpret_cast<WPARAM>(area + field);
    return true;
  };
  WPARAM wParam = 0, lParamW = 0;
  if (!argument(1, record->Word(28), &wParam) || !argument(2, record->Word(32), &lParamW)) return 1;
  // Texts travel only through the data area, within its bounds.
  if (message == WM_GETTEXT) {
    if (!(flags & 2)) return 1;
    const std::uint32_t offset = record->Word(32);
    const std::uint32_t room = kArea - offset;
    // The character limit is cut to what is left behind the offset: at offset 500 there is room
    // for 12 bytes, so a request for 200 becomes 12.
    wParam = std::min<WPARAM>(wParam, room);
  } else if (message == WM_SETTEXT) {
    if (!(flags & 2)) return 1;
    // The last byte of the area is made zero, so a text that fills the area still ends inside it.
    area[kArea - 1] = 0;
    if (std::memchr(area + record->Word(32), 0, kArea - record->Word(32)) == nullptr) return 1;
  } else if ((flags & 3) != 0) {
    // Other messages take plain numbers only; a flag that asks for a pointer into the area refuses
    // them.
    return 1;
  }
  // SendMessage returns after the control has handled the message, so a text that was asked for is
  // already in the record's data area when this method returns.
  const LRESULT result = control->SendMessage(message, wParam, static_cast<LPARAM>(lParamW));
  if (message == WM_GETTEXT)
    CommentPrintf("WM_GETTEXT: ret=%d, wParam=%d, lParam=0x%x '%s'\n", static_cast<int>(result), static_cast<int>(wParam),
                  static_cast<unsigned>(record->Word(32)), reinterpret_cast<const char*>(lParamW));
  return 0;
}
