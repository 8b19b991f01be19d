// Rows of the playlist trees (the editor's and the main window's): what each row stands for,
// what it says, and how the trees are filled from the music library. No window is involved;
// the tree controls copy these rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Halvio/Library/MusicTables.h"

namespace playlists {

// Item data of a row: the kind in the high 4 bits, a record id in the low 28 bits.
enum RowKind : std::uint32_t {
  kPlaylistRow = 1,   // PlaylistTable id
  kTrackLine = 2,     // TrackTable id: a track listed under an album, artist, composer or type item
  kAlbumItem = 3,     // PlaylistItem ids from here on
  kArtistItem = 4,
  kCategoryItem = 5,
  kComposerItem = 6,
  kTrackItem = 7,
};

constexpr std::uint32_t MakeData(std::uint32_t kind, RecordId id) { return (kind << 28) | (id & 0x0FFFFFFFu); }
constexpr std::uint32_t KindOf(std::uint32_t data) { return data >> 28; }
constexpr RecordId IdOf(std::uint32_t data) { return data & 0x0FFFFFFFu; }
constexpr bool IsPlayItemKind(std::uint32_t kind) { return kind >= kAlbumItem && kind <= kTrackItem; }

// The row kind of a play item type (0 track ... 4 category); 0 for an unknown type.
std::uint32_t RowKindOfItemType(int type);
// The play item type that a finder row stands for, by the grid's table mode (0 category,
// 1 track, 2 artist, 3 composer, 4 album, 5 playing queue); -1 for an unknown mode.
int ItemTypeOfFinderMode(int mode);

struct Row {
  std::string text;
  std::uint32_t data = 0;
  bool expanded = false;
  // An album, artist, category or composer item whose track lines are made only when first
  // asked for (they are not in children).
  bool linesToCome = false;
  std::vector<Row> children;
};

// Playlist row texts: the fill form carries the size when it is not 0; the short form (after a
// rename or an item delete) never does.
std::string PlaylistText(const CPlaylistRecord& playlist, bool withSize);
// A track listed under an item, as the fill writes it: "%s     (%s" and the size part.
std::string TrackLineText(const CTrackRecord& track);
// A track line rebuilt after a move: the title with track number, album and time, and
// "[NOT FOUND] " in front when the file is gone.
std::string MovedTrackLineText(CVelkMusicTables& tables, CTrackRecord& track);

// The row of one play item with its track lines (the fill's form, or the move's form); false
// when the item's target is missing or reaches no playable file (it gets no row then).
// Without `lines` the track lines are left to come.
bool MakeItemRow(CVelkMusicTables& tables, const CPlayItemRecord& item, Row* out, bool movedLines = false,
                 bool lines = true);
// How many track lines the fill gives the item row with this data (0 for other rows).
int TrackLineCount(CVelkMusicTables& tables, std::uint32_t data);
// The playable tracks of a play item's target, in the library's order.
std::vector<RecordId> ItemTracks(CVelkMusicTables& tables, const CPlayItemRecord& item);

// Every playlist in table order with its items (by position) and their track lines; without
// `lines` the track lines are left to come.
std::vector<Row> BuildPlaylistRows(CVelkMusicTables& tables, bool lines = true);

// The tooltip summary of a row; never fails, whatever the tables hold.
std::string TooltipText(CVelkMusicTables& tables, std::uint32_t data);

// A play entry collected from tree rows: the track, the row's data and the row itself.
struct TreeEntry {
  RecordId trackId = 0;
  std::uint32_t data = 0;
  std::uintptr_t item = 0;
};
// Navigation of a tree control, by opaque item handles (0 = none).
struct TreeWalk {
  std::function<std::uintptr_t(std::uintptr_t)> firstChild;
  std::function<std::uintptr_t(std::uintptr_t)> nextSibling;
  std::function<std::uint32_t(std::uintptr_t)> data;
};
// The track entries from item on (item and its following siblings, each container's rows
// below it); with single only item itself.
void CollectTreeEntries(CVelkMusicTables& tables, const TreeWalk& walk, std::uintptr_t item,
                        std::vector<TreeEntry>* out, bool single);

}  // namespace playlists
