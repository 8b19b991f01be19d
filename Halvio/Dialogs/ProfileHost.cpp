/*
 * Resolves the stored Music folder to a normalised full path, taking the platform's default when
 * none is stored and the program folder as the base of a relative one.
 */
#include "Halvio/Dialogs/ProfileHost.h"

#include <filesystem>
#include <system_error>

#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Library/MusicFolder.h"
#include "platform/shell/Desktop.h"

namespace fs = std::filesystem;

std::string IProfileHost::MusicFolder() {
  const std::string program = ControlsApp()->m_programFolder;
  fs::path music = StoredMusicFolder(*this);
  if (music.empty()) music = platform::DefaultMusicDir();
  if (music.is_relative()) music = fs::path(program) / music;
  std::error_code ec;
  fs::path full = fs::absolute(music, ec);
  // If the conversion fails, the joined path serves instead.
  return (ec ? music : full).lexically_normal().string();
}
