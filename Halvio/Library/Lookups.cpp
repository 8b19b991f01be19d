/*
 * Finds library records by name, path, web address or CD identity through hash indexes, and uses
 * those finders to add missing records and to give albums and tracks unique names on disk. An
 * indexed finder hashes its argument as the index hashes the record's field, CRecordIndex returns
 * the records under that key, and First compares the real text. An index follows its table by
 * change stamp: appended records join at the next lookup, while a moved stamp forces a rebuild.
 * Code that changes a keyed text must therefore call SetDirty on the table or Note on the index;
 * MarkChanged suits edits that leave the keys alone. The closing functions walk record chains to
 * see whether a track has a file.
 */
#include <algorithm>
#include <cstring>

#include "Halvio/Library/Chains.h"
#include "Halvio/Library/Keys.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/MusicTables.h"
#include "Halvio/Persistio/TextFormat.h"
#include "StrUtil.h"

// ---- keys -----------------------------------------------------------------------------------

namespace library_keys {

namespace {
constexpr std::uint64_t kOffset = 1469598103934665603ull;
constexpr std::uint64_t kPrime = 1099511628211ull;
inline std::uint64_t Mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * kPrime; }
}  // namespace

// Must give equal keys to texts that SameNoCase calls equal, or a finder would miss them. ASCII
// letters are folded here; bytes from 0x80 up are not compared at all, and a whole run of them
// counts as one mark. In UTF-8, "Café" and "CAFÉ" both hash as c, a, f, mark. Different texts may
// thus share a key, which the later text comparison sorts out.
std::uint64_t NoCase(std::string_view text) {
  std::uint64_t h = kOffset;
  bool inOther = false;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      // 0x100 is above any byte value, so the mark cannot be mistaken for a real character.
      if (!inOther) h = Mix(h, 0x100);
      inOther = true;
      continue;
    }
    inOther = false;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    h = Mix(h, c);
  }
  return h;
}

// std::hash promises equal results only within one run of the program, so keys built on this must
// not be stored on disk.
std::uint64_t Exact(std::string_view text) { return std::hash<std::string_view>{}(text); }

// Used both for the stored track and for the searched pair, so the two keys agree by construction.
// The cast keeps a negative number to its 32-bit pattern instead of spreading the sign over 64
// bits.
std::uint64_t CDTrack(std::string_view uniqueId, int number) {
  return Mix(Exact(uniqueId), static_cast<std::uint32_t>(number));
}

std::uint64_t CategoryName(CRecord* r) { return NoCase(static_cast<CCategoryRecord*>(r)->name); }
std::uint64_t ArtistName(CRecord* r) { return NoCase(static_cast<CArtistRecord*>(r)->name); }
// Exact, because FindAlbumByName compares with ==. Each key function has to be paired with the
// comparison its finder makes.
std::uint64_t AlbumName(CRecord* r) { return Exact(static_cast<CAlbumRecord*>(r)->name); }
std::uint64_t AlbumTOC(CRecord* r) { return Exact(static_cast<CAlbumRecord*>(r)->toc); }
std::uint64_t AlbumUniqueId(CRecord* r) { return Exact(static_cast<CAlbumRecord*>(r)->uniqueId); }
std::uint64_t AlbumFolder(CRecord* r) { return NoCase(static_cast<CAlbumRecord*>(r)->folder); }
std::uint64_t TrackTitle(CRecord* r) { return NoCase(static_cast<CTrackRecord*>(r)->title); }
// File paths compare exactly: on a case-sensitive file system "Song.mp3" and "song.mp3" are two files.
std::uint64_t TrackFile(CRecord* r) { return Exact(static_cast<CTrackRecord*>(r)->path); }
std::uint64_t TrackCDTrack(CRecord* r) {
  auto* t = static_cast<CTrackRecord*>(r);
  // The text returned by str() lives until the end of this statement, long enough for the
  // string_view that CDTrack takes.
  return CDTrack(t->sourceCdId().str(), t->number);
}
std::uint64_t TrackAlbum(CRecord* r) { return static_cast<CTrackRecord*>(r)->album; }
// The album goes into the key as well, so equal file keys in different albums do not pile up as
// candidates for one another.
std::uint64_t AlbumFileKey(std::uint32_t album, std::string_view fileKey) { return Mix(NoCase(fileKey), album); }
std::uint64_t TrackFileKey(CRecord* r) {
  auto* t = static_cast<CTrackRecord*>(r);
  return AlbumFileKey(t->album, t->fileKey);
}
std::uint64_t PlaylistName(CRecord* r) { return NoCase(static_cast<CPlaylistRecord*>(r)->name); }
std::uint64_t WebName(CRecord* r) { return NoCase(static_cast<CWebStationRecord*>(r)->name); }
std::uint64_t WebURL(CRecord* r) { return NoCase(static_cast<CWebStationRecord*>(r)->url); }

}  // namespace library_keys

// ---- index ----------------------------------------------------------------------------------

std::size_t CRecordIndex::SlotOf(std::uint64_t key) const {
  // Keys may be small numbers (album ids): mixed so that every bit reaches the slot.
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - m_slotBits));
}

// Slots hold entry numbers counted from 1, with 0 for an empty slot, and each entry's next
// continues the chain the same way. A new entry goes in front of its chain.
void CRecordIndex::Add(CRecord* record) {
  // Growing comes before SlotOf is used: an index with no entries and no slots passes this test (0
  // >= 0) and gets at least 16 slots first.
  if (m_entries.size() >= m_slots.size()) {
    // Twice the slots, the chains laid again oldest first so that each stays newest-first.
    m_slotBits = std::max(m_slotBits + 1, 4);
    m_slots.assign(std::size_t{1} << m_slotBits, 0);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
      std::uint32_t& head = m_slots[SlotOf(m_entries[i].key)];
      m_entries[i].next = head;
      head = static_cast<std::uint32_t>(i + 1);
    }
  }
  const std::uint64_t key = m_key(record);
  std::uint32_t& head = m_slots[SlotOf(key)];
  // The entry takes the old head as its next, so this must come before head is overwritten. The
  // push may move m_entries, but head refers into m_slots and stays valid.
  m_entries.push_back(Entry{key, record, head});
  head = static_cast<std::uint32_t>(m_entries.size());
}

// Returns the records whose key equals the given one; their texts may still differ, so the caller
// has to compare. The result is the member m_found, overwritten by the next call on this index, so
// it must not be kept across lookups.
const std::vector<CRecord*>& CRecordIndex::Candidates(CPersistTable& table, std::uint64_t key) {
  int count = table.GetCount();
  // A count below m_indexed means records have gone, so the entries can no longer be extended and
  // are laid anew.
  if (m_table != &table || m_stamp != table.ChangeStamp() || count < m_indexed) {
    m_entries.clear();
    m_entries.reserve(static_cast<std::size_t>(count));
    // Room for twice the records: 100 records need 200 slots, so the bits go from 4 to 8, giving
    // 256. An empty table gets 16.
    m_slotBits = 4;
    while ((std::size_t{1} << m_slotBits) < static_cast<std::size_t>(count) * 2) ++m_slotBits;
    m_slots.assign(std::size_t{1} << m_slotBits, 0);
    m_table = &table;
    m_stamp = table.ChangeStamp();
    m_indexed = 0;
  }
  // Records added since (adds only append) join at the end, keeping table order.
  for (; m_indexed < count; ++m_indexed) Add(table.GetAt(m_indexed));
  m_found.clear();
  for (std::uint32_t e = m_slots[SlotOf(key)]; e; e = m_entries[e - 1].next)
    if (m_entries[e - 1].key == key) m_found.push_back(m_entries[e - 1].record);
  // Chains run newest first. Turning the result round lets First prefer the earlier record when
  // several carry the same text.
  std::reverse(m_found.begin(), m_found.end());  // table order
  return m_found;
}

void CRecordIndex::Note(CPersistTable& table, CRecord* record) {
  // A stale index is rebuilt from the records' fields at its next use; a record not indexed yet
  // joins under the key it has then. Either way it may stand twice: a harmless repeat.
  if (m_table != &table || m_stamp != table.ChangeStamp()) return;
  // The key is read from the record now, so the field must already hold its new text. An entry
  // under the old key stays, and the finder's comparison rejects it.
  Add(record);
}

// Recomputes the keys from the records as they stand and fails at the first difference, as when a
// keyed field was altered while the stamp stayed.
bool CRecordIndex::Agrees() const {
  if (!m_table || m_stamp != m_table->ChangeStamp()) return true;  // rebuilt at its next use
  for (const Entry& e : m_entries)
    if (m_key(e.record) != e.key) return false;
  return m_entries.size() == static_cast<std::size_t>(m_indexed) && m_indexed <= m_table->GetCount();
}

// ---- finders --------------------------------------------------------------------------------

namespace {

bool SameNoCase(const std::string& a, const std::string& b) {
  return StrCmpNoCase(a.c_str(), b.c_str()) == 0;
}

// Candidates narrows by key, match decides by text. A match that accepts records with another key
// is of no use, since those are not offered. It must not search the same index either, as that
// would overwrite the list being walked.
template <class T, class Match>
T* First(CRecordIndex& index, CRecordTable<T>& table, std::uint64_t key, Match match) {
  for (CRecord* r : index.Candidates(table, key)) {
    T* t = static_cast<T*>(r);
    if (match(t)) return t;
  }
  return nullptr;
}

}  // namespace

CCategoryRecord* CVelkMusicTables::FindCategoryByName(const std::string& name) {
  return First(m_categoryByName, m_categoryTable, library_keys::NoCase(name),
               [&](CCategoryRecord* r) { return SameNoCase(r->name, name); });
}

CArtistRecord* CVelkMusicTables::FindArtistByName(const std::string& name) {
  return First(m_artistByName, m_artistTable, library_keys::NoCase(name),
               [&](CArtistRecord* r) { return SameNoCase(r->name, name); });
}

CComposerRecord* CVelkMusicTables::FindComposerByName(const std::string& name) {
  return First(m_composerByName, m_composerTable, library_keys::NoCase(name),
               [&](CComposerRecord* r) { return SameNoCase(r->name, name); });
}

// Artist 0 accepts an album by any artist; another id accepts only that artist's album. The name
// must agree in case too.
CAlbumRecord* CVelkMusicTables::FindAlbumByName(const std::string& name, RecordId artist) {
  return First(m_albumByName, m_albumTable, library_keys::Exact(name), [&](CAlbumRecord* r) {
    return r->name == name && (artist == 0 || r->artist == artist);
  });
}

CAlbumRecord* CVelkMusicTables::FindAlbumByTOC(const std::string& toc) {
  // Albums without a TOC all share the empty text, so an empty search would return the first of
  // them.
  if (toc.empty()) return nullptr;
  return First(m_albumByTOC, m_albumTable, library_keys::Exact(toc),
               [&](CAlbumRecord* r) { return r->toc == toc; });
}

CAlbumRecord* CVelkMusicTables::FindAlbumByUniqueID(const std::string& uniqueId) {
  return First(m_albumByUniqueId, m_albumTable, library_keys::Exact(uniqueId),
               [&](CAlbumRecord* r) { return r->uniqueId == uniqueId; });
}

CTrackRecord* CVelkMusicTables::FindTrackByTitle(const std::string& title) {
  return First(m_trackByTitle, m_trackTable, library_keys::NoCase(title),
               [&](CTrackRecord* r) { return SameNoCase(r->title, title); });
}

CTrackRecord* CVelkMusicTables::FindTrackByFile(const std::string& path) {
  return First(m_trackByFile, m_trackTable, library_keys::Exact(path),
               [&](CTrackRecord* r) { return r->path == path; });
}

CTrackRecord* CVelkMusicTables::FindTrackByCDTrack(const std::string& uniqueId, int number) {
  return First(m_trackByCDTrack, m_trackTable, library_keys::CDTrack(uniqueId, number),
               [&](CTrackRecord* r) { return r->sourceCdId() == uniqueId && r->number == number; });
}

// Reads the play items one after another, without an index, so the cost grows with the table. The
// type is tested along with the target because a target is a track id only for PLAYITEM_TRACK.
CPlayItemRecord* CVelkMusicTables::FindTrackPlayItem(RecordId track) {
  for (int i = 0; i < m_playItemTable.GetCount(); ++i) {
    CPlayItemRecord* item = m_playItemTable.Get(i);
    if (item->type == PLAYITEM_TRACK && item->target == track) return item;
  }
  return nullptr;
}

CPlaylistRecord* CVelkMusicTables::FindPlaylistByName(const std::string& name) {
  return First(m_playlistByName, m_playlistTable, library_keys::NoCase(name),
               [&](CPlaylistRecord* r) { return SameNoCase(r->name, name); });
}

CWebStationRecord* CVelkMusicTables::FindWebStationByName(const std::string& name) {
  return First(m_webByName, m_webTable, library_keys::NoCase(name),
               [&](CWebStationRecord* r) { return SameNoCase(r->name, name); });
}

CWebStationRecord* CVelkMusicTables::FindWebStationByURL(const std::string& url) {
  return First(m_webByURL, m_webTable, library_keys::NoCase(url),
               [&](CWebStationRecord* r) { return SameNoCase(r->url, url); });
}

// Id 0 stands for no link and gives an empty string, as does an id the table does not know. The
// other three getters work alike.
std::string CVelkMusicTables::GetCategoryName(RecordId id) {
  CCategoryRecord* r = id ? m_categoryTable.Find(id) : nullptr;
  return r ? r->name : std::string();
}
std::string CVelkMusicTables::GetArtistName(RecordId id) {
  CArtistRecord* r = id ? m_artistTable.Find(id) : nullptr;
  return r ? r->name : std::string();
}
std::string CVelkMusicTables::GetComposerName(RecordId id) {
  CComposerRecord* r = id ? m_composerTable.Find(id) : nullptr;
  return r ? r->name : std::string();
}
std::string CVelkMusicTables::GetAlbumName(RecordId id) {
  CAlbumRecord* r = id ? m_albumTable.Find(id) : nullptr;
  return r ? r->name : std::string();
}

// ---- find or add ----------------------------------------------------------------------------

RecordId CVelkMusicTables::FindOrAddCategory(const std::string& name) {
  // No record is made for an empty name; the caller gets 0, the id for no link.
  if (name.empty()) return 0;
  if (CCategoryRecord* r = FindCategoryByName(name)) {
    // The latest spelling wins: with "rock" stored, a call with "Rock" renames the record and
    // returns the same id.
    r->name = name;  // same text but for case: the lookup keys stay
    m_categoryTable.MarkChanged();
    return r->id;
  }
  auto* r = m_categoryTable.New();
  r->name = name;
  return m_categoryTable.AddRecord(r, 0);
}

namespace {

template <class T, class Find>
RecordId FindOrAddMember(CRecordTable<T>& table, const std::string& name, RecordId category,
                         Find find) {
  // Shared by artists and composers, with find supplying the lookup in the right index.
  if (name.empty()) return 0;
  if (T* r = find(name)) {
    // A category is filled in but not replaced: a record in category 3 stays there when called
    // with 5, while one with 0 takes 5.
    if (!r->category) r->category = category;
    r->name = name;
    table.MarkChanged();
    return r->id;
  }
  T* r = table.New();
  r->name = name;
  r->category = category;
  return table.AddRecord(r, 0);
}

}  // namespace

RecordId CVelkMusicTables::FindOrAddArtist(const std::string& name, RecordId category) {
  return FindOrAddMember(m_artistTable, name, category,
                         [this](const std::string& n) { return FindArtistByName(n); });
}

RecordId CVelkMusicTables::FindOrAddComposer(const std::string& name, RecordId category) {
  return FindOrAddMember(m_composerTable, name, category,
                         [this](const std::string& n) { return FindComposerByName(n); });
}

// Tries the strongest identity first: unique id, then TOC, then name with artist. A match gets its
// missing artist, category and composer filled in and takes the given name; otherwise a new album
// is added.
RecordId CVelkMusicTables::FindOrAddAlbum(const std::string& name, RecordId artist,
                                          RecordId category, const std::string& toc,
                                          const std::string& uniqueId, RecordId composer) {
  CAlbumRecord* found = nullptr;
  // FindAlbumByUniqueID does not turn away an empty id, which would match the first album without
  // one, so the test is made here.
  if (!uniqueId.empty()) found = FindAlbumByUniqueID(uniqueId);
  if (!found && !toc.empty()) found = FindAlbumByTOC(toc);
  if (!found) {
    if (name.empty()) return 0;
    CAlbumRecord* first = FindAlbumByName(name, artist);
    // With artist 0 the finder may return somebody's album. It is taken only if it has no artist
    // either: an album "Live" of artist 7 is not reused for a call without an artist.
    if (first && (first->artist == 0 || first->artist == artist)) found = first;
  }
  if (found) {
    if (!found->artist) found->artist = artist;
    if (!found->category) found->category = category;
    if (!found->composer) found->composer = composer;
    // Album names are keyed exactly, so even a change of case moves the key and needs SetDirty for
    // the indexes to be rebuilt.
    if (found->name != name) {
      found->name = name;
      m_albumTable.SetDirty();
    } else {
      m_albumTable.MarkChanged();
    }
    return found->id;
  }
  CAlbumRecord* album = m_albumTable.New();
  album->name = name;
  album->artist = artist;
  if (!toc.empty()) {
    album->toc = toc;
    album->seenByLookup = 0;
  }
  album->category = category;
  album->composer = composer;
  // Needs the name set above, and runs before AddRecord so that the folder is in place when the
  // album enters the table.
  MakeAlbumFolderUnique(album);
  return m_albumTable.AddRecord(album, 0);
}

// ---- naming ---------------------------------------------------------------------------------

namespace {

// base, base(2), base(3) ... : the first that taken() does not claim. With `known`, the names up
// to base(*known) are known to be taken (base alone for 1) and are not asked again; it is
// raised to the name returned.
template <class Taken>
std::string UniqueName(const std::string& base, Taken taken, int* known = nullptr) {
  // A known count of 0 starts at the plain base. If "Live" and "Live(2)" are taken the result is
  // "Live(3)"; with a known count of 2, "Live(3)" is the first name asked.
  int n = known ? *known + 1 : 1;
  auto name = [&base](int k) { return k <= 1 ? base : base + "(" + persistio::Dec(k) + ")"; };
  std::string candidate = name(n);
  while (taken(candidate)) candidate = name(++n);
  if (known) *known = n;
  return candidate;
}

}  // namespace

void CVelkMusicTables::MakeAlbumFolderUnique(CAlbumRecord* album) {
  // A folder once given is kept, even if the album is renamed later.
  if (!album || !album->folder.empty()) return;
  ILibraryHost& host = LibraryHost();
  std::string base = SafePathComponent(host.MakeLegalFileName(album->name, 32));
  // Folders differing only in case count as the same name, so they cannot collide on a file system
  // that ignores case.
  album->folder = UniqueName(base, [&](const std::string& candidate) {
    return First(m_albumByFolder, m_albumTable, library_keys::NoCase(candidate),
                 [&](CAlbumRecord* r) { return r != album && SameNoCase(r->folder, candidate); }) !=
           nullptr;
  });
  // The folder of an album already in the table is one of its lookup texts.
  if (m_albumTable.FindRecord(album->id) == album)
    m_albumTable.SetDirty();
  else
    m_albumTable.MarkChanged();
}

// Builds the key from artist, album folder, two-digit number and title, leaving out what is
// missing. Artist "Ann", folder "Blue", track 3 and title "Rain" give "Ann - Blue 03 Rain" if the
// host leaves the names as they are. The album's folder is read here, so it should be made first.
// A key already set is kept.
void CVelkMusicTables::MakeTrackKeyUnique(CTrackRecord* track) {
  if (!track || !track->fileKey.empty()) return;
  ILibraryHost& host = LibraryHost();
  CAlbumRecord* album = track->album ? m_albumTable.Find(track->album) : nullptr;
  // The album's artist goes before the track's own, so tracks by various artists on one album
  // share a prefix.
  RecordId artistId = album && album->artist ? album->artist : track->artist;
  std::string key;
  if (CArtistRecord* artist = artistId ? m_artistTable.Find(artistId) : nullptr)
    key += host.MakeLegalFileName(artist->name, 32) + " - ";
  if (album) key += album->folder + " ";
  if (track->number) key += persistio::Dec(track->number, 2, '0') + " ";
  key += host.MakeLegalFileName(track->title, 64);
  key = SafePathComponent(key);
  // Names only ever get taken while the table's stamp stays and no track of the table is named
  // again (its old name may be free then): so far the names known taken are not asked again.
  const bool inTable = m_trackTable.FindRecord(track->id) == track;
  if (inTable || m_trackKeysStamp != m_trackTable.ChangeStamp()) {
    m_trackKeysTaken.clear();
    m_trackKeysStamp = m_trackTable.ChangeStamp();
  }
  // Keys differing only in ASCII case share one count. Other letters are not folded, which merely
  // costs extra probes, as each candidate is still checked against the table.
  std::string lower = key;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // A new entry starts at 0, so the plain key is tried first. The count also covers names given to
  // tracks not yet added, which the index cannot find: two such tracks with the same key get "key"
  // and "key(2)".
  int& known = m_trackKeysTaken[{track->album, lower}];
  // Looked up by album and key: a probe costs the same in an album of ten tracks as among
  // thousands of tracks without an album.
  track->fileKey = UniqueName(
      key,
      [&](const std::string& candidate) {
        return First(m_trackByFileKey, m_trackTable, library_keys::AlbumFileKey(track->album, candidate),
                     [&](CTrackRecord* r) {
                       return r != track && r->album == track->album && SameNoCase(r->fileKey, candidate);
                     }) != nullptr;
      },
      &known);
  // A track not in the table yet joins the index when it is added, under the key it has then.
  if (inTable) m_trackByFileKey.Note(m_trackTable, track);
  // MarkChanged rather than SetDirty, so the stamp stays and the counts above remain usable for
  // the next track.
  m_trackTable.MarkChanged();
}

void CVelkMusicTables::MarkAlbumUserEdited(CAlbumRecord* album) {
  // An album without a TOC is left as it is. Only the field is set; the table is not marked
  // changed here.
  if (album && !album->toc.empty()) album->userEdited = 1;
}

// ---- has files ------------------------------------------------------------------------------

int CVelkMusicTables::AlbumHasFiles(const CAlbumRecord* album) {
  if (!album) return 0;
  bool has = false;
  WalkChain(m_trackTable, album->firstTrack, &CTrackRecord::nextInAlbum, [&](CTrackRecord* t) {
    // The walk has to stop at the first track with a file; otherwise a later track without one
    // would overwrite the answer.
    has = t->HasFile();
    return !has;
  });
  return has;
}

namespace {

// Only the first album of the chain counts, then the member's own tracks.
template <class Lib, class R, class TrackNext>
int MemberHasFiles(Lib& lib, const R* r, TrackNext trackNext) {
  if (!r) return 0;
  // A first album without files does not settle the matter; the member's own tracks are tried
  // next.
  if (CAlbumRecord* first = lib.m_albumTable.Find(r->firstAlbum); first && lib.AlbumHasFiles(first))
    return 1;
  bool has = false;
  WalkChain(lib.m_trackTable, r->firstTrack, trackNext, [&](CTrackRecord* t) {
    has = t->HasFile();
    return !has;
  });
  return has;
}

}  // namespace

int CVelkMusicTables::ArtistHasFiles(const CArtistRecord* artist) {
  // The link passed must belong to the chain that the record's firstTrack heads, here the tracks
  // of one artist.
  return MemberHasFiles(*this, artist, &CTrackRecord::nextOfArtist);
}

int CVelkMusicTables::ComposerHasFiles(const CComposerRecord* composer) {
  return MemberHasFiles(*this, composer, &CTrackRecord::nextOfComposer);
}

// Asks only the category's first artist, first composer and first album, then walks its own tracks
// until one has a file. The helpers return 0 for null, so the results of Find are passed on
// unchecked.
int CVelkMusicTables::CategoryHasFiles(const CCategoryRecord* category) {
  if (!category) return 0;
  if (ArtistHasFiles(m_artistTable.Find(category->firstArtist))) return 1;
  if (ComposerHasFiles(m_composerTable.Find(category->firstComposer))) return 1;
  if (AlbumHasFiles(m_albumTable.Find(category->firstAlbum))) return 1;
  bool has = false;
  WalkChain(m_trackTable, category->firstTrack, &CTrackRecord::nextInCategory, [&](CTrackRecord* t) {
    has = t->HasFile();
    return !has;
  });
  return has;
}
