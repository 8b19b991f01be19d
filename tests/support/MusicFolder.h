// A fresh folder for music files that the program's new-file watch takes. The watch refuses
// every file below a temporary folder ($TMPDIR, $TMP, $TEMP, /tmp, /var/tmp), and the test's
// own folders all lie below /tmp; so the folder is made in the build tree, or, where the
// checkout itself lies in a temporary folder, in /dev/shm.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Whether `path` begins with one of the temporary folders, compared as the watch does.
inline bool InTemporaryFolder(const std::string& path) {
  std::string system = P_tmpdir;
  while (system.size() > 1 && system.back() == '/') system.pop_back();
  std::vector<std::string> temporary{system, "/var/tmp"};
  for (const char* name : {"TMPDIR", "TMP", "TEMP"})
    if (const char* v = std::getenv(name); v && *v) temporary.push_back(v);
  for (const std::string& t : temporary)
    if (strncasecmp(path.c_str(), t.c_str(), t.size()) == 0) return true;
  return false;
}

// Makes "<base>/<prefix>-XXXXXX" in the first base outside the temporary folders; empty, with
// `why` saying what was tried, when there is none.
inline std::filesystem::path MakeMusicFolder(const std::string& prefix, std::string* why = nullptr) {
  std::vector<std::string> bases;
  if (const char* bin = std::getenv("HALVIO_TEST_BIN_DIR"); bin && *bin) bases.push_back(bin);
  bases.push_back("/dev/shm");
  std::string tried;
  for (const std::string& base : bases) {
    std::string tmpl = base + "/" + prefix + "-XXXXXX";
    if (InTemporaryFolder(tmpl)) {
      tried += " " + base + " (a temporary folder)";
      continue;
    }
    if (::mkdtemp(tmpl.data())) return tmpl;
    tried += " " + base + " (cannot make a folder there)";
  }
  if (why) *why = "no folder for music outside the temporary folders:" + tried;
  return {};
}

}  // namespace testsupport
