#include "platform/net/Connection.h"

#include <fstream>
#include <sstream>

namespace platform {

namespace {

// IPv4: "Iface Destination Gateway Flags ..." in hex; a default route has destination and
// mask 0 and the up flag (1).
bool HasDefault4(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // heading
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
    if (!(f >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    unsigned long fl = 0;
    try {
      fl = std::stoul(flags, nullptr, 16);
    } catch (...) {
      continue;
    }
    if (dest == "00000000" && mask == "00000000" && (fl & 1) && iface != "lo") return true;
  }
  return false;
}

// IPv6: "dest destlen src srclen nexthop metric refcnt use flags iface"; default: ::/0, up (1),
// not a rejection (0x0200), not loopback.
bool HasDefault6(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string dest, destLen, src, srcLen, hop, metric, refcnt, use, flags, iface;
    if (!(f >> dest >> destLen >> src >> srcLen >> hop >> metric >> refcnt >> use >> flags >> iface)) continue;
    unsigned long fl = 0;
    try {
      fl = std::stoul(flags, nullptr, 16);
    } catch (...) {
      continue;
    }
    if (dest == std::string(32, '0') && destLen == "00" && (fl & 1) && !(fl & 0x200) && iface != "lo") return true;
  }
  return false;
}

}  // namespace

bool IsConnected(const std::string& route4, const std::string& route6) {
  return HasDefault4(route4) || HasDefault6(route6);
}

}  // namespace platform
