// Profile-file functions (Halvio.INI and friends) with the semantics of the Windows ones:
// case-insensitive section and key names, defaults, NUL-separated enumeration lists,
// truncation to the caller's buffer, deletion through null arguments, CR LF lines.
// Every call reads the file afresh under a shared lock, so writes of other processes are
// seen at once; writes take the exclusive lock and replace the file atomically (0600 when new).
// A profile that is there but cannot be read is never replaced: the writers return FALSE.
// A file name without a folder lives in the "Windows folder" (platform::StateDir()).
#pragma once

#include "platform/core/Types.h"

#include <optional>
#include <string>
#include <vector>

// section == nullptr: the section names; key == nullptr: the key names of the section.
// Lists are NUL-separated with a final extra NUL; a list that does not fit is cut at size-2.
// A value that does not fit is cut at size-1. Returns the characters copied, without the NUL.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, DWORD size, const char* fileName);

// The leading decimal number of the value (sign allowed); the default when the key is absent or empty.
UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName);

// "key=value" lines of a section, NUL-separated, final extra NUL; cut at size-2.
DWORD GetPrivateProfileSection(const char* section, char* buffer, DWORD size, const char* fileName);

DWORD GetPrivateProfileSectionNames(char* buffer, DWORD size, const char* fileName);

// value == nullptr deletes the key; key == nullptr deletes the whole section.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);

// Replaces a whole section by "key=value" pairs given NUL-separated; nullptr deletes it.
BOOL WritePrivateProfileSection(const char* section, const char* pairs, const char* fileName);

namespace platform {

// String forms for new code.
std::optional<std::string> ProfileValue(const std::string& file, const std::string& section, const std::string& key);
std::vector<std::string> ProfileSectionNames(const std::string& file);
std::vector<std::string> ProfileKeyNames(const std::string& file, const std::string& section);

// Whether the profile is there but cannot be read (no right to, a folder in its place): the
// readers then give the defaults and the writers refuse, so that it is never written over.
bool ProfileUnreadable(const std::string& file);

// Where a profile file name resolves to.
std::string ProfilePath(const std::string& fileName);

// Case-insensitive ASCII compare shared by the profile and registry code.
bool EqualsNoCase(const std::string& a, const std::string& b);

}  // namespace platform
