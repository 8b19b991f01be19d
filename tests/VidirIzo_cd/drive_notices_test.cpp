// The drives' media changes: what a udev event of the block subsystem means, and the notices a
// virtual drive's tray gives as a user handles it.
#include "CdTestSupport.h"

#include <functional>
#include <vector>

#include "platform/devices/DriveNotices.h"
#include "platform/devices/VirtualDrive.h"

using namespace platform;
using cdtest::TempDir;

namespace {

// The text is the kind, the node and, when there is one, the mount folder, parted by spaces, as in
// "remove vcd7 /media/disc". No change gives "-", so a table can expect it like any other result.
std::string Describe(const std::optional<DriveChange>& c) {
  if (!c) return "-";
  // Indexed by the numeric value of the notice, so the words must stay in the enumerators' order:
  // 0 arrival, 1 query-remove, 2 remove.
  const char* kinds[] = {"arrival", "query-remove", "remove"};
  return std::string(kinds[static_cast<int>(c->notice)]) + " " + c->node + (c->mountFolder.empty() ? "" : " " + c->mountFolder);
}

TEST(DriveNotices, UdevEventsOfCdDrives) {
  using Props = std::map<std::string, std::string>;
  const struct {
    const char* action;
    Props props;
    const char* want;
  } cases[] = {
      {"change", {{"ID_CDROM", "1"}, {"DISK_MEDIA_CHANGE", "1"}, {"ID_CDROM_MEDIA", "1"}}, "arrival /dev/sr0"},
      {"change", {{"ID_CDROM", "1"}, {"DISK_MEDIA_CHANGE", "1"}}, "remove /dev/sr0"},
      {"change", {{"ID_CDROM", "1"}, {"DISK_EJECT_REQUEST", "1"}, {"ID_CDROM_MEDIA", "1"}}, "query-remove /dev/sr0"},
      {"change", {{"ID_CDROM", "1"}}, "-"},                              // some other change
      {"change", {{"DISK_MEDIA_CHANGE", "1"}}, "-"},                     // a card reader, not a CD drive
      {"add", {{"ID_CDROM", "1"}, {"DISK_MEDIA_CHANGE", "1"}}, "-"},     // the drive itself came
      {"change", {{"ID_CDROM", "0"}, {"DISK_MEDIA_CHANGE", "1"}}, "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(DriveChangeFromUdev(c.action, "/dev/sr0", c.props)), c.want) << c.action;
  // Without a device node there is nothing to report, though the same properties gave a removal
  // for /dev/sr0 in the table.
  EXPECT_EQ(Describe(DriveChangeFromUdev("change", "", {{"ID_CDROM", "1"}, {"DISK_MEDIA_CHANGE", "1"}})), "-");
}

TEST(DriveNotices, VirtualTrayTellsEveryFeedWhileItLives) {
  TempDir dir;
  const std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({2}));
  const std::string other = cdtest::MakeImage(dir, "e", cdtest::Tracks({3}));
  VirtualDriveDescription desc;
  desc.rootFolder = "/media/disc";
  auto d = VirtualDrive::Create("vcd7", "", desc, nullptr);
  ASSERT_TRUE(d);
  std::vector<std::string> heard, second;
  // cdb is taken by value, so its bytes outlive the Execute call that reads them through a plain
  // pointer. The length is fixed at 6, so only six-byte commands may be passed.
  auto command = [&](std::vector<uint8_t> cdb) {
    ScsiCommand c;
    c.cdb = cdb.data();
    c.cdbLength = 6;
    d->Execute(c);
  };
  // The disc put in spins up, tells of its change, then reads: it arrives then.
  auto untilReady = [&] {
    for (int i = 0; i < 3; ++i) command({0, 0, 0, 0, 0, 0});
  };
  auto feed = std::make_unique<DriveNoticeFeed>([&](const DriveChange& c) { heard.push_back(Describe(c)); });
  {
    // Lives only to the end of this block: it hears the first arrival, and nothing from the steps
    // below may reach second afterwards.
    DriveNoticeFeed also([&](const DriveChange& c) { second.push_back(Describe(c)); });
    ASSERT_TRUE(d->InsertDisc(cue, nullptr));
    EXPECT_TRUE(second.empty()) << "not before it answers ready";
    untilReady();
  }
  EXPECT_EQ(second, std::vector<std::string>{"arrival vcd7 /media/disc"});
  // The steps share one drive and run in order, each starting from the tray state the one before
  // left, so reordering them changes the expected notices. The disc taken out before it read gives
  // two removes and no arrival, since it leaves before the commands that would make it ready.
  const struct {
    const char* step;
    std::function<void()> act;
    std::vector<std::string> want;
  } steps[] = {
      {"ready again", [&] { untilReady(); }, {}},
      {"another disc", [&] { d->InsertDisc(other, nullptr); untilReady(); }, {"remove vcd7 /media/disc", "arrival vcd7 /media/disc"}},
      {"locked eject", [&] { d->LockDoor(true); d->Eject(); d->LockDoor(false); }, {}},
      {"eject", [&] { d->Eject(); }, {"remove vcd7 /media/disc"}},
      {"eject again", [&] { d->Eject(); }, {}},
      {"close", [&] { d->CloseTray(); untilReady(); }, {"arrival vcd7 /media/disc"}},
      {"ejected by command", [&] { command({0x1B, 0, 0, 0, 2, 0}); }, {"remove vcd7 /media/disc"}},
      {"loaded by command", [&] { command({0x1B, 0, 0, 0, 3, 0}); untilReady(); }, {"arrival vcd7 /media/disc"}},
      {"put in, taken out before it read", [&] { d->Eject(); d->CloseTray(); d->RemoveDisc(); untilReady(); },
       {"remove vcd7 /media/disc", "remove vcd7 /media/disc"}},
      {"closed empty", [&] { d->CloseTray(); untilReady(); }, {}},
  };
  for (const auto& s : steps) {
    // Emptied first, so that want holds the notices of this step alone.
    heard.clear();
    s.act();
    EXPECT_EQ(heard, s.want) << s.step;
  }
  feed.reset();
  heard.clear();
  d->InsertDisc(cue, nullptr);
  untilReady();
  EXPECT_TRUE(heard.empty()) << "an ended feed hears nothing";
  // Still the one arrival heard inside the block.
  EXPECT_EQ(second.size(), 1u);
}

}  // namespace
