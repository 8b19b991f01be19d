// A comma-decimal locale (de_DE.UTF-8) for the life of the object: built with localedef into
// the caller's folder (no system locale is needed), then made the process locale. Qt reads
// the environment's locale at start: the test sets the C library's, which is what printf,
// strtod and their kind follow.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

class CommaLocale {
 public:
  explicit CommaLocale(const std::filesystem::path& folder) {
    const std::filesystem::path locales = folder / "locale";
    std::filesystem::create_directories(locales);
    // localedef may warn (and say so in its status) yet make the locale: setlocale decides.
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    const int made = std::system(command.c_str());
    (void)made;
    ::setenv("LOCPATH", locales.c_str(), 1);
    m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    m_active = m_active && std::string(probe) == "1,5";
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
  // Whether numbers are now printed with a comma.
  bool Active() const { return m_active; }

 private:
  bool m_active = false;
};

}  // namespace testsupport
