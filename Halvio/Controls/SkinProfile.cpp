/*
 * Keeps integer settings in one INI file, whose path is worked out from the program folder on each
 * call so that reading and writing meet in the same file.
 */
#include "Halvio/Controls/SkinProfile.h"

#include <charconv>

#include "Halvio/Controls/ControlsApp.h"
#include "platform/os/Profile.h"

std::string SkinProfilePath() { return SettingsFilePath("Halvio.INI"); }

std::string SettingsFilePath(const std::string& name) {
  if (name.empty() || name.front() == '/') return name;
  return ControlsApp()->m_programFolder + "/" + name;
}

int SkinProfileInt(const char* section, const char* key, int defaultValue) {
  return static_cast<int>(GetPrivateProfileInt(section, key, defaultValue, SkinProfilePath().c_str()));
}

void WriteSkinProfileInt(const char* section, const char* key, int value) {
  // Room for the longest int, the 11 characters of -2147483648, and for the closing zero, which
  // to_chars does not write.
  char text[16];
  const auto end = std::to_chars(text, text + sizeof(text) - 1, value).ptr;
  *end = 0;
  WritePrivateProfileString(section, key, text, SkinProfilePath().c_str());
}
