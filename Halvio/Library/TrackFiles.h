// Helpers shared by the import and the track file operations of the music library.
#pragma once

#include <cstdint>
#include <string>

class MediaInfo;

namespace library_files {

// "Track " and a digit: a CD track title that the CD lookup has not yet replaced.
bool IsLookupTitle(const std::string& title);
bool NamedNoCase(const std::string& name, const char* text);
// A track's format field from a media description: bit rate, media kind, variable-rate bit.
std::uint32_t TrackFormat(const MediaInfo& info);

// Path pieces: the folder ("/" at the top, "." for a bare name), the name, the name without
// its extension, the extension without its dot.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
std::string TitleOf(const std::string& path);
std::string ExtensionOf(const std::string& path);

}  // namespace library_files
