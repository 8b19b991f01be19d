// Whole files as bytes, for tests that look at what a program wrote or give it input.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The bytes of a file; empty when it cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held with these bytes.
inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The 276-byte header of a table file as the program writes it: mark, complete flag, name,
// record count and next id (little-endian); the record lines follow it.
inline std::string TableFileHeaderBytes(const std::string& name, std::uint32_t records, std::uint32_t nextId) {
  std::string bytes(276, '\0');
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  put(0, 0x1B0014E3u);
  put(4, 1);
  bytes.replace(8, name.size(), name);
  put(268, records);
  put(272, nextId);
  return bytes;
}

// The files of a folder whose names start with `prefix`, in name order; none when the folder
// cannot be read.
inline std::vector<std::filesystem::path> FilesStarting(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace testsupport
