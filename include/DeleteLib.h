// Deferred file operations and file associations.
//
// "At the next restart" means at the user's next start of one of our programs: scheduled
// moves, copies and deletions wait in a pending list in the state folder, and every program
// calls RunPendingFileOperations() early at start. The Wininit functions keep the classic
// [rename] section of "Wininit.ini" in the same folder, which is carried out the same way.
#pragma once

#include <string>

#include "Argv.h"
#include "platform/core/Types.h"

// The full form of the path of an existing file (there are no short names here); empty when
// the file does not exist or the path is null.
std::string GetShortPath(const char* path);
// A "%08lX.tmp" name beside the target that no file has yet.
std::string MakeTempFileName(const char* target);

std::string WininitPath();
HRESULT ReadWininitRename(strargv& lines);
HRESULT WriteWininitRename(const strargv& lines);
// Adds "NUL=source" (no destination) or "destination=source" once.
HRESULT WininitRename(const char* source, const char* destination);

HRESULT MoveFileAtReboot(const char* source, const char* destination);
HRESULT DeleteFileAtReboot(const char* path);
// Copies at once when it can (the target is replaced by rename, so even a running program
// can be replaced); else copies beside the target and schedules the replacement.
HRESULT CopyFileAtReboot(const char* source, const char* target);

// Carries out the scheduled operations (pending list, then Wininit.ini [rename] lines) and
// clears them; returns how many succeeded. Operations that fail are dropped.
int RunPendingFileOperations();
std::string PendingFileOperationsPath();

// The registration of a file type under HKEY_CLASSES_ROOT: the extension's owner (ProgID),
// the previous owner in "Prior Player", the type's description, icon and shell verbs.
// Claims are mirrored to the desktop: an application entry for the ProgID with the MIME
// types of its extensions and the user's default applications; restoring undoes them.
class FileAssociation {
 public:
  FileAssociation() = default;
  virtual ~FileAssociation() = default;

  HRESULT create(const char* progId);  // stores the ProgID and creates its key; 0
  void reset();
  const std::string& progId() const { return m_progId; }

  HRESULT claimExtension(const char* extension);  // ".mp3"
  HRESULT restoreExtension(const char* extension);
  HRESULT getPriorPlayer(const char* extension, std::string& out);
  HRESULT getDescription(std::string& out);
  HRESULT setDescription(const char* text);
  HRESULT getDefaultIcon(std::string& file, int* index);
  HRESULT setDefaultIcon(const char* file, int index);
  HRESULT getShellCommand(const char* verb, std::string& out);
  HRESULT setShellCommand(const char* verb, const char* command);
  HRESULT getVerbText(const char* verb, std::string& out);
  HRESULT setVerbText(const char* verb, const char* text);

  // The desktop entry that stands for the ProgID ("halvio-<progid>.desktop").
  std::string desktopId() const;

 private:
  void syncDesktopEntry();
  std::string m_progId;
};
