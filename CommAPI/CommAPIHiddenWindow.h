// The radio link's own hidden window: it hears the mixer's change notices and the arrival
// and removal of USB HID devices, and switches the link between the USB adapter and the
// serial port when the adapter comes or goes.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/Types.h"
#include "platform/core/Window.h"

namespace platform {
class UdevMonitor;
}

class VLKTormaRadio;

constexpr UINT MM_MIXM_LINE_CHANGE = 0x3D0;
constexpr UINT MM_MIXM_CONTROL_CHANGE = 0x3D1;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

class CCommAPIHiddenWindow {
 public:
  explicit CCommAPIHiddenWindow(VLKTormaRadio* radio);
  ~CCommAPIHiddenWindow();

  // Creates the window as a child of `parent` on the calling thread.
  bool Create(HWND parent);
  void DestroyWindow();
  HWND Handle() const { return hwnd_; }

  // Sets the window that receives the posted messages and starts listening for HID devices.
  int RegisterDeviceNotify(HWND notify);

  // A HID device node came ("add") or went ("remove"); queued for the window's thread.
  // The udev monitor calls it; so may anything that stands in for a device.
  void NotifyDevice(const std::string& action, const std::string& path);

  LRESULT OnMixerControlChange(WPARAM wParam, LPARAM lParam);
  LRESULT OnQueryAlarmState();
  LRESULT OnAlarmsCorrected();
  LRESULT OnDeviceChange(WPARAM event, const std::string& path);

 private:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

  VLKTormaRadio* radio_;
  HWND hwnd_ = nullptr;
  HWND notify_ = nullptr;
  std::unique_ptr<platform::UdevMonitor> monitor_;
  std::mutex lock_;
  std::deque<std::string> paths_;  // device paths of the queued WM_DEVICECHANGE messages
};
