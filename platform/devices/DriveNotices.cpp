#include "platform/devices/DriveNotices.h"

#include <mutex>

#include "platform/devices/MountInfo.h"
#include "platform/devices/UdevMonitor.h"

namespace platform {

namespace {

struct Listeners {
  // Held while a callback runs, so that a feed that ends waits for its last call.
  std::mutex mutex;
  std::map<int, DriveNoticeFeed::Callback> callbacks;
  int next = 1;
};

Listeners& TheListeners() {
  static Listeners listeners;
  return listeners;
}

bool Set(const std::map<std::string, std::string>& properties, const char* key) {
  auto it = properties.find(key);
  return it != properties.end() && it->second == "1";
}

}  // namespace

std::optional<DriveChange> DriveChangeFromUdev(const std::string& action, const std::string& devnode,
                                               const std::map<std::string, std::string>& properties) {
  if (action != "change" || devnode.empty() || !Set(properties, "ID_CDROM")) return std::nullopt;
  DriveChange c;
  c.node = devnode;
  if (Set(properties, "DISK_EJECT_REQUEST"))
    c.notice = DriveNotice::QueryRemove;
  else if (Set(properties, "DISK_MEDIA_CHANGE"))
    c.notice = Set(properties, "ID_CDROM_MEDIA") ? DriveNotice::Arrival : DriveNotice::RemoveComplete;
  else
    return std::nullopt;
  return c;
}

void RaiseDriveNotice(const DriveChange& change) {
  Listeners& l = TheListeners();
  std::lock_guard g(l.mutex);
  for (auto& [id, cb] : l.callbacks) cb(change);
}

namespace {

// A real drive's change reaches only the feed whose monitor heard it.
void TellFeed(int id, const DriveChange& change) {
  Listeners& l = TheListeners();
  std::lock_guard g(l.mutex);
  if (auto it = l.callbacks.find(id); it != l.callbacks.end()) it->second(change);
}

}  // namespace

DriveNoticeFeed::DriveNoticeFeed(Callback cb) {
  Listeners& l = TheListeners();
  {
    std::lock_guard g(l.mutex);
    id_ = l.next++;
    l.callbacks[id_] = std::move(cb);
  }
  udev_ = std::make_unique<UdevMonitor>();
  const bool heard = udev_->Watch("block", [id = id_](const UdevEvent& e) {
    std::optional<DriveChange> c = DriveChangeFromUdev(e.action, e.devnode, e.properties);
    if (!c) return;
    // Still mounted when the eject is asked for; after the disc went, whatever is left.
    c->mountFolder = MountFolderOfNode(c->node);
    TellFeed(id, *c);
  });
  if (!heard) udev_.reset();
}

DriveNoticeFeed::~DriveNoticeFeed() {
  udev_.reset();
  Listeners& l = TheListeners();
  std::lock_guard g(l.mutex);
  l.callbacks.erase(id_);
}

}  // namespace platform
