/*
 * Finds a mount point by scanning the mount table for a device number. A node is first turned into
 * its number, then looked up the same way.
 */
#include "platform/devices/MountInfo.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace platform {

namespace {

// Turns a backslash and three octal digits into one byte: \040 is 0*64 + 4*8 + 0 = 32, a space. A
// first digit above 3 would not fit a byte, so such text is copied unchanged.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::string MountFolderOfDevice(unsigned major, unsigned minor, const std::string& mountinfo) {
  std::ifstream in(mountinfo);
  const std::string want = std::to_string(major) + ":" + std::to_string(minor);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    // Blanks inside paths are escaped, so splitting at white space is reliable.
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    // A bind mount of a folder inside the disc is not where the disc's root is.
    if (device == want && root == "/") return Unescape(point);
  }
  return "";
}

std::string MountFolderOfNode(const std::string& node, const std::string& mountinfo) {
  struct stat st {};
  // stat follows links, so an alias of the node works too.
  if (node.empty() || ::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return "";
  return MountFolderOfDevice(::major(st.st_rdev), ::minor(st.st_rdev), mountinfo);
}

}  // namespace platform
