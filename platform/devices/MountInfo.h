// Where a block device's file system is mounted, from the kernel's mount table.
#pragma once

#include <string>

namespace platform {

// The folder where the device with this major:minor number is mounted at the root of its
// file system, read from a mountinfo file; the first such mount listed, with the kernel's
// octal escapes undone. "" when the device is not mounted.
std::string MountFolderOfDevice(unsigned major, unsigned minor, const std::string& mountinfo = "/proc/self/mountinfo");

// The same for a device node (its device number); "" for anything that is not a block device.
std::string MountFolderOfNode(const std::string& node, const std::string& mountinfo = "/proc/self/mountinfo");

}  // namespace platform
