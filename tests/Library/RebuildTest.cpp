// The link rebuild against the record-by-record algorithm it replaces, on random libraries.
#include <random>

#include "LibraryFixture.h"

namespace {

// The rebuild as first designed: for each owner, walk the whole member table.
template <class O, class OB, class M, class S, class B>
void RefChain(CRecordTable<O>& owners, RecordId OB::*first, CRecordTable<M>& members,
              CRecordTable<S>* sub, RecordId B::*link, RecordId B::*next) {
  // Each match is pushed on the front of the chain, so a chain runs in reverse table order:
  // members 1, 2 and 3 of one owner give first = 3, then 3 to 2, 2 to 1, and 1 to 0. The rebuild
  // under test must yield this very order, because the dumps compare the next fields as well.
  for (int i = 0; i < owners.GetCount(); ++i) {
    O* r = owners.Get(i);
    RecordId head = 0;
    for (int j = 0; j < members.GetCount(); ++j) {
      M* m = members.Get(j);
      // A member whose link is 0 or names a missing id matches no owner and keeps whatever its
      // next field held before. The other rebuild has to leave such stale values alone too, or the
      // dumps differ.
      if (m->*link != r->id) continue;
      m->*next = head;
      // The copy is found by the member's id and takes the same next value. Its own link field is
      // never consulted, so the main table alone decides who belongs to a chain.
      if (sub)
        if (S* copy = sub->Find(m->id)) copy->*next = head;
      head = m->id;
    }
    // Written even when nothing matched: 0 then replaces a stale first value, and RefOrphans
    // relies on that 0 to recognise an owner without members.
    r->*first = head;
  }
}

template <class O, class Orphan>
void RefOrphans(CRecordTable<O>& table, CPersistTable* sub, Orphan orphan) {
  // The index moves on only past a record that is kept. After a removal the same position is
  // examined again, since the following record has taken that place.
  for (int i = 0; i < table.GetCount();) {
    O* r = table.Get(i);
    if (!orphan(r)) {
      ++i;
      continue;
    }
    // The id is read before the removal, so r is not needed again when the Sub copy is removed by
    // the same id.
    RecordId id = r->id;
    table.RemoveRecord(id);
    if (sub) sub->RemoveRecord(id);
  }
}

// The order of the stages matters. Albums without tracks go first, so they cannot keep an artist
// or composer alive; artists and composers go before the category chains are built, for the same
// reason. An artist whose only album has no tracks, and who has no track either, therefore
// disappears in the same pass.
void RefRebuild(CVelkMusicTables& L) {
  // album
  RefChain(L.m_albumTable, &CAlbumRecord::firstTrack, L.m_trackTable, &L.m_subTrackTable,
           &CTrackRecord::album, &CTrackRecord::nextInAlbum);
  // Totals count only tracks that have a path, while the chain holds every linked track. An album
  // whose tracks all lack a file thus ends with a trackCount of 0 but a nonzero firstTrack, and
  // survives the orphan pass below.
  for (int i = 0; i < L.m_albumTable.GetCount(); ++i) {
    CAlbumRecord* a = L.m_albumTable.Get(i);
    a->trackCount = a->seconds = a->size = 0;
    for (int j = 0; j < L.m_trackTable.GetCount(); ++j) {
      CTrackRecord* t = L.m_trackTable.Get(j);
      if (t->album == a->id && !t->path.empty()) {
        ++a->trackCount;
        a->seconds += t->seconds;
        a->size += t->size;
      }
    }
    // Only the derived fields are carried over; the rest of the Sub copy stays as it was.
    if (CAlbumRecord* c = L.m_subAlbumTable.Find(a->id)) {
      c->firstTrack = a->firstTrack;
      c->trackCount = a->trackCount;
      c->seconds = a->seconds;
      c->size = a->size;
    }
  }
  RefOrphans(L.m_albumTable, &L.m_subAlbumTable, [](CAlbumRecord* a) { return !a->firstTrack; });
  // artist
  RefChain(L.m_artistTable, &CArtistRecord::firstAlbum, L.m_albumTable, &L.m_subAlbumTable,
           &CAlbumRecord::artist, &CAlbumRecord::nextOfArtist);
  RefChain(L.m_artistTable, &CArtistRecord::firstTrack, L.m_trackTable, &L.m_subTrackTable,
           &CTrackRecord::artist, &CTrackRecord::nextOfArtist);
  for (int i = 0; i < L.m_artistTable.GetCount(); ++i) {
    CArtistRecord* a = L.m_artistTable.Get(i);
    if (CArtistRecord* c = L.m_subArtistTable.Find(a->id)) {
      c->firstAlbum = a->firstAlbum;
      c->firstTrack = a->firstTrack;
    }
  }
  RefOrphans(L.m_artistTable, &L.m_subArtistTable,
             [](CArtistRecord* a) { return !a->firstAlbum && !a->firstTrack; });
  // composer
  RefChain(L.m_composerTable, &CComposerRecord::firstAlbum, L.m_albumTable, &L.m_subAlbumTable,
           &CAlbumRecord::composer, &CAlbumRecord::nextOfComposer);
  RefChain(L.m_composerTable, &CComposerRecord::firstTrack, L.m_trackTable, &L.m_subTrackTable,
           &CTrackRecord::composer, &CTrackRecord::nextOfComposer);
  for (int i = 0; i < L.m_composerTable.GetCount(); ++i) {
    CComposerRecord* a = L.m_composerTable.Get(i);
    if (CComposerRecord* c = L.m_subComposerTable.Find(a->id)) {
      c->firstAlbum = a->firstAlbum;
      c->firstTrack = a->firstTrack;
    }
  }
  RefOrphans(L.m_composerTable, &L.m_subComposerTable,
             [](CComposerRecord* a) { return !a->firstAlbum && !a->firstTrack; });
  // category
  RefChain(L.m_categoryTable, &CCategoryRecord::firstComposer, L.m_composerTable,
           static_cast<CRecordTable<CComposerRecord>*>(nullptr), &CComposerRecord::category,
           &CComposerRecord::nextInCategory);
  // This chain and the two after it also update Sub copies, which the composer chain above does
  // not. That call passes a typed null because S could not be deduced from a bare nullptr.
  RefChain(L.m_categoryTable, &CCategoryRecord::firstArtist, L.m_artistTable, &L.m_subArtistTable,
           &CArtistRecord::category, &CArtistRecord::nextInCategory);
  RefChain(L.m_categoryTable, &CCategoryRecord::firstAlbum, L.m_albumTable, &L.m_subAlbumTable,
           &CAlbumRecord::category, &CAlbumRecord::nextInCategory);
  RefChain(L.m_categoryTable, &CCategoryRecord::firstTrack, L.m_trackTable, &L.m_subTrackTable,
           &CTrackRecord::category, &CTrackRecord::nextInCategory);
  RefOrphans(L.m_categoryTable, nullptr, [](CCategoryRecord* c) {
    return !c->firstArtist && !c->firstComposer && !c->firstAlbum && !c->firstTrack;
  });
}

// A random library: links to records, to nothing and to missing ids; stale chain fields;
// copies of some records in the Sub tables.
void Populate(CVelkMusicTables& L, unsigned seed) {
  // The generator's sequence is fixed by the seed, so two calls with one seed build equal
  // libraries. This holds as long as every draw stays in the same order.
  std::mt19937 rng(seed);
  // One draw in ten gives no link, one in ten an id from 9000 to 9004, and the rest an id from 1
  // to count. The count must be above zero, as it is used as a divisor.
  auto pick = [&](int count) -> RecordId {
    int r = static_cast<int>(rng() % 10);
    if (r == 0) return 0;
    if (r == 1) return 9000 + rng() % 5;  // missing
    return 1 + rng() % static_cast<unsigned>(count);
  };
  // Values from 0 to 49 put into chain fields before the rebuild, so a field that is wrongly left
  // unwritten shows up in the comparison.
  auto junk = [&]() -> RecordId { return rng() % 50; };
  const int cats = 8, artists = 30, composers = 12, albums = 60, tracks = 400;
  for (int i = 0; i < cats; ++i) {
    auto* c = L.m_categoryTable.New();
    c->name = "cat" + std::to_string(i);
    c->firstAlbum = junk();
    L.m_categoryTable.AddRecord(c, 0);
  }
  for (int i = 0; i < artists; ++i) {
    auto* a = L.m_artistTable.New();
    a->name = "artist" + std::to_string(i);
    a->category = pick(cats);
    a->nextInCategory = junk();
    L.m_artistTable.AddRecord(a, 0);
    if (rng() % 3 == 0) {
      auto* copy = L.m_subArtistTable.New();
      copy->Copy(*a);
      L.m_subArtistTable.AddRecord(copy, 1);
    }
  }
  for (int i = 0; i < composers; ++i) {
    auto* a = L.m_composerTable.New();
    a->name = "composer" + std::to_string(i);
    a->category = pick(cats);
    L.m_composerTable.AddRecord(a, 0);
    if (rng() % 3 == 0) {
      auto* copy = L.m_subComposerTable.New();
      copy->Copy(*a);
      L.m_subComposerTable.AddRecord(copy, 1);
    }
  }
  for (int i = 0; i < albums; ++i) {
    auto* a = L.m_albumTable.New();
    a->name = "album" + std::to_string(i);
    a->artist = pick(artists);
    a->composer = pick(composers);
    a->category = pick(cats);
    a->nextOfArtist = junk();
    a->firstTrack = junk();
    // RefRebuild ignores toc, so an album that has one but no tracks is expected to be removed
    // like any other.
    if (rng() % 4 == 0) a->toc = "150 " + std::to_string(i);
    L.m_albumTable.AddRecord(a, 0);
    if (rng() % 3 == 0) {
      auto* copy = L.m_subAlbumTable.New();
      copy->Copy(*a);
      L.m_subAlbumTable.AddRecord(copy, 1);
    }
  }
  for (int i = 0; i < tracks; ++i) {
    auto* t = L.m_trackTable.New();
    t->title = "t" + std::to_string(i);
    t->album = pick(albums);
    t->artist = rng() % 2 ? pick(artists) : 0;
    t->composer = rng() % 2 ? pick(composers) : 0;
    t->category = rng() % 2 ? pick(cats) : 0;
    // About a quarter of the tracks have no path, which exercises the difference between being in
    // a chain and being counted in the totals.
    t->path = rng() % 4 ? "/m/" + t->title : "";
    t->seconds = static_cast<int>(rng() % 600);
    t->size = static_cast<int>(rng() % 9000);
    t->nextInAlbum = junk();
    L.m_trackTable.AddRecord(t, 0);
    if (rng() % 3 == 0) {
      auto* copy = L.m_subTrackTable.New();
      copy->Copy(*t);
      L.m_subTrackTable.AddRecord(copy, 1);
    }
  }
}

// Every field of every record of a table, in table order.
std::string Dump(CPersistTable& t, int fields) {
  std::string out;
  for (int i = 0; i < t.GetCount(); ++i) {
    CRecord* r = t.GetAt(i);
    // The comma after each field keeps neighbouring values apart: 1 and 23 cannot read the same as
    // 12 and 3.
    for (int f = 0; f < fields; ++f) out += r->Field(f).Text() + ",";
    out += "\n";
  }
  return out;
}

}  // namespace

TEST_F(LibraryTest, LinearRebuildGivesTheChainsAndTotalsOfTheReference) {
  for (unsigned seed = 1; seed <= 25; ++seed) {
    auto a = NewLibrary();
    auto b = NewLibrary();
    a->SetProgramFolder("");  // nothing to save at the end
    b->SetProgramFolder("");
    Populate(*a, seed);
    Populate(*b, seed);
    // Library a goes through the real rebuild and b through the reference; from here on they must
    // agree in content and in record order.
    a->UpdateAllTableEntries();
    RefRebuild(*b);
    EXPECT_EQ(Dump(a->m_categoryTable, 6), Dump(b->m_categoryTable, 6)) << seed;
    EXPECT_EQ(Dump(a->m_artistTable, 6), Dump(b->m_artistTable, 6)) << seed;
    EXPECT_EQ(Dump(a->m_composerTable, 6), Dump(b->m_composerTable, 6)) << seed;
    EXPECT_EQ(Dump(a->m_albumTable, 20), Dump(b->m_albumTable, 20)) << seed;
    EXPECT_EQ(Dump(a->m_trackTable, 23), Dump(b->m_trackTable, 23)) << seed;
    EXPECT_EQ(Dump(a->m_subAlbumTable, 20), Dump(b->m_subAlbumTable, 20)) << seed;
    EXPECT_EQ(Dump(a->m_subArtistTable, 6), Dump(b->m_subArtistTable, 6)) << seed;
    EXPECT_EQ(Dump(a->m_subComposerTable, 6), Dump(b->m_subComposerTable, 6)) << seed;
    EXPECT_EQ(Dump(a->m_subTrackTable, 23), Dump(b->m_subTrackTable, 23)) << seed;
    // Each pair is released, the later one first, before the next seed creates two more.
    b.reset();
    a.reset();
  }
  lib = NewLibrary();
}
