// Media changes of CD drives as the program hears them: a disc arrived, the drive was asked to
// eject, the disc went. Real drives are heard through a udev monitor on the block subsystem,
// virtual drives tell of their own tray.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class UdevMonitor;

enum class DriveNotice { Arrival, QueryRemove, RemoveComplete };

struct DriveChange {
  DriveNotice notice = DriveNotice::Arrival;
  std::string node;         // the drive ("/dev/sr0", "vcd0")
  std::string mountFolder;  // where its disc's files were seen, or ""
};

// What a udev event of the block subsystem means for a CD drive: a media change (the disc
// came or went) or an eject request; nothing for other devices and events.
std::optional<DriveChange> DriveChangeFromUdev(const std::string& action, const std::string& devnode,
                                               const std::map<std::string, std::string>& properties);

// Tells every listener of a change (virtual drives call it for their tray).
void RaiseDriveNotice(const DriveChange& change);

// Hears the changes of every drive while it lives; the callback runs on the thread that made
// the change (the udev monitor's, or the one that handled a virtual tray).
class DriveNoticeFeed {
 public:
  using Callback = std::function<void(const DriveChange&)>;
  explicit DriveNoticeFeed(Callback cb);
  ~DriveNoticeFeed();
  DriveNoticeFeed(const DriveNoticeFeed&) = delete;
  DriveNoticeFeed& operator=(const DriveNoticeFeed&) = delete;

  // False when udev cannot be reached: then only virtual drives are heard.
  bool HearsRealDrives() const { return udev_ != nullptr; }

 private:
  int id_ = 0;
  std::unique_ptr<UdevMonitor> udev_;
};

}  // namespace platform
