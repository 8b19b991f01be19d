/*
 * Listens for the udev events of one subsystem on its own thread and hands those with an action
 * and a device node to a callback. Watch sets up the monitor, the eventfd and the callback before
 * it starts the thread; Stop signals the eventfd, joins the thread and only then frees what Run
 * was using. The callback runs on the monitor thread, so it must not call Stop, which would make
 * that thread join itself.
 */
#include "platform/devices/UdevMonitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace platform {

UdevMonitor::UdevMonitor() = default;

UdevMonitor::~UdevMonitor() { Stop(); }

bool UdevMonitor::Start(const std::string& subsystem, Callback cb) {
  return Watch(subsystem, [cb = std::move(cb)](const UdevEvent& e) { cb(e.action, e.devnode); });
}

bool UdevMonitor::Watch(const std::string& subsystem, EventCallback cb) {
  Stop();
  udev_ = udev_new();
  if (!udev_) return false;
  mon_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (!mon_ || udev_monitor_filter_add_match_subsystem_devtype(mon_, subsystem.c_str(), nullptr) < 0 ||
      udev_monitor_enable_receiving(mon_) < 0) {
    Stop();
    return false;
  }
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  cb_ = std::move(cb);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void UdevMonitor::Stop() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
  }
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
  // The unref calls return null, so a second Stop finds nothing left to free.
  if (mon_) mon_ = udev_monitor_unref(mon_);
  if (udev_) udev_ = udev_unref(udev_);
}

void UdevMonitor::Run() {
  int fd = udev_monitor_get_fd(mon_);
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[1].revents & POLLIN) return;
    if (!(p[0].revents & POLLIN)) continue;
    udev_device* dev = udev_monitor_receive_device(mon_);
    if (!dev) continue;
    const char* action = udev_device_get_action(dev);
    const char* node = udev_device_get_devnode(dev);
    if (action && node && cb_) {
      // The strings belong to dev; the event takes copies before dev is released below.
      UdevEvent e{action, node, {}};
      udev_list_entry* entry = nullptr;
      udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(dev)) {
        const char* value = udev_list_entry_get_value(entry);
        e.properties[udev_list_entry_get_name(entry)] = value ? value : "";
      }
      cb_(e);
    }
    udev_device_unref(dev);
  }
}

}  // namespace platform
