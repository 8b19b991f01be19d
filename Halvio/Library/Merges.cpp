/*
 * Moves the members and playlist items of one category, artist, composer or album over to another,
 * and flags tracks as waiting for a tag update. A merge follows the member chains that start at
 * the old record, rewrites the owner id in each member, then rewrites the playlist items that name
 * the old record. The chains and the old record itself stay as they were, so the links have to be
 * rebuilt afterwards; that rebuild can then drop the old record as an orphan.
 */
#include "Halvio/Library/Chains.h"
#include "Halvio/Library/MusicTables.h"

namespace {

// Points every member of a chain (read before the member changes) at the kept record.
template <class T, class B>
void Repoint(CRecordTable<T>& table, RecordId first, RecordId B::*next, RecordId B::*field,
             RecordId to) {
  // The table is marked only if the walk reached a member. It is SetDirty and not MarkChanged
  // because an owner id may be part of an index key.
  bool changed = false;
  WalkChain(table, first, next, [&](T* member) {
    member->*field = to;
    changed = true;
  });
  if (changed) table.SetDirty();
}

// Items have no chain by target, so the whole table is scanned. Type and target must both match,
// since ids are counted per table: album 5 and artist 5 are different things.
void RepointItems(CRecordTable<CPlayItemRecord>& items, std::int32_t type, RecordId from, RecordId to) {
  bool changed = false;
  for (int i = 0; i < items.GetCount(); ++i) {
    CPlayItemRecord* item = items.Get(i);
    if (item->type == type && item->target == from) {
      item->target = to;
      changed = true;
    }
  }
  if (changed) items.SetDirty();
}

}  // namespace

void CVelkMusicTables::MergeCategory(CCategoryRecord* from, CCategoryRecord* to) {
  if (!from || !to) return;
  Repoint(m_albumTable, from->firstAlbum, &CAlbumRecord::nextInCategory, &CAlbumRecord::category, to->id);
  Repoint(m_artistTable, from->firstArtist, &CArtistRecord::nextInCategory, &CArtistRecord::category,
          to->id);
  Repoint(m_composerTable, from->firstComposer, &CArtistRecord::nextInCategory,
          &CArtistRecord::category, to->id);
  Repoint(m_trackTable, from->firstTrack, &CTrackRecord::nextInCategory, &CTrackRecord::category, to->id);
  RepointItems(m_playItemTable, PLAYITEM_CATEGORY, from->id, to->id);
}

void CVelkMusicTables::MergeArtist(CArtistRecord* from, CArtistRecord* to) {
  if (!from || !to) return;
  Repoint(m_albumTable, from->firstAlbum, &CAlbumRecord::nextOfArtist, &CAlbumRecord::artist, to->id);
  Repoint(m_trackTable, from->firstTrack, &CTrackRecord::nextOfArtist, &CTrackRecord::artist, to->id);
  RepointItems(m_playItemTable, PLAYITEM_ARTIST, from->id, to->id);
}

void CVelkMusicTables::MergeComposer(CComposerRecord* from, CComposerRecord* to) {
  if (!from || !to) return;
  Repoint(m_albumTable, from->firstAlbum, &CAlbumRecord::nextOfComposer, &CAlbumRecord::composer,
          to->id);
  Repoint(m_trackTable, from->firstTrack, &CTrackRecord::nextOfComposer, &CTrackRecord::composer,
          to->id);
  RepointItems(m_playItemTable, PLAYITEM_COMPOSER, from->id, to->id);
}

void CVelkMusicTables::MergeAlbum(CAlbumRecord* from, CAlbumRecord* to) {
  if (!from || !to) return;
  Repoint(m_trackTable, from->firstTrack, &CTrackRecord::nextInAlbum, &CTrackRecord::album, to->id);
  RepointItems(m_playItemTable, PLAYITEM_ALBUM, from->id, to->id);
}

// Load reads the track's own flag back and works out the library-wide m_tagUpdatePending from it,
// so both are set together here.
void CVelkMusicTables::MarkTrack(CTrackRecord* track) {
  track->tagUpdatePending = 1;
  m_trackTable.MarkChanged();
  m_tagUpdatePending = 1;
}

// This follows the chain as last rebuilt. Called for the target of a merge before a rebuild, it
// misses the tracks that came from the other record.
void CVelkMusicTables::MarkCategoryTracksForTagUpdate(CCategoryRecord* category) {
  if (!category) return;
  WalkChain(m_trackTable, category->firstTrack, &CTrackRecord::nextInCategory,
            [&](CTrackRecord* t) { MarkTrack(t); });
}

void CVelkMusicTables::MarkArtistTracksForTagUpdate(CArtistRecord* artist) {
  if (!artist) return;
  WalkChain(m_trackTable, artist->firstTrack, &CTrackRecord::nextOfArtist,
            [&](CTrackRecord* t) { MarkTrack(t); });
}

void CVelkMusicTables::MarkComposerTracksForTagUpdate(CComposerRecord* composer) {
  if (!composer) return;
  WalkChain(m_trackTable, composer->firstTrack, &CTrackRecord::nextOfComposer,
            [&](CTrackRecord* t) { MarkTrack(t); });
}

void CVelkMusicTables::MarkAlbumTracksForTagUpdate(CAlbumRecord* album) {
  if (!album) return;
  WalkChain(m_trackTable, album->firstTrack, &CTrackRecord::nextInAlbum,
            [&](CTrackRecord* t) { MarkTrack(t); });
}
