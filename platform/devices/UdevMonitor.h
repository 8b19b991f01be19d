// Device arrival and removal on a udev subsystem (such as "hidraw"), reported from a
// monitor thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <thread>

struct udev;
struct udev_monitor;

namespace platform {

struct UdevEvent {
  std::string action;   // "add", "remove", "change"...
  std::string devnode;  // "/dev/hidraw3"
  std::map<std::string, std::string> properties;  // DISK_MEDIA_CHANGE=1, ID_CDROM=1...
};

class UdevMonitor {
 public:
  // action is "add" or "remove"; devnode the device node ("/dev/hidraw3").
  using Callback = std::function<void(const std::string& action, const std::string& devnode)>;
  using EventCallback = std::function<void(const UdevEvent& event)>;

  UdevMonitor();
  ~UdevMonitor();
  UdevMonitor(const UdevMonitor&) = delete;
  UdevMonitor& operator=(const UdevMonitor&) = delete;

  // False when udev cannot be reached (no udev in a container): then nothing is reported.
  bool Start(const std::string& subsystem, Callback cb);
  // The same with each event's properties.
  bool Watch(const std::string& subsystem, EventCallback cb);
  void Stop();

 private:
  void Run();
  ::udev* udev_ = nullptr;
  ::udev_monitor* mon_ = nullptr;
  int wakeFd_ = -1;
  EventCallback cb_;
  std::thread thread_;
};

}  // namespace platform
