// Whether the machine is on a network: a default route exists.
#pragma once

#include <string>

namespace platform {

// True when the IPv4 or IPv6 routing table (as /proc/net/route and /proc/net/ipv6_route
// show it, or the files given) holds a default route that is up.
bool IsConnected(const std::string& route4 = "/proc/net/route", const std::string& route6 = "/proc/net/ipv6_route");

}  // namespace platform
