// The playlist editor's changes to the music library, without windows: play items added,
// renumbered, moved and removed, playlists made, renamed and removed, music files and M3U
// lists dropped, each edit saved at once, and the one-step Undo of the last saved edit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Halvio/Library/MusicTables.h"

namespace playlists {

// Whether a finder record may become a play item of the given type (its target reaches a
// playable file).
bool ItemQualifies(CVelkMusicTables& tables, int type, RecordId target);
// A new play item at position 0 (renumbering sets its place); its id.
RecordId AddPlayItem(CVelkMusicTables& tables, RecordId playlist, RecordId target, int type);
// Positions 1, 2, 3 ... for the playlist's items in the given (tree) order.
void Renumber(CVelkMusicTables& tables, RecordId playlist, const std::vector<RecordId>& itemsInOrder);
// The item joins another playlist; false when it does not exist.
bool MoveItem(CVelkMusicTables& tables, RecordId item, RecordId playlist);
// The playlist's items, then the playlist itself.
void DeletePlaylist(CVelkMusicTables& tables, RecordId playlist);
void DeleteItem(CVelkMusicTables& tables, RecordId item);
// The name exactly as typed (an empty text gives an empty name).
bool RenamePlaylist(CVelkMusicTables& tables, RecordId playlist, const std::string& name);
// The playlist's expanded flag, so the trees open it the same way next time.
void SetExpanded(CVelkMusicTables& tables, RecordId playlist, bool expanded);

// Bounds of an M3U list read from outside.
constexpr std::size_t kMaxListBytes = 4u << 20;
constexpr std::size_t kMaxListLines = 20000;

// The entries of an M3U list as full paths: comment and blank lines skipped, '/' and '\'
// both separate folders, relative entries are taken from the list's folder. A list that is
// not a regular file, or larger than the bounds, gives nothing.
std::vector<std::string> ReadM3uEntries(const std::string& listPath);
// True for a .wav, .mp3 or .wma name (case ignored).
bool HasMusicExtension(const std::string& path);
bool IsM3uName(const std::string& path);
// A regular file that the quick media test recognises.
bool PassesQuickTest(const std::string& path);
// A music file, or an M3U list with at least one entry that passes the quick test.
bool IsMediaFile(const std::string& path);
// The file's title: the name without folder and extension.
std::string FileTitle(const std::string& path);

// Reads the file in full and adds it to the library (or finds it there): the track id, or 0
// when the file is not a readable music file or the library refuses it.
RecordId ImportTrack(CVelkMusicTables& tables, const std::string& path, bool* added = nullptr);

// Files dropped on a tree row: every music file, and every readable entry of each list with
// a recognised entry, imported in drop order; their track ids. Non-media files are skipped.
struct DropImport {
  std::vector<RecordId> tracks;
  bool anyMedia = false;  // at least one dropped file was a media file
  bool added = false;     // the library took a new track
};
DropImport ImportDroppedFiles(CVelkMusicTables& tables, const std::vector<std::string>& files);

// Files dropped where no row takes them: each M3U list fills the playlist of its title (case
// ignored) or a new one of exactly that title; the music files together make one new playlist
// named from "New Playlist". The tables are brought up to date but not saved. True when
// anything was added to a playlist or the library.
bool MakePlaylistsFromDrop(CVelkMusicTables& tables, const std::vector<std::string>& files,
                           const std::string& newPlaylistName);

// Deleting finder items (by the grid's table mode: 0 category, 1 track, 2 artist, 3 composer,
// 4 album): the tracks with a file that the items reach, each once, in item order.
std::vector<RecordId> AffectedTracks(CVelkMusicTables& tables, int finderMode, const std::vector<RecordId>& ids);
// Whether an item reaches the track (its own tracks, then its albums' tracks).
bool ItemReachesTrack(CVelkMusicTables& tables, int finderMode, RecordId id, RecordId track);
// After a category, artist or composer is deleted its members lose their link to it; true when
// a link so cleared counts as a change (categories and artists; not composers).
bool ClearOwnerLinks(CVelkMusicTables& tables, int finderMode, RecordId id);

// The one-step Undo of the editor. Before each editor save both playlist tables' files become
// their backups together, so the backups are the state before that edit; a later save that
// rewrites either table ends the chance to undo (the windows that save the library also
// switch it off themselves).
class EditorUndo {
 public:
  // Saves the whole library after an editor edit and offers Undo; the save's result.
  int SaveEdit(CVelkMusicTables& tables);
  // True while the backups still hold the state before the last editor edit.
  bool Available(const CVelkMusicTables& tables) const;
  void Disable() { m_available = false; }
  // Restores both playlist tables from their backups and recomputes the totals; false when
  // Undo was not available (nothing changes then).
  bool Undo(CVelkMusicTables& tables);

 private:
  bool m_available = false;
  bool m_hadFile[2] = {false, false};
  std::string m_saved[2];  // the identity of each table file as the editor's save left it
};

}  // namespace playlists
