/*
 * Turns library records into labelled rows for the playlist trees, and turns row data back into
 * counts, tooltips and play entries. BuildPlaylistRows passes each playlist's items to
 * MakeItemRow, which resolves the target, writes the label and, if asked, adds track lines from
 * ItemTracks. In the other direction TrackLineCount, TooltipText and CollectTreeEntries split the
 * data into kind and id and look the id up again. Rows hold text and ids, not record pointers, so
 * a record deleted later shows up as a failed lookup. Playlist and album totals are read as stored
 * and must be current before rows are built.
 */
#include "Halvio/Player/PlaylistRows.h"

#include "Halvio/Persistio/TextFormat.h"

namespace playlists {

namespace {

using persistio::Dec;

// The library's lists carry ids in pointer-sized slots. The step through uintptr_t is needed
// because a pointer can't be cast directly to a narrower integer.
RecordId AsId(void* value) { return static_cast<RecordId>(reinterpret_cast<std::uintptr_t>(value)); }

std::string Time(int seconds) { return LibraryHost().FormatPlayTime(seconds); }
std::string Megs(int kb) { return persistio::Fixed(kb / 1024.0, 1) + "M"; }
// A size of 0 leaves the part out altogether, while 1536 KB gives ", 1.5M".
std::string SizePart(int kb) { return kb ? ", " + Megs(kb) : std::string(); }

// "%s tracks (%d, %s" with the size part and ")".
std::string ItemText(const std::string& name, int tracks, int seconds, int kb) {
  return name + " tracks (" + Dec(tracks) + ", " + Time(seconds) + SizePart(kb) + ")";
}

std::vector<RecordId> Ids(const dualargv& list) {
  std::vector<RecordId> ids;
  ids.reserve(static_cast<std::size_t>(list.argc()));
  for (int i = 0; i < list.argc(); ++i) ids.push_back(AsId(list.value(i)));
  return ids;
}

}  // namespace

// Item types and row kinds are numbered in different orders (a track is type 0 but kind 7), so the
// mapping has to be spelled out rather than computed.
std::uint32_t RowKindOfItemType(int type) {
  switch (type) {
    case PLAYITEM_TRACK: return kTrackItem;
    case PLAYITEM_ALBUM: return kAlbumItem;
    case PLAYITEM_ARTIST: return kArtistItem;
    case PLAYITEM_COMPOSER: return kComposerItem;
    case PLAYITEM_CATEGORY: return kCategoryItem;
    default: return 0;
  }
}

int ItemTypeOfFinderMode(int mode) {
  switch (mode) {
    case 0: return PLAYITEM_CATEGORY;
    case 1: return PLAYITEM_TRACK;
    case 2: return PLAYITEM_ARTIST;
    case 3: return PLAYITEM_COMPOSER;
    case 4: return PLAYITEM_ALBUM;
    // Modes 1 and 5 both give a track item, so a mode can't be recovered from the item type.
    case 5: return PLAYITEM_TRACK;
    default: return -1;
  }
}

// Nothing is summed here: count, time and size are the record's stored values. After an edit the
// totals must be recomputed before this text is built, or the row shows the old ones.
std::string PlaylistText(const CPlaylistRecord& p, bool withSize) {
  return p.name + " (" + Dec(p.trackCount) + " tracks, " + Time(p.seconds) +
         (withSize ? SizePart(p.size) : std::string()) + ")";
}

std::string TrackLineText(const CTrackRecord& t) {
  // Built in place: a tree fill writes tens of thousands of these.
  std::string line;
  // The 24 is only an allowance for the text after the title; a longer suffix still fits, at the
  // cost of another allocation.
  line.reserve(t.title.size() + 24);
  line += t.title;
  line += "     (";
  line += Time(t.seconds);
  if (t.size) {
    line += ", ";
    line += Megs(t.size);
  }
  line += ')';
  return line;
}

std::string MovedTrackLineText(CVelkMusicTables& tables, CTrackRecord& t) {
  // Album id 0 and an album with an empty name both lead to the short form without an album. A
  // track number of 0 or less is left out too.
  const std::string album = t.album ? tables.GetAlbumName(t.album) : std::string();
  const std::string d = Time(t.seconds);
  std::string line;
  if (album.empty())
    line = t.number > 0 ? t.title + "    (Track " + Dec(t.number) + " - " + d + ")" : t.title + "    (" + d + ")";
  else
    line = t.number > 0 ? t.title + "    (" + album + ", track " + Dec(t.number) + ": " + d + ")"
                        : t.title + "    (" + album + " " + d + ")";
  // The marker goes in last because the assignments above replace the whole line. The refresh
  // works on the record itself, which is why the track is passed as non-const.
  if (t.RefreshFileState() == 0) line.insert(0, "[NOT FOUND] ");
  return line;
}

// A track item gives one id or none. For the other types the ids come back as the library lists
// them, with no file test here, so callers test each track again. An unknown type gives an empty
// result.
std::vector<RecordId> ItemTracks(CVelkMusicTables& tables, const CPlayItemRecord& item) {
  dualargv list;
  switch (item.type) {
    case PLAYITEM_TRACK:
      if (CTrackRecord* t = tables.m_trackTable.Find(item.target); t && t->HasFile()) return {t->id};
      return {};
    case PLAYITEM_ALBUM: tables.BuildTracksByAlbum(list, tables.m_albumTable.Find(item.target)); break;
    case PLAYITEM_ARTIST: tables.BuildTracksByArtist(list, tables.m_artistTable.Find(item.target)); break;
    case PLAYITEM_COMPOSER: tables.BuildTracksByComposer(list, tables.m_composerTable.Find(item.target)); break;
    case PLAYITEM_CATEGORY: tables.BuildTracksByCategory(list, tables.m_categoryTable.Find(item.target)); break;
    default: break;
  }
  return Ids(list);
}

// The row is built locally and moved to *out only on success, so a false return leaves *out as it
// was. Track items return early: they have no lines, and both flags are ignored for them.
bool MakeItemRow(CVelkMusicTables& tables, const CPlayItemRecord& item, Row* out, bool movedLines, bool lines) {
  Row row;
  // The id is the play item's own, not its target's, so two items for the same album remain
  // separate rows.
  row.data = MakeData(RowKindOfItemType(item.type), item.id);
  switch (item.type) {
    case PLAYITEM_TRACK: {
      CTrackRecord* t = tables.m_trackTable.Find(item.target);
      if (!t || !t->HasFile()) return false;
      row.text = t->GetDisplayText();
      *out = std::move(row);
      return true;
    }
    case PLAYITEM_ALBUM: {
      CAlbumRecord* a = tables.m_albumTable.Find(item.target);
      if (!a || !tables.AlbumHasFiles(a)) return false;
      row.text = ItemText(a->name, a->trackCount, a->seconds, a->size);
      break;
    }
    case PLAYITEM_ARTIST: {
      CArtistRecord* a = tables.m_artistTable.Find(item.target);
      if (!a || !tables.ArtistHasFiles(a)) return false;
      int seconds = 0, albums = 0, tracks = 0;
      // The return value is the size in KB; the album count is filled in as well but isn't part of
      // the row text.
      int kb = a->GetTotals(&seconds, &albums, &tracks);
      row.text = ItemText(a->name, tracks, seconds, kb);
      break;
    }
    case PLAYITEM_COMPOSER: {
      CComposerRecord* c = tables.m_composerTable.Find(item.target);
      if (!c || !tables.ComposerHasFiles(c)) return false;
      int seconds = 0, albums = 0, tracks = 0;
      int kb = c->GetTotals(&seconds, &albums, &tracks);
      row.text = ItemText(c->name, tracks, seconds, kb);
      break;
    }
    case PLAYITEM_CATEGORY: {
      CCategoryRecord* k = tables.m_categoryTable.Find(item.target);
      if (!k || !tables.CategoryHasFiles(k)) return false;
      int seconds = 0, composers = 0, artists = 0, albums = 0, tracks = 0;
      int kb = k->GetTotals(&seconds, &composers, &artists, &albums, &tracks);
      row.text = ItemText(k->name, tracks, seconds, kb);
      break;
    }
    default:
      return false;
  }
  if (!lines) {
    // The flag tells an item with postponed lines from one that has none, since children is empty
    // in both cases.
    row.linesToCome = true;
    *out = std::move(row);
    return true;
  }
  const std::vector<RecordId> tracks = ItemTracks(tables, item);
  row.children.reserve(tracks.size());
  for (RecordId id : tracks) {
    CTrackRecord* t = tables.m_trackTable.Find(id);
    if (!t || !t->HasFile()) continue;
    Row line;
    // Here the id is the track's. The same track listed under two items therefore has identical
    // data in both places, and only its place in the tree tells them apart.
    line.data = MakeData(kTrackLine, t->id);
    line.text = movedLines ? MovedTrackLineText(tables, *t) : TrackLineText(*t);
    row.children.push_back(std::move(line));
  }
  *out = std::move(row);
  return true;
}

int TrackLineCount(CVelkMusicTables& tables, std::uint32_t data) {
  const std::uint32_t kind = KindOf(data);
  // This range test relies on the container kinds being consecutive, 3 to 6. Playlists (1), track
  // lines (2) and track items (7) fall outside it.
  if (kind < kAlbumItem || kind > kComposerItem) return 0;
  const CPlayItemRecord* item = tables.m_playItemTable.Find(IdOf(data));
  if (!item) return 0;
  int n = 0;
  // The test matches the one MakeItemRow uses when it adds lines. Keep the two in step, or the
  // count will differ from the lines later made.
  for (RecordId id : ItemTracks(tables, *item))
    if (CTrackRecord* t = tables.m_trackTable.Find(id); t && t->HasFile()) ++n;
  return n;
}

std::vector<Row> BuildPlaylistRows(CVelkMusicTables& tables, bool lines) {
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(tables.m_playlistTable.GetCount()));
  for (int p = 0; p < tables.m_playlistTable.GetCount(); ++p) {
    CPlaylistRecord* playlist = tables.m_playlistTable.Get(p);
    Row row;
    row.data = MakeData(kPlaylistRow, playlist->id);
    row.text = PlaylistText(*playlist, true);
    // Any non-zero value opens the row.
    row.expanded = playlist->unnamed6 != 0;
    dualargv items;
    tables.BuildPlayitemsByPlaylist(items, playlist);
    for (RecordId id : Ids(items)) {
      CPlayItemRecord* item = tables.m_playItemTable.Find(id);
      Row itemRow;
      // An item without a row is skipped, but its playlist is still added, even with no children.
      if (item && MakeItemRow(tables, *item, &itemRow, false, lines)) row.children.push_back(std::move(itemRow));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string TooltipText(CVelkMusicTables& tables, std::uint32_t data) {
  const RecordId id = IdOf(data);
  auto tracksPart = [](int tracks, int seconds) {
    // Each optional part starts with its own line break, so parts can be joined in any combination
    // without leaving blank lines.
    return tracks > 0 ? "\n" + Dec(tracks) + " Tracks\n" + Time(seconds) + " total time" : std::string();
  };
  auto sizePart = [](int kb) { return kb ? "\nTotal Size: " + Megs(kb) : std::string(); };
  const std::uint32_t kind = KindOf(data);
  if (kind == kPlaylistRow) {
    CPlaylistRecord* p = tables.m_playlistTable.Find(id);
    if (!p) return {};
    std::string text = "Playlist: " + p->name + "\n" + Dec(p->trackCount) + " tracks, " + Time(p->seconds) +
                       " total time\nTotal Size: " + Megs(p->size);
    // The limit is in KB: 665600 / 1024 = 650.0M. Exactly 650.0M gives no warning; one KB more
    // does.
    if (p->size > 665600) text += "\nWARNING: Total size too large for recording a CD.";
    return text;
  }
  if (kind == kTrackLine) {
    CTrackRecord* t = tables.m_trackTable.Find(id);
    return t ? t->GetInfoText() : std::string();
  }
  // Playlist and track line ids belong to other tables, so those kinds must be dealt with before
  // the id is looked up as a play item.
  if (!IsPlayItemKind(kind)) return {};
  CPlayItemRecord* item = tables.m_playItemTable.Find(id);
  if (!item) return {};
  switch (kind) {
    case kTrackItem: {
      CTrackRecord* t = tables.m_trackTable.Find(item->target);
      return t ? t->GetInfoText() : std::string();
    }
    case kAlbumItem: {
      CAlbumRecord* a = tables.m_albumTable.Find(item->target);
      // A play item whose target is gone still gets a bare label here, unlike a track item, which
      // gives an empty text.
      if (!a) return "Album";
      return "Album: " + a->name + tracksPart(a->trackCount, a->seconds) + sizePart(a->size);
    }
    case kArtistItem:
    case kComposerItem: {
      CArtistRecord* a = kind == kArtistItem ? tables.m_artistTable.Find(item->target)
                                             : tables.m_composerTable.Find(item->target);
      if (!a) return kind == kArtistItem ? "Artist" : "Composer";
      int seconds = 0, albums = 0, tracks = 0;
      // Both kinds share a CArtistRecord pointer. The cast back is valid because in the composer
      // case the pointer came from m_composerTable.
      int kb = kind == kArtistItem ? a->GetTotals(&seconds, &albums, &tracks)
                                   : static_cast<CComposerRecord*>(a)->GetTotals(&seconds, &albums, &tracks);
      return (kind == kArtistItem ? "Artist: " : "Composer: ") + a->name +
             (albums > 0 ? "\n" + Dec(albums) + " Albums" : std::string()) + tracksPart(tracks, seconds) + sizePart(kb);
    }
    case kCategoryItem: {
      CCategoryRecord* k = tables.m_categoryTable.Find(item->target);
      if (!k) return "Type";
      int seconds = 0, composers = 0, artists = 0, albums = 0, tracks = 0;
      int kb = k->GetTotals(&seconds, &composers, &artists, &albums, &tracks);
      return "Type: " + k->name + (artists > 0 ? "\n" + Dec(artists) + " Artists" : std::string()) +
             (albums > 0 ? "\n" + Dec(albums) + " Albums" : std::string()) + tracksPart(tracks, seconds) + sizePart(kb);
    }
    default: return {};
  }
}

// Walks depth first, so entries are appended in tree order after whatever *out already holds.
// Repeated tracks are kept, and files aren't tested.
void CollectTreeEntries(CVelkMusicTables& tables, const TreeWalk& walk, std::uintptr_t item,
                        std::vector<TreeEntry>* out, bool single) {
  for (; item; item = walk.nextSibling(item)) {
    const std::uint32_t data = walk.data(item);
    // Data of 0 ends this level of the walk, including any siblings that follow.
    if (!data) return;
    if (KindOf(data) == kTrackLine) {
      out->push_back({IdOf(data), data, item});
    } else if (data > 0x6FFFFFFFu) {
      // Values above 0x6FFFFFFF have kind 7 or higher, in practice a track item, so the target is
      // a track id. For example, 0x70000005 looks up play item 5 and records its target. If the
      // item is gone, the row is skipped and the walk goes on.
      if (CPlayItemRecord* rec = tables.m_playItemTable.Find(IdOf(data))) out->push_back({rec->target, data, item});
    } else {
      // Children are always walked in full, so single on a playlist row still collects everything
      // below it. Only rows that firstChild and nextSibling return are seen; lines left to come
      // count only if the walk supplies them.
      CollectTreeEntries(tables, walk, walk.firstChild(item), out, false);
    }
    if (single) return;
  }
}

}  // namespace playlists
