// Where a CD drive's disc shows its files: the mount table read by device number.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Halvio/Dialogs/RipTestDialogs.h"
#include "platform/devices/MountInfo.h"
#include "tests/Setup/SetupBench.h"

TEST(DriveLookup, MountTableByDeviceNumber) {
  TempFolder tmp;
  const std::string table = tmp.path() + "/mountinfo";
  std::ofstream(table) << "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                          "40 22 11:0 /music /srv/bound ro - iso9660 /dev/sr0 ro\n"
                          "41 22 11:0 / /media/user/HALVIO\\040CD ro,nosuid - iso9660 /dev/sr0 ro\n"
                          "42 22 11:1 / /media/user/HALVIO\\040CD1 ro - iso9660 /dev/sr1 ro\n"
                          "43 22 11:0 / /media/second ro - iso9660 /dev/sr0 ro\n"
                          "garbage line\n";
  struct Case {
    unsigned major, minor;
    const char* folder;
  };
  // Two drives of one model are two devices, each with its own folder; a bind mount of a
  // folder inside the disc is not its root; the first root mount wins.
  const Case cases[] = {{11, 0, "/media/user/HALVIO CD"}, {11, 1, "/media/user/HALVIO CD1"}, {8, 1, "/"}, {11, 2, ""}};
  for (const auto& c : cases) EXPECT_EQ(platform::MountFolderOfDevice(c.major, c.minor, table), c.folder);
  EXPECT_EQ(platform::MountFolderOfDevice(11, 0, tmp.path() + "/missing"), "");
  // A node that is no block device has no folder; no folder never means the current one.
  EXPECT_EQ(platform::MountFolderOfNode(table, table), "");
  EXPECT_EQ(platform::MountFolderOfNode("", table), "");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  std::ofstream("VELKCD.DAT") << "marker in the current folder";
  EXPECT_FALSE(HasInstallCdMarker(""));
  std::filesystem::current_path(cwd);
}
