// Device arrival and removal on a udev subsystem (such as "hidraw"), reported from a
// monitor thread.
#pragma once

#include <functional>
#include <string>
#include <thread>

struct udev;
struct udev_monitor;

namespace platform {

class UdevMonitor {
 public:
  // action is "add" or "remove"; devnode the device node ("/dev/hidraw3").
  using Callback = std::function<void(const std::string& action, const std::string& devnode)>;

  UdevMonitor();
  ~UdevMonitor();
  UdevMonitor(const UdevMonitor&) = delete;
  UdevMonitor& operator=(const UdevMonitor&) = delete;

  // False when udev cannot be reached (no udev in a container): then nothing is reported.
  bool Start(const std::string& subsystem, Callback cb);
  void Stop();

 private:
  void Run();
  ::udev* udev_ = nullptr;
  ::udev_monitor* mon_ = nullptr;
  int wakeFd_ = -1;
  Callback cb_;
  std::thread thread_;
};

}  // namespace platform
