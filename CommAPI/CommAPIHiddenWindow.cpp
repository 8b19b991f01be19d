/*
 * Turns mixer and HID device notices into radio events and moves the link between USB and serial.
 * Device notices arrive through NotifyDevice, which queues the path and posts a message;
 * WindowProc later takes the path out and hands it to OnDeviceChange. That handler stops the frame
 * thread, changes the link state and starts the thread again, which then opens the chosen
 * transport. Results go to the owner or to the window given to RegisterDeviceNotify.
 */
#include "CommAPI/CommAPIHiddenWindow.h"

#include <chrono>
#include <thread>

#include "CommAPI/LinkState.h"
#include "CommAPI/RadioMessages.h"
#include "CommAPI/VLKTormaRadio.h"
#include "platform/devices/UdevMonitor.h"
#include "platform/media/Mixer.h"

using namespace radio::detail;

namespace {
const char* const kUnit = "HiddenWindow";
}

CCommAPIHiddenWindow::CCommAPIHiddenWindow(VLKTormaRadio* radio) : radio_(radio) {}

CCommAPIHiddenWindow::~CCommAPIHiddenWindow() { DestroyWindow(); }

bool CCommAPIHiddenWindow::Create(HWND parent) {
  Trace("Creating HiddenWindow\n");
  // The callback captures this, so the object must outlive the window; the destructor sees to
  // that.
  hwnd_ = CreateMessageWindow([this](HWND, UINT msg, WPARAM w, LPARAM l) { return WindowProc(msg, w, l); }, "", parent);
  return hwnd_ != nullptr;
}

void CCommAPIHiddenWindow::DestroyWindow() {
  // The monitor goes first, since its callback calls into this object and posts to the window.
  if (monitor_) {
    monitor_->Stop();
    monitor_.reset();
  }
  if (hwnd_) {
    // The member is cleared before the call, so a nested or repeated DestroyWindow finds nothing
    // left to destroy.
    HWND h = hwnd_;
    hwnd_ = nullptr;
    ::DestroyWindow(h);
  }
}

// Can be called again: a null window keeps the earlier one, and a monitor that failed to start is
// tried anew.
int CCommAPIHiddenWindow::RegisterDeviceNotify(HWND notify) {
  if (notify) notify_ = notify;
  if (!radio_) return 0;
  if (!monitor_) {
    monitor_ = std::make_unique<platform::UdevMonitor>();
    // Without udev (a container) arrivals are simply not heard.
    if (!monitor_->Start("hidraw", [this](const std::string& action, const std::string& node) { NotifyDevice(action, node); }))
      monitor_.reset();
  }
  return 1;
}

void CCommAPIHiddenWindow::NotifyDevice(const std::string& action, const std::string& path) {
  WPARAM event;
  if (action == "add")
    event = DBT_DEVICEARRIVAL;
  else if (action == "remove")
    event = DBT_DEVICEREMOVECOMPLETE;
  else
    return;
  // Queueing and posting happen under one lock, so paths and messages keep the same order and each
  // message finds its own path.
  std::lock_guard<std::mutex> l(lock_);
  // Without a window no message would ever take the path out again.
  if (!hwnd_) return;
  paths_.push_back(path);
  PostMessage(hwnd_, WM_DEVICECHANGE, event, 0);
}

LRESULT CCommAPIHiddenWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case MM_MIXM_CONTROL_CHANGE: return OnMixerControlChange(wParam, lParam);
    case MM_MIXM_LINE_CHANGE: return 1;
    case WM_RADIO_QUERY_ALARM_STATE: return OnQueryAlarmState();
    case WM_RADIO_ALARMS_CORRECTED: return OnAlarmsCorrected();
    case WM_DEVICECHANGE: {
      std::string path;
      {
        // The lock covers only the queue, so NotifyDevice is not held up while OnDeviceChange
        // stops and starts threads.
        std::lock_guard<std::mutex> l(lock_);
        if (paths_.empty()) return 1;
        path = paths_.front();
        paths_.pop_front();
      }
      return OnDeviceChange(wParam, path);
    }
    case WM_DESTROY:
      Trace("CommAPI: In OnDestroy of HiddenWindow\n");
      return 0;
    default: return 0;
  }
}

LRESULT CCommAPIHiddenWindow::OnMixerControlChange(WPARAM wParam, LPARAM lParam) {
  // Notices from a mixer other than the radio's are ignored.
  if (!radio_ || wParam != radio_->MixerHandle() || !radio_->OpenMixerDevice()) return 0;
  platform::Mixer* mixer = radio_->OpenMixerDevice();
  // While the link is down the master line stands in for the radio, so its volume and mute are
  // reported as the radio's own. While it is up, master and wave-out changes go out under their
  // own messages.
  bool up = L().linkUp;
  auto post = [this](UINT m, WPARAM w) {
    if (notify_) PostMessage(notify_, m, w, 0);
  };
  int left = 0, right = 0, mute = 0;
  switch (static_cast<platform::MixerControl>(lParam)) {
    case platform::MixerControl::MasterVolume:
      if (!mixer->GetVolume(platform::MixerLine::Master, left, right)) return 1;
      if (up) {
        post(WM_MASTER_VOLUME_CHANGE, static_cast<WPARAM>(left));
      } else {
        // volumeF keeps the fraction that volume drops: a left value of 5 gives 15.625 and 15.
        L().volumeF = left * 3.125;
        L().volume = static_cast<int>(L().volumeF);
        post(WM_RADIO_VOLUME_CHANGE, static_cast<WPARAM>(L().volume.load()));
      }
      break;
    case platform::MixerControl::WaveOutVolume:
      if (up && mixer->GetVolume(platform::MixerLine::WaveOut, left, right)) post(WM_WAVEOUT_VOLUME_CHANGE, static_cast<WPARAM>(left));
      break;
    case platform::MixerControl::MasterMute:
      if (!up && mixer->GetMute(platform::MixerLine::Master, mute)) post(WM_RADIO_MUTE_CHANGE, static_cast<WPARAM>(mute));
      break;
    default: break;
  }
  return 1;
}

LRESULT CCommAPIHiddenWindow::OnQueryAlarmState() {
  Trace("CHiddenWindow: Query Alarm State\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int a = 1; a <= 2; ++a) {
    // Alarms are numbered from 1 but cached from 0. The reference lets the radio's answer land in
    // the cache directly; OnAlarmsCorrected sends the cache the other way.
    AlarmCache& c = L().alarms[a - 1];
    radio_->GetAlarmState(a, &c.source, &c.hour, &c.minute, &c.preset, &c.band);
  }
  return 1;
}

LRESULT CCommAPIHiddenWindow::OnAlarmsCorrected() {
  Trace("CHiddenWindow: Alarms Corrected\n");
  for (int a = 1; a <= 2; ++a) {
    AlarmCache c = L().alarms[a - 1];
    radio_->SetAlarmState(a, c.source, c.hour, c.minute, c.preset, c.band);
  }
  return 1;
}

// Returns 0 only when the frame thread cannot be started again; events that change nothing still
// return 1.
LRESULT CCommAPIHiddenWindow::OnDeviceChange(WPARAM event, const std::string& path) {
  Link& l = L();
  if (!radio_ || !l.owner.load()) return 1;
  if (event == DBT_DEVICEARRIVAL) {
    // An adapter that was not there before is the one after those already recorded.
    size_t known;
    {
      std::lock_guard<std::mutex> a(l.adapterLock);
      known = l.adapterPaths.size();
    }
    // With one adapter recorded this asks for number 2; if there is none, the new device was
    // something else and the link stays as it is.
    if (!USBLookForHalvio(static_cast<int>(known) + 1)) return 1;
    l.adapterFound = true;
    // The frame thread reads usbInUse once as it starts and keeps to that transport, so it has to
    // end before the flag changes.
    StopProcessMessageThread();
    l.usbInUse = true;
    if (!StartProcessMessageThread()) {
      LogSystemError(kUnit, "CCommAPIHiddenWindow::OnDeviceChange: _beginthread failed for ProcessMessageThread");
      return 0;
    }
    PostToOwner(WM_RADIO_USB_ARRIVED, 0, 0);
    return 1;
  }
  if (event == DBT_DEVICEREMOVECOMPLETE) {
    // The whole device path identifies the adapter; other HID devices (a mouse) share the
    // class prefix and must not drop the radio.
    int index = -1;
    {
      std::lock_guard<std::mutex> a(l.adapterLock);
      // Setting index ends the loop right after the erase, before the shifted list is read again.
      for (size_t i = 0; i < l.adapterPaths.size() && index < 0; ++i) {
        if (l.adapterPaths[i] != path) continue;
        l.adapterPaths.erase(l.adapterPaths.begin() + static_cast<long>(i));
        index = static_cast<int>(i);
      }
    }
    // adapterLock is released by now. StopProcessMessageThread joins the frame thread, which may
    // itself need that lock in SendCommand, so holding it here could deadlock.
    if (index >= 0) {
      // adapterNumber counts from 1, so index 0 is adapter 1. Losing an adapter that is not in use
      // only shortens the list.
      if (index + 1 == l.adapterNumber && l.usbInUse) {
        StopProcessMessageThread();
        CloseAdapter();
        l.adapterFound = false;
        // With the flag cleared, the restarted frame thread opens the serial port instead.
        l.usbInUse = false;
        radio_->SelectMixer(0);
        if (!StartProcessMessageThread()) {
          LogSystemError(kUnit, "CCommAPIHiddenWindow::OnDeviceChange: _beginthread failed for ProcessMessageThread");
          return 0;
        }
        PostToOwner(WM_RADIO_USB_REMOVED, 0, 0);
      }
    }
  }
  return 1;
}
