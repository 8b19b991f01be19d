// Import of music files into the library, the identity of CD albums and the search for a
// track's lost file.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "Argv.h"
#include "AudioParseLib/MediaInfo.h"
#include "FilePath.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/MusicTables.h"
#include "Halvio/Library/TrackFiles.h"
#include "StrUtil.h"

namespace library_files {

// True for a placeholder title such as "Track 7": the exact, case-sensitive prefix and then a
// digit. "Track " alone and "Track One" are real titles. The size test comes first so that
// title[6] exists.
bool IsLookupTitle(const std::string& title) {
  return title.size() > 6 && title.compare(0, 6, "Track ") == 0 &&
         std::isdigit(static_cast<unsigned char>(title[6]));
}

bool NamedNoCase(const std::string& name, const char* text) {
  return StrCmpNoCase(name.c_str(), text) == 0;
}

// Packs three facts into one word: the bit rate in bits 0 to 23, the media type in bits 24 to 29
// and the variable-rate mark in bit 31. Bit rate 128000 (0x1F400) with type number 2 gives
// 0x0201F400 before the mark.
std::uint32_t TrackFormat(const MediaInfo& info) {
  std::uint32_t format = static_cast<std::uint32_t>(info.bitRate) & 0xFFFFFFu;
  format |= (static_cast<std::uint32_t>(info.mediaType) & 0x3Fu) << 24;
  if (info.mediaType == kMediaMP3Variable) format |= 0x80000000u;
  return format;
}

}  // namespace library_files

using namespace library_files;

// ---- album identity -------------------------------------------------------------------------

std::string CVelkMusicTables::ComputeAlbumUniqueID(int count, const std::uint32_t* lengths) {
  // No lengths give an empty id, which the import code treats as "no id known".
  if (count <= 0 || !lengths) return {};
  std::uint32_t a = 0, b = 0, c = 0, d = 0;
  for (int i = 0; i < count; ++i) {
    // The four words form one 128-bit value with d on top. Each round moves it up 16 bits, highest
    // word first so that no half is overwritten before it is carried, and then mixes in the length
    // with wrapping arithmetic. A single length of 1 gives h = 0x17ff and the text
    // 000017ff023fd001023fc7fefdc03802. Ids are compared with stored ones, so a changed step or
    // order would stop known albums from matching.
    std::uint32_t h = lengths[i] * 6143u;
    d = (d << 16) | (c >> 16);
    c = (c << 16) | (b >> 16);
    b = (b << 16) | (a >> 16);
    a <<= 16;
    a += h ^ c;
    b ^= h * a;
    c += h ^ b;
    d -= h ^ b;
  }
  char text[33];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", a, b, c, d);
  return text;
}

// Turns n start positions into n - 1 lengths, the last position serving only as the end of the
// last track. "150 15150 30150" becomes 0, 15000 and 30000 and so the lengths 15000 and 15000.
// Fewer than two entries give an empty list and hence an empty id.
std::vector<std::uint32_t> CVelkMusicTables::TrackLengthsFromTOC(const std::string& toc) {
  strargv parts;
  parts.split(toc.c_str(), '"', ' ');
  std::vector<std::uint32_t> lengths;
  std::uint32_t previous = 0;
  for (int i = 0; i < parts.argc(); ++i) {
    const char* part = parts.argv(i);
    // Base 0 also accepts "0x" hexadecimal and reads a leading 0 as octal. The 150 taken from each
    // entry cancels out in the differences.
    auto value = static_cast<std::uint32_t>(std::strtoul(part ? part : "", nullptr, 0)) - 150u;
    if (i > 0) lengths.push_back(value - previous);
    previous = value;
  }
  return lengths;
}

void CVelkMusicTables::SetAlbumUniqueID(CAlbumRecord* album, int count,
                                        const std::uint32_t* lengths) {
  if (!album) return;
  album->uniqueId = ComputeAlbumUniqueID(count, lengths);
  // The unique id is a lookup key of the album table, so its indexes have to hear of the edit.
  m_albumTable.SetDirty();
  Trace("Album '" + album->name + "' unique ID = '" + album->uniqueId + "'\n");
}

// Recomputes whether the album still waits for its titles: it does while one of its tracks from
// the same CD has a placeholder title. The result is the flag's earlier value when waiting and 1
// otherwise.
int CVelkMusicTables::UpdateAlbumSeenCDDB(CAlbumRecord* album) {
  if (!album) return 0;
  bool waiting = false;
  for (CRecord* r : m_trackByAlbumKey.Candidates(m_trackTable, album->id)) {
    auto* t = static_cast<CTrackRecord*>(r);
    // Candidates share only a hash key, so the album id is compared again here.
    if (t->album == album->id && !t->sourceCdId().empty() && t->sourceCdId() == album->uniqueId &&
        IsLookupTitle(t->title)) {
      waiting = true;
      break;
    }
  }
  if (waiting) {
    // The old value is returned even though it is cleared: with seenByLookup at 1 this call
    // returns 1 and the next one 0.
    int old = album->seenByLookup;
    if (old) {
      album->seenByLookup = 0;
      m_albumTable.MarkChanged();
    }
    return old;
  }
  album->seenByLookup = 1;
  m_albumTable.MarkChanged();
  return 1;
}

// ---- import ---------------------------------------------------------------------------------

void CVelkMusicTables::TakeFile(CTrackRecord* track, const std::string& path, const MediaInfo& info) {
  // The path is a lookup key; only a real change needs SetDirty, while the other fields below get
  // by with MarkChanged.
  if (track->path != path) {
    track->path = path;
    m_trackTable.SetDirty();
  }
  track->format = TrackFormat(info);
  track->channels = info.channels;
  track->RefreshFileState();
  m_trackTable.MarkChanged();
}

// Fills what a known track's album lacks and leaves names, ids and links that are already set.
// uniqueId and tagRewrite go both ways: the caller stores the id in the track afterwards and
// rewrites the tag when asked.
void CVelkMusicTables::UpdateImportedAlbum(CAlbumRecord* album, const MediaInfo& info,
                                           const std::string& toc, std::string& uniqueId,
                                           int& tagRewrite, RecordId category, RecordId artist) {
  // An empty name or one starting with "New Album " in either case counts as not yet named. The
  // folder is emptied before MakeAlbumFolderUnique so that the old name's folder is not kept.
  if (!info.album.empty() &&
      (album->name.empty() || StrNCmpNoCase(album->name.c_str(), "New Album ", 10) == 0)) {
    album->name = info.album;
    album->folder.clear();
    MakeAlbumFolderUnique(album);
    m_albumTable.SetDirty();
  }
  if (!toc.empty() && album->toc.empty()) {
    album->toc = toc;
    m_albumTable.SetDirty();
  }
  // File and album complete each other. An id known only to the album goes to the file, which then
  // needs a tag rewrite; one known only to the file goes to the album. Two different ids are both
  // left as they are.
  if (uniqueId.empty() && !album->uniqueId.empty()) {
    uniqueId = album->uniqueId;
    tagRewrite = 1;
  } else if (!uniqueId.empty() && album->uniqueId.empty()) {
    album->uniqueId = uniqueId;
    m_albumTable.SetDirty();
  }
  // Runs after the ids are exchanged, because it compares the tracks' CD ids with the album's.
  if (!toc.empty() || !album->uniqueId.empty()) UpdateAlbumSeenCDDB(album);
  if (album->category == 0 || NamedNoCase(GetCategoryName(album->category), "Unknown Type"))
    album->category = category;
  if (album->artist == 0 || NamedNoCase(GetArtistName(album->artist), "Unknown Artist"))
    album->artist = artist;
  if ((album->composer == 0 || NamedNoCase(GetComposerName(album->composer), "Unknown Composer")) &&
      !info.composer.empty())
    album->composer = FindOrAddComposer(info.composer, category);
  m_albumTable.MarkChanged();
}

// Imports one parsed file and returns -1 when it is refused, 1 for a new track record and 0 when
// an existing one took the file. The CD identity is settled first, since it decides which track
// and which album the file belongs to.
int CVelkMusicTables::AddTrackFromMediaInfo(const MediaInfo* info, int checkLength,
                                            std::string* outPath, int* newLinks) {
  // A description without a file (a failed parse) would claim the first track without one.
  if (!info || info->fileName.empty()) return -1;
  ILibraryHost& host = LibraryHost();
  // With the default of 20, a file of 19 is refused and one of 20 is taken. The limit applies only
  // when the caller asks for it.
  if (checkLength && info->duration < host.GetProfileInt("General", "MinWAVSize", 20)) return -1;

  // A lookup string under 8 characters counts as no table of contents.
  std::string toc = info->lookupString.size() < 8 ? std::string() : info->lookupString;
  std::string uniqueId = info->id2;
  int tagRewrite = info->lookupFlag;
  // With a table of contents the tag is rewritten in either branch; the missing id is computed
  // only in this one.
  if (!toc.empty() && uniqueId.empty()) {
    std::vector<std::uint32_t> lengths = TrackLengthsFromTOC(toc);
    uniqueId = ComputeAlbumUniqueID(static_cast<int>(lengths.size()), lengths.data());
    tagRewrite = 1;
  } else if (!tagRewrite && !toc.empty()) {
    tagRewrite = 1;
  }

  RecordId category = FindOrAddCategory(!info->tagGenre.empty() ? info->tagGenre : info->genre);
  RecordId artist = FindOrAddArtist(info->artist, category);

  std::string title = info->title;
  if (title.empty()) title = TitleOf(info->fileName);

  bool isNew = false;
  CTrackRecord* track = FindImportedTrack(*info, toc, uniqueId);
  if (track) {
    if (CAlbumRecord* album = track->album ? m_albumTable.Find(track->album) : nullptr)
      UpdateImportedAlbum(album, *info, toc, uniqueId, tagRewrite, category, artist);
  } else {
    track = SameOrNewTrack(*info, toc, uniqueId, artist, title, &isNew);
  }

  // The table's lookup indexes are told of edits to an existing track's lookup texts; a new
  // track joins them when it is added.
  auto snapshot = [](const CTrackRecord* t) {
    // Holds copies of the fields the lookups go by, so that a later comparison can tell whether an
    // index key moved.
    return std::make_tuple(t->path, t->title, t->sourceCdId(), t->number, t->album);
  };
  auto looked = snapshot(track);
  // Does nothing for a new track, and otherwise reports a change once and takes the new state as
  // the base for the next call.
  auto reindex = [&] {
    if (isNew || snapshot(track) == looked) return;
    m_trackTable.SetDirty();
    looked = snapshot(track);
  };

  // Counted before the path is overwritten, as an empty path is what shows that the track had no
  // file.
  if (newLinks && track->path.empty()) ++*newLinks;
  track->path = info->fileName;
  MakeTrackKeyUnique(track);
  track->seconds = info->duration;
  track->number = info->trackNumber;
  SetImportedNames(track, *info);
  track->sourceCdId() = uniqueId;

  // An album id whose record is gone is treated like no album.
  if (!track->album || !m_albumTable.Find(track->album)) {
    if (!info->album.empty())
      track->album = FindOrAddAlbum(info->album, track->artist, track->category, toc, uniqueId,
                                    track->composer);
    // JoinImportedAlbum searches the album's tracks through an index, so the track's new album
    // must be known there first.
    reindex();
    JoinImportedAlbum(track, toc, uniqueId);
  }
  track->format = TrackFormat(*info);
  track->channels = info->channels;
  track->RefreshFileState();
  // A new track is added only now, with its path, number, CD id and album in place for the index
  // keys.
  if (isNew) m_trackTable.AddRecord(track, 0);
  track->tagUpdatePending = 0;
  reindex();
  m_trackTable.MarkChanged();

  if (outPath) *outPath = track->path;
  // The title read from the file is tested here, not the record's. A real title replaces the
  // record's and renews its file key; a placeholder leaves the record's title alone and sends the
  // file to the music folder, with outPath handed on.
  if (!IsLookupTitle(title)) {
    track->title = title;
    reindex();
    track->fileKey.clear();
    MakeTrackKeyUnique(track);
  } else {
    MoveTrackFileToMusicFolder(track, outPath);
  }

  if (tagRewrite) {
    track->tagUpdatePending = 1;
    m_tagUpdatePending = 1;
    UpdateTrackTag(track);
  }
  return isNew ? 1 : 0;
}

// Tries the surest identity first: CD contents with track number, then unique id with track
// number, then the file itself. Number 0 rules out both CD lookups, as it would name no track on
// the disc.
CTrackRecord* CVelkMusicTables::FindImportedTrack(const MediaInfo& info, const std::string& toc,
                                                  const std::string& uniqueId) {
  CTrackRecord* track = nullptr;
  if (!toc.empty() && info.trackNumber) track = FindTrackByCDTrack(toc, info.trackNumber);
  if (!track && !uniqueId.empty() && info.trackNumber)
    track = FindTrackByCDTrack(uniqueId, info.trackNumber);
  if (!track) track = FindTrackByFile(info.fileName);
  return track;
}

// Takes an existing track as the same recording when title and album agree, the numbers are equal
// or one is 0, and the durations differ by at most 2: 201 and 203 match, 201 and 204 do not.
// Otherwise it makes a record that the caller still has to fill and add to the table.
CTrackRecord* CVelkMusicTables::SameOrNewTrack(const MediaInfo& info, const std::string& toc,
                                               const std::string& uniqueId, RecordId artist,
                                               const std::string& title, bool* isNew) {
  CAlbumRecord* album = nullptr;
  if (!uniqueId.empty())
    album = FindAlbumByUniqueID(uniqueId);
  else if (!toc.empty())
    album = FindAlbumByTOC(toc);
  else
    album = FindAlbumByName(info.album, artist);
  CTrackRecord* same = FindTrackByTitle(title);
  // Placeholder titles are kept out because many albums have a "Track 1".
  if (!IsLookupTitle(title) && same && album && same->album == album->id &&
      (same->number == 0 || info.trackNumber == 0 || same->number == info.trackNumber) &&
      std::abs(same->seconds - info.duration) <= 2) {
    if (same->title.compare(0, 6, "Track ") == 0) {
      same->title = title;
      same->fileKey.clear();
      MakeTrackKeyUnique(same);
      m_trackTable.SetDirty();
    }
    return same;
  }
  CTrackRecord* track = m_trackTable.New();
  track->title = title;
  *isNew = true;
  return track;
}

// Fills only links that are empty or point to an "Unknown" name. Category comes first because
// composer and artist are looked up under it. An "Unknown" result is stored as 0, so that a later
// import can still fill it.
void CVelkMusicTables::SetImportedNames(CTrackRecord* track, const MediaInfo& info) {
  if (track->category == 0 || NamedNoCase(GetCategoryName(track->category), "Unknown Type")) {
    RecordId c = FindOrAddCategory(info.genre);
    track->category = c && !NamedNoCase(GetCategoryName(c), "Unknown Type") ? c : 0;
  }
  if (track->composer == 0 || NamedNoCase(GetComposerName(track->composer), "Unknown Composer")) {
    RecordId c = FindOrAddComposer(info.composer, track->category);
    track->composer = c && !NamedNoCase(GetComposerName(c), "Unknown Composer") ? c : 0;
  }
  if (track->artist == 0 || NamedNoCase(GetArtistName(track->artist), "Unknown Artist")) {
    RecordId a = FindOrAddArtist(info.artist, track->category);
    track->artist = a && !NamedNoCase(GetArtistName(a), "Unknown Artist") ? a : 0;
  }
}

void CVelkMusicTables::JoinImportedAlbum(CTrackRecord* track, const std::string& toc,
                                         const std::string& uniqueId) {
  CAlbumRecord* album = track->album ? m_albumTable.Find(track->album) : nullptr;
  if (!album) return;
  if (!toc.empty() || !uniqueId.empty()) UpdateAlbumSeenCDDB(album);
  // A file without a CD id keeps the id that the album already has.
  if (!uniqueId.empty() && album->uniqueId != uniqueId) {
    album->uniqueId = uniqueId;
    m_albumTable.SetDirty();
  }
}

// ---- relinking ------------------------------------------------------------------------------

int CVelkMusicTables::RelinkTrackFile(CTrackRecord* track) {
  // Returns 1 when the track has its file, either still in place or found again under the name the
  // library would give it: album folder, then file key, with .mp3 tried before .wav. Only the
  // file's own facts are replaced; title and links stay.
  if (!track) return 0;
  if (track->RefreshFileState()) return 1;
  CAlbumRecord* album = track->album ? m_albumTable.Find(track->album) : nullptr;
  if (!album || album->folder.empty() || track->fileKey.empty()) return 0;
  std::string base = MusicFolder() + "/" + SafePathComponent(album->folder) + "/" +
                     SafePathComponent(track->fileKey);
  for (const char* ext : {".mp3", ".wav"}) {
    std::string candidate = base + ext;
    if (!FileExists(candidate.c_str())) continue;
    MediaInfo info;
    if (!info.parse(candidate.c_str())) return 0;
    TakeFile(track, candidate, info);
    return 1;
  }
  return 0;
}
