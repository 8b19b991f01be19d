// Hash keys of the library's lookup indexes. Keys agree with the lookups' compare rules: texts
// equal under the rule have equal keys (the case-insensitive key folds ASCII letters and counts
// each run of other characters as one mark, since case pairs never cross that line).
#pragma once

#include <cstdint>
#include <string_view>

class CRecord;

namespace library_keys {

std::uint64_t NoCase(std::string_view text);
std::uint64_t Exact(std::string_view text);

std::uint64_t CategoryName(CRecord* r);
std::uint64_t ArtistName(CRecord* r);  // artists and composers
std::uint64_t AlbumName(CRecord* r);
std::uint64_t AlbumTOC(CRecord* r);
std::uint64_t AlbumUniqueId(CRecord* r);
std::uint64_t AlbumFolder(CRecord* r);
std::uint64_t TrackTitle(CRecord* r);
std::uint64_t TrackFile(CRecord* r);
std::uint64_t TrackCDTrack(CRecord* r);
std::uint64_t TrackAlbum(CRecord* r);
std::uint64_t TrackFileKey(CRecord* r);
std::uint64_t PlaylistName(CRecord* r);
std::uint64_t WebName(CRecord* r);
std::uint64_t WebURL(CRecord* r);

std::uint64_t CDTrack(std::string_view uniqueId, int number);
// A track's file key within its album, without case.
std::uint64_t AlbumFileKey(std::uint32_t album, std::string_view fileKey);

}  // namespace library_keys
