/*
 * Gives each record type its column access, its copy rule, its totals and its display texts. A
 * table's stored columns reach the members by slot number through Field, with an empty FieldRef
 * for a slot the type does not have. Totals are computed on demand by walking the link chains of
 * the application's one music library, so they are only as right as the last link rebuild. The
 * track texts look names up in that same library and check the disk again, which updates the
 * record's file state and size as they are built.
 */
#include "Halvio/Library/Records.h"

#include <sys/stat.h>

#include <cmath>

#include "Halvio/Library/Chains.h"
#include "Halvio/Library/DateTimeFormat.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/MusicTables.h"
#include "Halvio/Persistio/TextFormat.h"

using namespace library_detail;
using persistio::Dec;

// ---- field slots (in the order of the table files' columns) ------------------------------------

FieldRef CCategoryRecord::Field(int slot) {
  // Slots 2 to 5 are the heads of four chains; the artists, composers, albums and tracks on them
  // go on through their own nextInCategory. Renumbering a case would read the columns of existing
  // table files into other members.
  switch (slot) {
    case 0: return IdField();
    case 1: return T(name);
    case 2: return U(firstArtist);
    case 3: return U(firstComposer);
    case 4: return U(firstAlbum);
    case 5: return U(firstTrack);
    default: return {};
  }
}

FieldRef CArtistRecord::Field(int slot) {
  switch (slot) {
    case 0: return IdField();
    case 1: return T(name);
    case 2: return U(category);
    case 3: return U(nextInCategory);
    case 4: return U(firstAlbum);
    case 5: return U(firstTrack);
    default: return {};
  }
}

FieldRef CAlbumRecord::Field(int slot) {
  switch (slot) {
    case 0: return IdField();
    case 1: return T(toc);
    case 2: return T(uniqueId);
    case 3: return T(folder);
    case 4: return T(name);
    case 5: return U(artist);
    case 6: return U(composer);
    case 7: return U(category);
    case 8: return N(cdTrackCount);
    case 9: return N(trackCount);
    case 10: return N(unnamed11);
    // The number in such a placeholder name counts columns from one, so unnamed11 is slot 10. The
    // same holds for unnamed6, number2 and the textN members below.
    case 11: return N(seconds);
    case 12: return N(seenByLookup);
    case 13: return N(userEdited);
    case 14: return T(isrc);
    case 15: return N(size);
    case 16: return U(nextInCategory);
    case 17: return U(nextOfArtist);
    case 18: return U(nextOfComposer);
    case 19: return U(firstTrack);
    default: return {};
  }
}

FieldRef CTrackRecord::Field(int slot) {
  switch (slot) {
    case 0: return IdField();
    case 1: return U(album);
    case 2: return P(title);
    case 3: return P(fileKey);
    case 4: return N(lastPlayed);
    case 5: return N(playCount);
    case 6: return U(artist);
    case 7: return U(composer);
    case 8: return U(category);
    case 9: return P(path);
    case 10: return U(format);
    case 11: return N(number);
    case 12: return N(seconds);
    case 13: return N(channels);
    case 14: return N(fileState);
    case 15: return N(tagUpdatePending);
    // These two texts are reached through accessor calls, unlike title, fileKey and path, which
    // are members.
    case 16: return S(internetId());
    case 17: return S(sourceCdId());
    case 18: return N(size);
    case 19: return U(nextInCategory);
    case 20: return U(nextOfArtist);
    case 21: return U(nextOfComposer);
    case 22: return U(nextInAlbum);
    default: return {};
  }
}

FieldRef CPlaylistRecord::Field(int slot) {
  switch (slot) {
    case 0: return IdField();
    case 1: return T(name);
    case 2: return N(seconds);
    case 3: return N(trackCount);
    case 4: return N(size);
    case 5: return N(unnamed6);
    case 6: return U(firstItem);
    default: return {};
  }
}

FieldRef CPlayItemRecord::Field(int slot) {
  switch (slot) {
    case 0: return IdField();
    case 1: return U(playlist);
    case 2: return U(target);
    case 3: return N(type);
    case 4: return N(position);
    case 5: return U(next);
    default: return {};
  }
}

FieldRef CWebStationRecord::Field(int slot) {
  switch (slot) {
    case 0: return IdField();
    case 1: return N(number2);
    case 2: return T(name);
    case 3: return N(preset);
    case 4: return T(text5);
    case 5: return T(text6);
    case 6: return T(text7);
    case 7: return T(url);
    case 8: return T(text9);
    case 9: return T(supplier);
    case 10: return T(text11);
    case 11: return T(text12);
    case 12: return T(text13);
    default: return {};
  }
}

FieldRef CStationRecord::Field(int slot) {
  switch (slot) {
    case 0: return IdField();
    case 1: return T(text2);
    case 2: return T(text3);
    case 3: return T(text4);
    case 4: return N(signalStrength);
    case 5: return T(text6);
    case 6: return N(frequency);
    case 7: return T(callSign);
    case 8: return N(preset);
    case 9: return T(category);
    case 10: return T(text11);
    default: return {};
  }
}

FieldRef CCDTrackRecord::Field(int slot) {
  switch (slot) {
    case 0: return IdField();
    case 1: return U(trackId);
    case 2: return N(check);
    case 3: return N(cdTrackNumber);
    case 4: return N(seconds);
    case 5: return N(status);
    default: return {};
  }
}

FieldRef CNewFileRecord::Field(int slot) {
  if (slot == 0) return IdField();
  // Slot 0 is the id, so the texts sit one lower than their slots: slot 1 is texts[0], slot 6 is
  // texts[5]. The range check keeps the index inside those six.
  if (slot >= 1 && slot <= 6) return T(texts[slot - 1]);
  return {};
}

// ---- copies ---------------------------------------------------------------------------------

void CCategoryRecord::Copy(const CCategoryRecord& o) { *this = o; }

void CArtistRecord::Copy(const CArtistRecord& o) { *this = o; }

// The receiving album keeps its own unique id and takes the rest from o. Name, TOC and folder are
// lookup keys, and nothing here tells the table: after copying into an indexed table the caller
// has to call its SetDirty().
void CAlbumRecord::Copy(const CAlbumRecord& o) {
  std::string keep = uniqueId;
  *this = o;
  uniqueId = std::move(keep);
}

// The file key stays with the receiving track, since it is told apart by album and file key. It is
// moved out before the assignment overwrites it and moved back afterwards.
void CTrackRecord::Copy(const CTrackRecord& o) {
  PooledText keep = std::move(fileKey);
  *this = o;
  fileKey = std::move(keep);
}

void CWebStationRecord::Copy(const CWebStationRecord& o) {
  // The assignment would bring over o's id as well; restoring the old one lets the station keep
  // its identity in its table.
  RecordId keep = id;
  *this = o;
  id = keep;
}

// ---- totals ---------------------------------------------------------------------------------

namespace {

// Sums for one GetTotals call, starting at zero, so an empty chain or an absent library reports
// zeros. The size is in kilobytes, as RefreshFileState stores it.
struct Totals {
  int seconds = 0;
  int albums = 0;
  int tracks = 0;
  int size = 0;
};

// Albums of a chain that have a track with a file.
template <class Next>
void CountAlbums(CVelkMusicTables& lib, RecordId first, Next next, Totals& t) {
  WalkChain(lib.m_albumTable, first, next, [&](CAlbumRecord* album) {
    bool has = false;
    // The walk has to end at the first track with a file, because `has` holds only the answer of
    // the track visited last. An album counts even if that track is not on the chain of the
    // artist, composer or category being totalled.
    WalkChain(lib.m_trackTable, album->firstTrack, &CTrackRecord::nextInAlbum,
              [&](CTrackRecord* track) {
                has = track->HasFile();
                return !has;
              });
    if (has) ++t.albums;
  });
}

template <class Next>
void CountTracks(CVelkMusicTables& lib, RecordId first, Next next, Totals& t) {
  WalkChain(lib.m_trackTable, first, next, [&](CTrackRecord* track) {
    if (!track->HasFile()) return;
    ++t.tracks;
    t.seconds += track->seconds;
    t.size += track->size;
  });
}

// Callers pass null for totals they do not want. The size has no pointer of its own and becomes
// the return value of each GetTotals.
int Store(const Totals& t, int* seconds, int* albums, int* tracks) {
  if (seconds) *seconds = t.seconds;
  if (albums) *albums = t.albums;
  if (tracks) *tracks = t.tracks;
  return t.size;
}

}  // namespace

int CArtistRecord::GetTotals(int* seconds, int* albums, int* tracks) const {
  Totals t;
  if (CVelkMusicTables* lib = MusicTables()) {
    CountAlbums(*lib, firstAlbum, &CAlbumRecord::nextOfArtist, t);
    CountTracks(*lib, firstTrack, &CTrackRecord::nextOfArtist, t);
  }
  return Store(t, seconds, albums, tracks);
}

int CComposerRecord::GetTotals(int* seconds, int* albums, int* tracks) const {
  Totals t;
  if (CVelkMusicTables* lib = MusicTables()) {
    CountAlbums(*lib, firstAlbum, &CAlbumRecord::nextOfComposer, t);
    CountTracks(*lib, firstTrack, &CTrackRecord::nextOfComposer, t);
  }
  return Store(t, seconds, albums, tracks);
}

int CCategoryRecord::GetTotals(int* seconds, int* composers, int* artists, int* albums,
                               int* tracks) const {
  Totals t;
  int composerCount = 0;
  int artistCount = 0;
  if (CVelkMusicTables* lib = MusicTables()) {
    // Composers are linked through the nextInCategory member they share with artists. The HasFiles
    // results are added up as they come, so they must stay 0 or 1 for the sum to be a count.
    WalkChain(lib->m_composerTable, firstComposer, &CArtistRecord::nextInCategory,
              [&](CComposerRecord* c) { composerCount += lib->ComposerHasFiles(c); });
    WalkChain(lib->m_artistTable, firstArtist, &CArtistRecord::nextInCategory,
              [&](CArtistRecord* a) { artistCount += lib->ArtistHasFiles(a); });
    CountAlbums(*lib, firstAlbum, &CAlbumRecord::nextInCategory, t);
    CountTracks(*lib, firstTrack, &CTrackRecord::nextInCategory, t);
  }
  if (composers) *composers = composerCount;
  if (artists) *artists = artistCount;
  return Store(t, seconds, albums, tracks);
}

// ---- file state -----------------------------------------------------------------------------

int CTrackRecord::GetFileState() {
  // A negative state means the disk has not been asked yet. Any other value is returned from
  // memory, even if the file has come or gone since; RefreshFileState asks again.
  if (fileState >= 0) return fileState;
  return RefreshFileState();
}

int CTrackRecord::RefreshFileState() {
  if (path.empty()) {
    fileState = 0;
    size = 0;
    return 0;
  }
  // The path is looked up as it stands: names holding * ? or [ are not search patterns here.
  struct stat st;
  // A folder of that name does not count as the track's file.
  bool found = ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  fileState = found ? 1 : 0;
  // Whole kilobytes, rounded down: 5,000,000 bytes give 4882, and a file under 1024 bytes gives 0.
  // When the file is not found, the last known size stays in the record.
  if (found)
    size = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size) / 1024));
  return fileState;
}

// ---- texts ----------------------------------------------------------------------------------

namespace {

std::string Megabytes(int kb) { return persistio::Fixed(kb / 1024.0, 1); }

}  // namespace

// Builds one list line, for example "Song    (Blue, track 3 - ", then the play time, then ",
// 5.0M)" for a size of 5120. Without an album name it reads "(Track 3 -", and a track number of 0
// leaves that part out.
std::string CTrackRecord::GetDisplayText() {
  CVelkMusicTables* lib = MusicTables();
  std::string albumName = lib && album ? lib->GetAlbumName(album) : std::string();
  std::string line = title + "    (";
  if (albumName.empty()) {
    if (number) line += "Track " + Dec(number) + " -";
  } else {
    line += albumName;
    if (number) line += ", track " + Dec(number) + " -";
  }
  line += " " + LibraryHost().FormatPlayTime(seconds);
  if (size) line += ", " + Megabytes(size) + "M";
  line += ")";
  // Asks the disk on every call instead of using the remembered state. A track with an empty path
  // is marked as not found too.
  if (RefreshFileState() == 0) line.insert(0, "[NOT FOUND] ");
  return line;
}

std::string CTrackRecord::GetInfoText() {
  CVelkMusicTables* lib = MusicTables();
  std::string text;
  // The seconds are padded to two digits: 125 gives 2:05.
  std::string duration = Dec(seconds / 60) + ":" + Dec(seconds % 60, 2, '0');
  if (number)
    text = "Track " + Dec(number) + ": " + title + "\nDuration: " + duration;
  else
    text = "Track: " + title + "\nDuration: " + duration;
  CAlbumRecord* a = lib ? lib->m_albumTable.Find(album) : nullptr;
  if (a) text += "\nAlbum: " + a->name;
  if (lib) {
    // The track's own artist, composer and category win; an id of 0 falls back to the album's, and
    // the line is left out if that is 0 too.
    RecordId artistId = artist ? artist : (a ? a->artist : 0);
    RecordId composerId = composer ? composer : (a ? a->composer : 0);
    RecordId categoryId = category ? category : (a ? a->category : 0);
    if (artistId) text += "\nArtist: " + lib->GetArtistName(artistId);
    if (composerId) text += "\nComposer: " + lib->GetComposerName(composerId);
    if (categoryId) text += "\nType: " + lib->GetCategoryName(categoryId);
  }
  if (lastPlayed) {
    CDateTimeFormat format;
    format.time = lastPlayed;
    text += "\nLast played: " + format.FormatDate();
  }
  if (playCount) text += "\nPlayed " + Dec(playCount) + " time" + (playCount == 1 ? " " : "s");
  if (!path.empty()) {
    // Refreshing first makes the size below current. For a missing file it is the last known size,
    // so the text can show both NOT FOUND and a size.
    bool found = RefreshFileState() != 0;
    text += "\nRecorded to " + path;
    if (!found) text += " (NOT FOUND)";
    if (size) text += "\nSize: " + Megabytes(size) + "M";
  }
  if (format) {
    text += "\nFormat: ";
    if (channels == 1) text += "Mono ";
    if (channels == 2) text += "Stereo ";
    // The low 24 bits hold the bit rate in bits per second, and the top bit puts VAR in front.
    // 0x8001F400 has a rate of 128000 and reads "VAR 128 kbps"; a rate of 0 shows no kbps at all.
    std::uint32_t rate = format & 0xFFFFFFu;
    if (rate) {
      long kbps = std::lround(rate / 1000.0);
      text += (format & 0x80000000u) ? "VAR " + Dec(kbps) + " kbps" : Dec(kbps) + " kbps";
    }
  }
  return text;
}
