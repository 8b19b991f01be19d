// Where the programs keep their files: program folder, runtime, config and state folders.
#pragma once

#include <string>

namespace platform {

// Folder of the running executable (the install folder); HALVIO_PROGRAM_DIR overrides it.
std::string ProgramDir();

// Per-user folder for named objects (sockets, locks, mappings): created 0700 and checked to
// belong to the user. $HALVIO_RUNTIME_DIR, else $XDG_RUNTIME_DIR/halvio, else /tmp/halvio-<uid>.
// Returns an empty string when no safe folder can be had.
std::string RuntimeDir();

// Per-user configuration folder (registry store): $HALVIO_CONFIG_DIR, else
// $XDG_CONFIG_HOME/Halvio, else ~/.config/Halvio. Created on demand.
std::string ConfigDir();
// The same folder, not made: for readers, who must leave a home without it as it was.
std::string ConfigDirPath();

// The "Windows folder" (calibration and installer logs, pending file operations):
// $HALVIO_STATE_DIR, else $XDG_STATE_HOME/Halvio, else ~/.local/state/Halvio. Created on demand.
std::string StateDir();
// The same folder, not made.
std::string StateDirPath();

// Creates the folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string& path, unsigned mode = 0700);

}  // namespace platform
