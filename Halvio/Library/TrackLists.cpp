/*
 * Builds sorted lists of record ids, fills the queue of albums waiting for a CD lookup, and
 * creates and extends playlists. The builds by album, artist, composer and category walk a chain,
 * give each track that has a file a text key, sort in a list of their own and append only the ids
 * to the caller's list. A playlist is expanded in two steps: first its items in order, then the
 * tracks behind each item. The walks see only linked members, so the chains must be rebuilt after
 * records are added.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "Halvio/Library/Chains.h"
#include "Halvio/Library/Keys.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/MusicTables.h"
#include "Halvio/Persistio/TextFormat.h"
#include "StrUtil.h"

namespace {

// The id itself travels in the list's pointer slot. It is not an address and must not be
// dereferenced.
void* AsValue(RecordId id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }
RecordId AsId(void* value) { return static_cast<RecordId>(reinterpret_cast<std::uintptr_t>(value)); }

// Sort texts join their parts with the byte 1, which sorts below every printable character.
std::string Join(std::initializer_list<std::string> parts) {
  std::string key;
  // A flag rather than key.empty(), so that an empty first part still gets its separator: a track
  // without an album name gives byte 1 and then its number, and the parts stay in their places.
  bool first = true;
  for (const std::string& p : parts) {
    if (!first) key.push_back('\x01');
    key += p;
    first = false;
  }
  return key;
}

std::string NumberOrId(const CTrackRecord* t) {
  // A track without a number sorts by its id. The width of 9 exceeds the 8 hex digits of a 32-bit
  // value, so text order follows numeric order; unpadded, 16 ("10") would come before 2 ("2").
  return persistio::Hex(t->number ? static_cast<std::uint32_t>(t->number) : t->id, 9);
}

// Sorts the collected pairs and appends their values, with no key, to the caller's list.
void AppendSorted(dualargv& out, dualargv& items, bool noCase) {
  if (noCase)
    items.sortNoCase(0);
  else
    items.sort(0);
  // Sorting happens in items only, so whatever the caller's list already holds keeps its place.
  // BuildTracksByPlaylist needs this to append one album after another.
  for (int i = 0; i < items.argc(); ++i) out.add(nullptr, items.value(i));
}

}  // namespace

void CVelkMusicTables::BuildTracksByAlbum(dualargv& list, const CAlbumRecord* album) {
  if (!album) return;
  dualargv items;
  WalkChain(m_trackTable, album->firstTrack, &CTrackRecord::nextInAlbum, [&](CTrackRecord* t) {
    if (t->HasFile()) items.add(Join({NumberOrId(t), t->title}).c_str(), AsValue(t->id));
  });
  AppendSorted(list, items, true);
}

void CVelkMusicTables::BuildTracksByArtist(dualargv& list, const CArtistRecord* artist) {
  if (!artist) return;
  dualargv items;
  WalkChain(m_trackTable, artist->firstTrack, &CTrackRecord::nextOfArtist, [&](CTrackRecord* t) {
    if (t->HasFile())
      items.add(Join({GetAlbumName(t->album), NumberOrId(t), t->title}).c_str(), AsValue(t->id));
  });
  AppendSorted(list, items, true);
}

void CVelkMusicTables::BuildTracksByComposer(dualargv& list, const CComposerRecord* composer) {
  if (!composer) return;
  dualargv items;
  WalkChain(m_trackTable, composer->firstTrack, &CTrackRecord::nextOfComposer, [&](CTrackRecord* t) {
    if (t->HasFile())
      items.add(Join({GetAlbumName(t->album), NumberOrId(t), t->title}).c_str(), AsValue(t->id));
  });
  AppendSorted(list, items, true);
}

void CVelkMusicTables::BuildTracksByCategory(dualargv& list, const CCategoryRecord* category) {
  if (!category) return;
  dualargv items;
  // The key puts artist before album, so albums of the same name by different artists do not mix.
  WalkChain(m_trackTable, category->firstTrack, &CTrackRecord::nextInCategory, [&](CTrackRecord* t) {
    if (t->HasFile())
      items.add(Join({GetArtistName(t->artist), GetAlbumName(t->album), NumberOrId(t), t->title}).c_str(),
                AsValue(t->id));
  });
  AppendSorted(list, items, true);
}

void CVelkMusicTables::BuildTracksByAlbumTOC(dualargv& list, const CAlbumRecord* album, int trackCount) {
  Trace("CVelkMusicTables::BuildTracksByAlbumTOC\n");
  if (!album || album->uniqueId.empty()) return;
  dualargv items;
  for (int n = 1; n <= trackCount; ++n) {
    // Tracks are found by album id and CD track number instead of the chain, and HasFile is not
    // asked: a track without a file is listed too.
    if (CTrackRecord* t = FindTrackByCDTrack(album->uniqueId, n))
      items.add(Join({persistio::Hex(static_cast<std::uint32_t>(n), 9), t->title}).c_str(), AsValue(t->id));
  }
  AppendSorted(list, items, true);
}

void CVelkMusicTables::BuildPlayitemsByPlaylist(dualargv& list, const CPlaylistRecord* playlist) {
  Trace("CVelkMusicTables::BuildPlayitemsByPlaylist\n");
  if (!playlist) return;
  dualargv items;
  WalkChain(m_playItemTable, playlist->firstItem, &CPlayItemRecord::next, [&](CPlayItemRecord* item) {
    // Items without files are only left out of the list; the playlist keeps them. An unknown type
    // is kept here and adds no tracks in BuildTracksByPlaylist.
    bool take = true;
    switch (item->type) {
      case PLAYITEM_TRACK: {
        CTrackRecord* t = m_trackTable.Find(item->target);
        take = t && t->HasFile();
        break;
      }
      case PLAYITEM_ALBUM: take = AlbumHasFiles(m_albumTable.Find(item->target)); break;
      case PLAYITEM_ARTIST: take = ArtistHasFiles(m_artistTable.Find(item->target)); break;
      case PLAYITEM_COMPOSER: take = ComposerHasFiles(m_composerTable.Find(item->target)); break;
      case PLAYITEM_CATEGORY: take = CategoryHasFiles(m_categoryTable.Find(item->target)); break;
      default: break;
    }
    if (!take) return;
    std::uint32_t order = item->position ? static_cast<std::uint32_t>(item->position) : item->id;
    items.add(persistio::Hex(order, 9, ' ').c_str(), AsValue(item->id));
  });
  AppendSorted(list, items, false);
}

void CVelkMusicTables::BuildTracksByPlaylist(dualargv& list, const CPlaylistRecord* playlist) {
  Trace("CVelkMusicTables::BuildTracksByPlaylist\n");
  dualargv items;
  // A null playlist leaves items empty, so nothing is added. The values here are play-item ids,
  // not track ids. Track items were already checked for a file, so their target is added as it is.
  BuildPlayitemsByPlaylist(items, playlist);
  for (int i = 0; i < items.argc(); ++i) {
    CPlayItemRecord* item = m_playItemTable.Find(AsId(items.value(i)));
    if (!item) continue;
    switch (item->type) {
      case PLAYITEM_TRACK: list.add(nullptr, AsValue(item->target)); break;
      case PLAYITEM_ALBUM: BuildTracksByAlbum(list, m_albumTable.Find(item->target)); break;
      case PLAYITEM_ARTIST: BuildTracksByArtist(list, m_artistTable.Find(item->target)); break;
      case PLAYITEM_COMPOSER: BuildTracksByComposer(list, m_composerTable.Find(item->target)); break;
      case PLAYITEM_CATEGORY: BuildTracksByCategory(list, m_categoryTable.Find(item->target)); break;
      default: break;
    }
  }
}

void CVelkMusicTables::BuildCDDBAlbumList() {
  Trace("CVelkMusicTables::BuildCDDBAlbumList: begin\n");
  CDDBAlbumQueue.clear();
  ILibraryHost& host = LibraryHost();
  for (int i = 0; i < m_albumTable.GetCount(); ++i) {
    CAlbumRecord* a = m_albumTable.Get(i);
    // An album needs a toc because that is its key in the queue; those seen by a lookup or edited
    // by the user are passed over.
    if (a->seenByLookup || a->userEdited || a->toc.empty()) continue;
    Trace("CVelkMusicTables::BuildCDDBAlbumList: adding album '" + a->name +
          "' to lookup queue, seenCDDB=" + persistio::Dec(a->seenByLookup) +
          ", toc=" + host.TruncateText(a->toc) + "\n");
    CDDBAlbumQueue.add(a->toc.c_str(), AsValue(a->id));
  }
  Trace("CVelkMusicTables::BuildCDDBAlbumList: end\n");
}

// ---- playlists ------------------------------------------------------------------------------

CPlaylistRecord* CVelkMusicTables::CreatePlaylist(const std::string& name, int parenthesised) {
  CPlaylistRecord* playlist = m_playlistTable.New();
  // The new record is in the table before it has a name, so the scan below must leave it out.
  m_playlistTable.AddRecord(playlist, 0);
  std::string head = parenthesised ? " (" : " ";
  std::vector<const CPlaylistRecord*> similar;
  // Only the name itself and its numbered forms claim it: "Mixtape" leaves "Mix" free.
  auto numbered = [&](const std::string& other) {
    // For the name "Mix" this accepts "mix" and "Mix 2", or "Mix (2)" when parenthesised, but not
    // "Mix two". The length test comes first so that the substr below starts within the text.
    if (other.size() < name.size() || StrNCmpNoCase(other.c_str(), name.c_str(), name.size()) != 0) return false;
    std::string rest = other.substr(name.size());
    if (rest.empty()) return true;
    if (rest.compare(0, head.size(), head) != 0) return false;
    rest.erase(0, head.size());
    if (parenthesised) {
      if (rest.empty() || rest.back() != ')') return false;
      rest.pop_back();
    }
    return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  };
  for (int i = 0; i < m_playlistTable.GetCount(); ++i) {
    CPlaylistRecord* p = m_playlistTable.Get(i);
    if (p != playlist && numbered(p->name)) similar.push_back(p);
  }
  auto nameFor = [&](int c) {
    return name + head + persistio::Dec(c) + (parenthesised ? ")" : "");
  };
  std::string result = name;
  // A lone "Mix 5" is enough to bring a numbered name, starting at 2. With "Mix", "Mix 2", "Mix 3"
  // in table order c goes 2, 3, 4 and the result is "Mix 4". With "Mix 3" before "Mix 2" c stops
  // at 3, which is taken, and the last loop steps to 4.
  if (!similar.empty()) {
    int c = 2;
    for (const CPlaylistRecord* p : similar) {
      // The size test skips the bare name, past whose end atoi would otherwise read. For "Mix (2)"
      // atoi stops at the bracket.
      if (p->name.size() > name.size() + head.size() &&
          std::atoi(p->name.c_str() + name.size() + head.size()) == c)
        ++c;
    }
    // The pass in table order can miss names met out of order: step on until the name is free.
    auto taken = [&](const std::string& candidate) {
      for (const CPlaylistRecord* p : similar)
        if (StrCmpNoCase(p->name.c_str(), candidate.c_str()) == 0) return true;
      return false;
    };
    result = nameFor(c);
    while (taken(result)) result = nameFor(++c);
  }
  playlist->name = result;
  m_playlistTable.SetDirty();
  UpdatePlaylistTotals();
  return playlist;
}

int CVelkMusicTables::GetNextPlayItemPosition(const CPlaylistRecord* playlist) {
  int highest = 0;
  if (!playlist) return 1;
  // Every item of the table, not only the playlist's chain: items added since the links were
  // last made (a playlist file taken in one go) are not in the chain yet.
  for (int i = 0; i < m_playItemTable.GetCount(); ++i) {
    const CPlayItemRecord* item = m_playItemTable.Get(i);
    if (item && item->playlist == playlist->id && item->position > highest) highest = item->position;
  }
  // Gaps are not filled: positions 1, 2 and 7 give 8, so the new item sorts last.
  return highest + 1;
}

int CVelkMusicTables::AddToPlaylist(CPlaylistRecord* playlist, int kind, CRecord* record) {
  if (kind < 0 || kind > 4) return kind;
  if (!playlist || !record) return 0;
  // Indexed by kind, whose order differs from the stored types: kind 0 is a category (4), 1 a
  // track (0), 4 an album (1). The casts below rely on kind matching the record's real type.
  static const std::int32_t kTypes[] = {PLAYITEM_CATEGORY, PLAYITEM_TRACK, PLAYITEM_ARTIST,
                                        PLAYITEM_COMPOSER, PLAYITEM_ALBUM};
  bool ok = true;
  switch (kind) {
    case 0: ok = CategoryHasFiles(static_cast<CCategoryRecord*>(record)); break;
    case 2: ok = ArtistHasFiles(static_cast<CArtistRecord*>(record)); break;
    case 3: ok = ComposerHasFiles(static_cast<CComposerRecord*>(record)); break;
    case 4: ok = AlbumHasFiles(static_cast<CAlbumRecord*>(record)); break;
    // A track is added without a file check; BuildPlayitemsByPlaylist leaves it out while it has
    // no file.
    default: break;
  }
  if (!ok) return 0;
  CPlayItemRecord* item = m_playItemTable.New();
  item->playlist = playlist->id;
  item->target = record->id;
  item->type = kTypes[kind];
  item->position = GetNextPlayItemPosition(playlist);
  RecordId id = m_playItemTable.AddRecord(item, 0);
  UpdatePlaylistTotals();
  return static_cast<int>(id);
}
