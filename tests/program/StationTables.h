// The station tables of the program's "Tables" folder as a test gives them before a start: the
// AM/FM tables of ZIP codes and the web-station table, whose stations a port nothing listens on
// refuses.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Files.h"

namespace program {

struct Station {
  const char* zip;
  int kHz;
  const char* call;
};

// An AM/FM station table file as the program writes it: the header (mark, complete flag, name,
// record count, next id; little-endian), then a line a station in the schema's column order
// (id, name, location, other, signal, ZIP code, frequency, call sign, preset, category, home
// page).
inline std::string StationTable(const std::string& name, const std::vector<Station>& stations) {
  std::string bytes = testsupport::TableFileHeaderBytes(name, static_cast<std::uint32_t>(stations.size()),
                                                        static_cast<std::uint32_t>(stations.size() + 1));
  int id = 0;
  for (const Station& s : stations)
    bytes += std::to_string(++id) + "," + s.call + " Radio,Springfield,,3," + s.zip + "," + std::to_string(s.kHz) + "," +
             s.call + ",0,Rock,\r\n";
  return bytes;
}

// The web-station table as the program's "Tables" folder holds it: one station a line, the
// directory's stations naming their supplier.
struct WebLine {
  const char* name;
  std::string url;
  const char* supplier;
};
inline void WriteWebTable(const std::filesystem::path& file, const std::vector<WebLine>& lines) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  for (const WebLine& l : lines) out << "0,0," << l.name << ",0,Jazz,Rig City,," << l.url << ",," << l.supplier << ",,,\r\n";
}

// A loopback port nothing listens on: taken from the system and given back at once.
inline int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 9;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace program
