/*
 * Defines the table columns whose text is more than a plain field: names reached through record
 * ids, status texts, radio frequencies, presets and station addresses. Each column turns a record
 * into display text, a sort key and file text, and ParseText takes an edit back into the record.
 * An edit of a track, artist, composer or album goes to the given record and to the one in the
 * library's main table, since the two may differ, and marks the affected tracks for a tag rewrite.
 * Registration at the end binds the type names to functions that create the columns.
 */
#include "Halvio/Library/LookupColumns.h"

#include <charconv>
#include <cstring>

#include "Halvio/Library/Chains.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/MusicTables.h"
#include "Halvio/Persistio/CsvText.h"
#include "Halvio/Persistio/TextFormat.h"

using persistio::Dec;

namespace {

constexpr const char* kSource = "MainDlgMetadata";

void Fault(int line, const std::string& text) { AssertReport(kSource, line, text); }

// Base of the named types: no room in the record unless stored, type size 0.
class CLookupColumn : public CTableColumn {
 public:
  int GetDataSize() const override { return 0; }
  int GetTypeSize() const override { return 0; }

  // The display text of the record; every operation below starts from it.
  virtual std::string Display(CRecord* rec) const = 0;
  // Columns whose display adds or drops something override this, so that a saved text can be read
  // back unchanged.
  virtual std::string FileText(CRecord* rec) const { return Display(rec); }

  void FormatText(std::string& out, CRecord* rec, char sep, char quote, int = 0,
                  int = 0) const override {
    persistio::AppendField(out, Display(rec), quote, sep);
  }
  void FormatSortKey(std::string& out, CRecord* rec, char sep, char quote, int descending,
                     int = 0) const override {
    // The direction is built into the key itself, so keys for either direction are compared the
    // same way.
    persistio::AppendField(out, SortKey(rec, descending), quote, sep);
  }
  void FormatFileText(std::string& out, CRecord* rec, char sep, char quote, int = 0) const override {
    persistio::AppendField(out, FileText(rec), quote, sep);
  }
  virtual std::string SortKey(CRecord* rec, int descending) const {
    return CStringColumn::SortKeyOf(Display(rec), descending);
  }
};

class CStoredLookupColumn : public CLookupColumn {
 public:
  int GetDataSize() const override { return 4; }
};

// Can be null when there is no library; the columns then show empty names and skip the work on the
// main tables.
CVelkMusicTables* Lib() { return MusicTables(); }

// "%d" of a number, empty for 0.
std::string NumberOrEmpty(int n) { return n ? Dec(n) : std::string(); }

// "%09x" of a number, 100 for 0, all bits inverted when descending.
std::string PresetKey(int n, int descending) {
  // The 100 puts unset presets behind 1 to 99: preset 5 gives 000000005, an unset one 000000064.
  return NumberSortKey(n ? static_cast<std::uint32_t>(n) : 100u, descending);
}

// ---- CD track rows ----

class CTrackNameColumn : public CLookupColumn {
 public:
  // The row holds only a track id; null means that the track is no longer in the library.
  static CTrackRecord* TrackOf(CRecord* rec) {
    auto* row = static_cast<CCDTrackRecord*>(rec);
    return Lib() ? Lib()->m_trackTable.Find(row->trackId) : nullptr;
  }
  std::string Display(CRecord* rec) const override {
    CTrackRecord* t = TrackOf(rec);
    if (!t) return {};
    return Dec(static_cast<CCDTrackRecord*>(rec)->cdTrackNumber, 2) + ": " + t->title;
  }
  std::string FileText(CRecord* rec) const override {
    CTrackRecord* t = TrackOf(rec);
    // The title alone, without the number that Display puts before it, because ParseText takes the
    // whole text as the title.
    return t ? t->title : std::string();
  }
  // Editing the row renames the track itself. The old file key is cleared so that a new one is
  // made for the new title, and the tag in the file is marked for a rewrite.
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    CTrackRecord* t = TrackOf(rec);
    if (!t || t->title == text) return;
    t->title = text;
    t->fileKey.clear();
    Lib()->MakeTrackKeyUnique(t);
    t->tagUpdatePending = 1;
    Lib()->m_tagUpdatePending = 1;
    Lib()->m_trackTable.SetDirty();
  }
};

class CRecordStatusColumn : public CLookupColumn {
 public:
  std::string Display(CRecord* rec) const override {
    auto* row = static_cast<CCDTrackRecord*>(rec);
    // The low byte is a percentage and the high bits are states. Status 0x102A reads "42%
    // Recorded" during a recording run and gives no text outside one.
    int s = row->status;
    bool recording = LibraryHost().CdRecording();
    std::string progress = Dec(s & 0xFF) + "% Recorded";
    if (recording && row->check) {
      // In a checked row of a running recording, an earlier success means that the track is
      // recorded again. This test therefore comes before progress and error.
      if (s & 0x6000) return "Waiting to re-record";
      if (s & 0x1000) return progress;
      if (s & 0x8000) return "Error (not recorded)";
      return "Waiting to record";
    }
    // Reached by unchecked rows, and by all rows when no recording runs.
    if (s & 0x6000) return "Recorded";
    if (recording && (s & 0x1000)) return progress;
    if (s & 0x8000) return "Error (not recorded)";
    return {};
  }
  // File text and edit are those of "string", at the column's own place.
  std::string FileText(CRecord* rec) const override { return FieldOf(rec).Text(); }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override { FieldOf(rec).SetText(text); }
};

// ---- AM/FM stations ----

class CSignalStrengthColumn : public CLookupColumn {
 public:
  std::string Display(CRecord* rec) const override {
    return Dec(static_cast<CStationRecord*>(rec)->signalStrength);
  }
  std::string SortKey(CRecord* rec, int descending) const override {
    // Only strength 2 stands apart; the other strengths share one key. Ascending, 2 has the
    // smaller key (fffffffe against ffffffff); descending, it has the larger (1 against 0).
    bool two = static_cast<CStationRecord*>(rec)->signalStrength == 2;
    std::uint32_t v = descending ? (two ? 1u : 0u) : (two ? 0xFFFFFFFEu : 0xFFFFFFFFu);
    return persistio::Hex(v, 9);
  }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    FieldOf(rec).SetNumber(DecimalValue(text));
  }
};

bool ParseMHz(const std::string& text, double& value) {
  // from_chars accepts no leading blanks, so they are skipped here. It reads '.' as the decimal
  // point in any locale and stops at the first character that does not fit, so "101.1 MHz" gives
  // 101.1.
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return false;
  value = 0;
  auto r = std::from_chars(text.data() + i, text.data() + text.size(), value);
  return r.ec == std::errc();
}

class CFrequencyColumn : public CLookupColumn {
 public:
  std::string Display(CRecord* rec) const override {
    int f = static_cast<CStationRecord*>(rec)->frequency;
    // Both bands are kept in kHz, and 70000 divides them. 1010 shows as "1010", while 101100 shows
    // as "101.1": 101100 / 1000 is 101 and 101100 / 100 % 10 is 1.
    if (f <= 70000) return Dec(f);
    return Dec(f / 1000) + "." + Dec(f / 100 % 10);
  }
  std::string SortKey(CRecord* rec, int descending) const override {
    return NumberSortKey(static_cast<std::uint32_t>(static_cast<CStationRecord*>(rec)->frequency),
                         descending);
  }
  // The station's present frequency decides the band, and the limits of each band keep the new
  // value on the same side of 70000, so an edit cannot move a station between bands. A refused
  // entry beeps and leaves the old value.
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    auto* station = static_cast<CStationRecord*>(rec);
    ILibraryHost& host = LibraryHost();
    int region = host.TunerRegion();
    // Without a known region there are no limits to check against, so the entry is dropped
    // silently.
    if (region < 1 || region > 3) return;
    if (station->frequency > 70000) {
      double mhz = 0;
      // A failed parse leaves 0, which lies below the lower limit of each region and is refused
      // there.
      ParseMHz(text, mhz);
      // Whole steps allow exact comparisons, and the added 0.5 rounds. "101.1" becomes 2022, which
      // region 1 takes because 2022 % 4 is 2, and is stored as 2022 * 50 = 101100. "101.2" becomes
      // 2024 and is refused there.
      long n = static_cast<long>(mhz * 20 + 0.5);  // steps of 0.05 MHz
      // Limits in the same steps, by region: 87.7 to 107.9, 87.5 to 108.0 and 76.0 to 90.0 MHz.
      static const long kLow[] = {1754, 1750, 1520};
      static const long kHigh[] = {2158, 2160, 1800};
      bool ok = n >= kLow[region - 1] && n <= kHigh[region - 1] && (region != 1 || n % 4 == 2);
      if (!ok) {
        host.Beep();
        return;
      }
      station->frequency = static_cast<std::int32_t>(n * 50);
      return;
    }
    int khz = DecimalValue(text);
    bool ok = false;
    // Region 1 has a 10 kHz grid; the other two have 9 kHz grids counted from their own lower
    // limits. 1010 is valid in region 1 and 1015 is not; 531 is valid in region 2 as 522 + 9.
    if (region == 1) ok = khz >= 530 && khz <= 1710 && khz % 10 == 0;
    if (region == 2) ok = khz >= 522 && khz <= 1611 && (khz - 522) % 9 == 0;
    if (region == 3) ok = khz >= 531 && khz <= 1629 && (khz - 531) % 9 == 0;
    if (!ok) {
      host.Beep();
      return;
    }
    station->frequency = khz;
  }
};

// A call sign without its band suffix ("WXYZFM" shows as WXYZ).
std::string CallSign(const std::string& sign, std::size_t limit) {
  // Needs at least six characters, as the suffix is looked for only at the fifth and sixth.
  std::string s = sign.substr(0, limit);
  if (s.size() >= 6) {
    // Clearing bit 0x20 folds ASCII letters to upper case, so "KABCam" shows as KABC too. In
    // "WXYZ-FM" the fifth character is '-', and the sign stays whole.
    char a = static_cast<char>(s[4] & ~0x20);
    char b = static_cast<char>(s[5] & ~0x20);
    if ((a == 'F' || a == 'A') && b == 'M') s.resize(4);
  }
  return s;
}

class CStationIdColumn : public CLookupColumn {
 public:
  std::string Display(CRecord* rec) const override {
    return CallSign(static_cast<CStationRecord*>(rec)->callSign, 255);
  }
  std::string SortKey(CRecord* rec, int descending) const override {
    std::string key = CallSign(static_cast<CStationRecord*>(rec)->callSign, 31);
    // Inverting each byte reverses the order, since the key has no number to invert.
    if (descending)
      for (char& c : key) c = static_cast<char>(~static_cast<unsigned char>(c));
    return key;
  }
  // The full sign goes to the file; the shortened form is for display and sorting only.
  std::string FileText(CRecord* rec) const override { return static_cast<CStationRecord*>(rec)->callSign; }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    static_cast<CStationRecord*>(rec)->callSign = text;
  }
};

class CPresetColumn : public CLookupColumn {
 public:
  std::string Display(CRecord* rec) const override {
    return NumberOrEmpty(static_cast<CStationRecord*>(rec)->preset);
  }
  std::string SortKey(CRecord* rec, int descending) const override {
    return PresetKey(static_cast<CStationRecord*>(rec)->preset, descending);
  }
  // An unset preset is saved as "0", although it shows as empty text.
  std::string FileText(CRecord* rec) const override { return Dec(static_cast<CStationRecord*>(rec)->preset); }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    static_cast<CStationRecord*>(rec)->preset = DecimalValue(text);
  }
};

class CRadioCategoryColumn : public CLookupColumn {
 public:
  std::string Display(CRecord* rec) const override { return static_cast<CStationRecord*>(rec)->category; }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    auto* station = static_cast<CStationRecord*>(rec);
    // Leaving early for an unchanged text also avoids saving the category list again.
    if (station->category == text) return;
    station->category = text;
    LibraryHost().AddRadioCategory(text);
    LibraryHost().SaveRadioCategories();
  }
};

// ---- names of linked records ----

enum class Link { Artist, Album, Composer, Category };

// The name is read from the linked record at each call, so a rename shows in each record that
// links to it.
std::string NameOf(Link kind, RecordId id) {
  CVelkMusicTables* lib = Lib();
  if (!lib) return {};
  switch (kind) {
    case Link::Artist: return lib->GetArtistName(id);
    case Link::Album: return lib->GetAlbumName(id);
    case Link::Composer: return lib->GetComposerName(id);
    case Link::Category: return lib->GetCategoryName(id);
  }
  return {};
}

// The two flags go together: one names the track, the other tells the library that some track is
// waiting. Telling the track table is left to the callers.
void MarkForTags(CVelkMusicTables* lib, CTrackRecord* t) {
  t->tagUpdatePending = 1;
  lib->m_tagUpdatePending = 1;
}

class CTrackLinkColumn : public CLookupColumn {
 public:
  explicit CTrackLinkColumn(Link kind) : m_kind(kind) {}
  // Returns a reference so that reading, comparing and assigning all use this one choice of field.
  RecordId& Field(CTrackRecord* t) const {
    switch (m_kind) {
      case Link::Artist: return t->artist;
      case Link::Album: return t->album;
      case Link::Composer: return t->composer;
      default: return t->category;
    }
  }
  std::string Display(CRecord* rec) const override {
    return NameOf(m_kind, Field(static_cast<CTrackRecord*>(rec)));
  }
  // Reports the linked id instead of a text; true says that the column has such a link.
  bool SortKeyLink(CRecord* rec, std::uint32_t& id) const override {
    id = Field(static_cast<CTrackRecord*>(rec));
    return true;
  }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    CVelkMusicTables* lib = Lib();
    if (!lib) return;
    auto* t = static_cast<CTrackRecord*>(rec);
    RecordId id = 0;
    switch (m_kind) {
      case Link::Artist: {
        CArtistRecord* a = lib->FindArtistByName(text);
        // An existing artist of that name is taken unless both categories are set and differ. A
        // track in category 3 thus does not take an artist of category 5, but goes through
        // FindOrAddArtist with 3.
        if (a && (!t->category || !a->category || a->category == t->category))
          id = a->id;
        else
          id = lib->FindOrAddArtist(text, t->category);
        break;
      }
      case Link::Album: {
        CAlbumRecord* a = lib->FindAlbumByName(text, 0);
        // The same rule with the artist in place of the category: 0 on either side fits.
        if (a && (!t->artist || !a->artist || a->artist == t->artist))
          id = a->id;
        else
          id = lib->FindOrAddAlbum(text, t->artist, t->category, "", "", 0);
        break;
      }
      case Link::Composer: id = lib->FindOrAddComposer(text, t->category); break;
      case Link::Category: id = lib->FindOrAddCategory(text); break;
    }
    // The same link again must not cause a tag rewrite.
    if (id == Field(t)) return;
    Field(t) = id;
    MarkForTags(lib, t);
    lib->m_trackTable.SetDirty();
    // The record passed in may be a copy, so the one in the main table is changed as well.
    CTrackRecord* main = lib->m_trackTable.Find(t->id);
    if (main) {
      Field(main) = id;
      MarkForTags(lib, main);
    } else {
      Fault(__LINE__, "track not in TrackTable");
    }
    // Comes last, when both records already hold the new category.
    if (m_kind == Link::Category) lib->UpdateAllCategoryTableEntries(1);
  }

 private:
  Link m_kind;
};

// Re-link a record and spread the change to its albums and tracks.
template <class R>
class CSpreadColumn : public CLookupColumn {
 public:
  using Getter = RecordId& (*)(R*);
  CSpreadColumn(Link kind, Getter field) : m_kind(kind), m_field(field) {}
  std::string Display(CRecord* rec) const override { return NameOf(m_kind, m_field(static_cast<R*>(rec))); }
  bool SortKeyLink(CRecord* rec, std::uint32_t& id) const override {
    id = m_field(static_cast<R*>(rec));
    return true;
  }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    CVelkMusicTables* lib = Lib();
    if (!lib) return;
    R* r = static_cast<R*>(rec);
    // Read before the field is overwritten, because Spread needs the old value to tell which
    // members had followed it.
    RecordId old = m_field(r);
    RecordId id = NewId(lib, r, text);
    if (id == old) return;
    m_field(r) = id;
    CRecordTable<R>& table = MainTable(lib);
    table.SetDirty();
    R* main = table.Find(r->id);
    if (!main) {
      Fault(__LINE__, "record not in its main table");
      return;
    }
    m_field(main) = id;
    Spread(lib, main, old, id);
  }

 protected:
  virtual RecordId NewId(CVelkMusicTables* lib, R* r, const std::string& text) = 0;
  virtual CRecordTable<R>& MainTable(CVelkMusicTables* lib) = 0;
  virtual void Spread(CVelkMusicTables* lib, R* main, RecordId old, RecordId id) = 0;

  // Members whose field is 0 or the old value take the new one.
  template <class T, class B, class Next>
  static bool Follow(CRecordTable<T>& table, RecordId first, Next next, RecordId B::*field,
                     RecordId old, RecordId id, bool markTags, CVelkMusicTables* lib) {
    bool changed = false;
    // When an artist's category changes from 2 to 5, members with 0 or 2 get 5 and one set to 7
    // keeps it. The callers walk a chain linked by a different field from the one changed here, so
    // the walk is not disturbed; the table is told once, afterwards.
    WalkChain(table, first, next, [&](T* m) {
      if (m->*field != 0 && m->*field != old) return;
      m->*field = id;
      changed = true;
      // Only tracks carry the tag mark, so the call is compiled for them alone.
      if constexpr (std::is_same_v<T, CTrackRecord>)
        if (markTags) MarkForTags(lib, m);
    });
    if (changed) table.SetDirty();
    return changed;
  }

  Link m_kind;
  Getter m_field;
};

// The category of an artist or composer, spread to its albums and tracks.
template <class R>
class CMemberCategoryColumn : public CSpreadColumn<R> {
 public:
  static constexpr bool kArtist = std::is_same_v<R, CArtistRecord>;
  CMemberCategoryColumn()
      : CSpreadColumn<R>(Link::Category, [](R* r) -> RecordId& { return r->category; }) {}

 protected:
  RecordId NewId(CVelkMusicTables* lib, R*, const std::string& text) override {
    return lib->FindOrAddCategory(text);
  }
  CRecordTable<R>& MainTable(CVelkMusicTables* lib) override {
    if constexpr (kArtist)
      return lib->m_artistTable;
    else
      return lib->m_composerTable;
  }
  void Spread(CVelkMusicTables* lib, R* main, RecordId old, RecordId id) override {
    // Albums and tracks are followed through separate chains of the artist or composer, so a track
    // is reached even when its album belongs to someone else. Only the tracks need a tag rewrite.
    this->Follow(lib->m_albumTable, main->firstAlbum,
                 kArtist ? &CAlbumRecord::nextOfArtist : &CAlbumRecord::nextOfComposer,
                 &CAlbumRecord::category, old, id, false, lib);
    this->Follow(lib->m_trackTable, main->firstTrack,
                 kArtist ? &CTrackRecord::nextOfArtist : &CTrackRecord::nextOfComposer,
                 &CTrackRecord::category, old, id, true, lib);
    lib->UpdateAllCategoryTableEntries(1);
  }
};

class CAlbumLinkColumn : public CSpreadColumn<CAlbumRecord> {
 public:
  // FieldFor is static because it runs before the base class is constructed.
  explicit CAlbumLinkColumn(Link kind) : CSpreadColumn(kind, FieldFor(kind)) {}

 protected:
  static Getter FieldFor(Link kind) {
    switch (kind) {
      case Link::Artist: return [](CAlbumRecord* r) -> RecordId& { return r->artist; };
      case Link::Composer: return [](CAlbumRecord* r) -> RecordId& { return r->composer; };
      default: return [](CAlbumRecord* r) -> RecordId& { return r->category; };
    }
  }
  RecordId NewId(CVelkMusicTables* lib, CAlbumRecord* r, const std::string& text) override {
    switch (m_kind) {
      // Artists and composers are looked up under the album's category, so that field influences
      // which record the text leads to.
      case Link::Artist: return lib->FindOrAddArtist(text, r->category);
      case Link::Composer: return lib->FindOrAddComposer(text, r->category);
      default: return lib->FindOrAddCategory(text);
    }
  }
  CRecordTable<CAlbumRecord>& MainTable(CVelkMusicTables* lib) override { return lib->m_albumTable; }
  void Spread(CVelkMusicTables* lib, CAlbumRecord* main, RecordId old, RecordId id) override {
    // The track field of the same kind as the album field. Tracks that were given a different
    // value of their own keep it.
    RecordId CTrackRecord::*trackField = m_kind == Link::Artist     ? &CTrackRecord::artist
                                         : m_kind == Link::Composer ? &CTrackRecord::composer
                                                                    : &CTrackRecord::category;
    Follow(lib->m_trackTable, main->firstTrack, &CTrackRecord::nextInAlbum, trackField, old, id, true,
           lib);
    // Refreshes the table of the edited kind after the tracks have followed.
    switch (m_kind) {
      case Link::Artist: lib->UpdateAllArtistTableEntries(1); break;
      case Link::Composer: lib->UpdateAllComposerTableEntries(1); break;
      default: lib->UpdateAllCategoryTableEntries(1); break;
    }
  }
};

// ---- stored names (renames) ----

// Sets a field of a track and of its main record (the given one may be a copy), marking both
// for a tag rewrite. A track being loaded from its file is in no table yet: it takes the file's
// text, and the record already under its id (a damaged file may hold an id twice) is left alone.
template <class Set>
void EditTrack(CTrackRecord* t, Set set) {
  set(t);
  if (IsTableLoading()) return;
  CVelkMusicTables* lib = Lib();
  if (!lib) return;
  MarkForTags(lib, t);
  lib->m_trackTable.SetDirty();
  // This can be the same record as t. The setter then runs on it twice, so it has to give the same
  // result when repeated.
  CTrackRecord* main = lib->m_trackTable.Find(t->id);
  if (!main) {
    Fault(__LINE__, "track not in TrackTable");
    return;
  }
  set(main);
  MarkForTags(lib, main);
}

class CTrackTitleColumn : public CStoredLookupColumn {
 public:
  std::string Display(CRecord* rec) const override {
    auto* t = static_cast<CTrackRecord*>(rec);
    // The prefix is for display and for sorting, where it brings the missing tracks together. The
    // title itself stays as it is.
    return t->fileState == 0 ? "[NOT FOUND] " + t->title : t->title;
  }
  std::string FileText(CRecord* rec) const override { return static_cast<CTrackRecord*>(rec)->title; }
  // Writes the bare title straight from the record. With the display text, a missing file's prefix
  // would become part of the title at the next load.
  void FormatFileText(std::string& out, CRecord* rec, char sep, char quote, int = 0) const override {
    persistio::AppendField(out, static_cast<CTrackRecord*>(rec)->title.view(), quote, sep);
  }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    auto* t = static_cast<CTrackRecord*>(rec);
    if (t->title == text) return;
    EditTrack(t, [&](CTrackRecord* r) { r->title = text; });
  }
  std::string SortKey(CRecord* rec, int descending) const override {
    return CStringColumn::SortKeyOf(Display(rec), descending);
  }
  // Has to give the same key as SortKey. It can use the title directly for a found track because
  // Display then adds nothing.
  void FormatSortKey(std::string& out, CRecord* rec, char sep, char quote, int descending,
                     int a = 0) const override {
    auto* t = static_cast<CTrackRecord*>(rec);
    // A found track's key is formed from its title where it lies: a sort forms 100,000 of them.
    if (t->fileState != 0)
      CStringColumn::AppendSortKeyField(out, t->title.view(), descending, quote, sep);
    else
      CLookupColumn::FormatSortKey(out, rec, sep, quote, descending, a);
  }
};

class CTrackNumberColumn : public CStoredLookupColumn {
 public:
  std::string Display(CRecord* rec) const override {
    return NumberOrEmpty(static_cast<CTrackRecord*>(rec)->number);
  }
  std::string SortKey(CRecord* rec, int descending) const override {
    auto* t = static_cast<CTrackRecord*>(rec);
    // Tracks without a number sort behind numbers up to 255, in the order of their ids: id 7 gives
    // 263, or 0x107.
    return NumberSortKey(t->number ? static_cast<std::uint32_t>(t->number) : t->id + 256u, descending);
  }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    auto* t = static_cast<CTrackRecord*>(rec);
    int n = DecimalValue(text);
    if (n == t->number) return;
    EditTrack(t, [&](CTrackRecord* r) { r->number = n; });
  }
};

// Renames an artist or composer and marks its tracks of the same category.
template <class R>
class CMemberNameColumn : public CStoredLookupColumn {
 public:
  static constexpr bool kArtist = std::is_same_v<R, CArtistRecord>;
  std::string Display(CRecord* rec) const override { return static_cast<R*>(rec)->name; }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    R* r = static_cast<R*>(rec);
    if (r->name == text) return;
    // Set before the library is looked for, so that a record being loaded gets its name even
    // without one.
    r->name = text;
    CVelkMusicTables* lib = Lib();
    if (!lib) return;
    CRecordTable<R>& table = *TableOf(lib);
    table.SetDirty();
    R* main = table.Find(r->id);
    if (!main) {
      // While a table is loading, the record is not in it yet, so a missing main record is normal
      // then.
      if (!IsTableLoading()) Fault(__LINE__, "record not in its main table");
      return;
    }
    main->name = text;
    bool marked = false;
    WalkChain(lib->m_trackTable, main->firstTrack,
              kArtist ? &CTrackRecord::nextOfArtist : &CTrackRecord::nextOfComposer, [&](CTrackRecord* t) {
                // Tracks that were moved to another category are passed over.
                if (t->category != main->category) return;
                MarkForTags(lib, t);
                marked = true;
              });
    // The tracks' own lookup fields did not change, only their marks, so MarkChanged is enough.
    if (marked) lib->m_trackTable.MarkChanged();
  }

 private:
  static CRecordTable<R>* TableOf(CVelkMusicTables* lib) {
    if constexpr (kArtist)
      return &lib->m_artistTable;
    else
      return &lib->m_composerTable;
  }
};

class CAlbumNameColumn : public CStoredLookupColumn {
 public:
  std::string Display(CRecord* rec) const override { return static_cast<CAlbumRecord*>(rec)->name; }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    auto* a = static_cast<CAlbumRecord*>(rec);
    if (a->name == text) return;
    a->name = text;
    CVelkMusicTables* lib = Lib();
    if (!lib) return;
    lib->m_albumTable.SetDirty();
    CAlbumRecord* main = lib->m_albumTable.Find(a->id);
    if (!main) {
      // As with artists, an album that is still loading has no main record yet and is not
      // reported.
      if (!IsTableLoading()) Fault(__LINE__, "album not in AlbumTable");
      return;
    }
    main->name = text;
    // The album's name is part of what its tracks' files carry, so a rename marks them all.
    lib->MarkAlbumTracksForTagUpdate(main);
  }
};

// ---- web stations ----

// The column of a grid's row marks (playing mark, check box, signal): painted by its owner, no text.
class CMarkColumn : public CLookupColumn {
 public:
  std::string Display(CRecord*) const override { return {}; }
  void ParseText(const std::string&, CRecord*, int = 0) override {}
};

class CWebQualityColumn : public CLookupColumn {
 public:
  std::string Display(CRecord*) const override { return {}; }
  // One key for all stations, so sorting by this column does not tell them apart.
  std::string SortKey(CRecord*, int) const override { return "0"; }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    // The number is stored although the column shows no text.
    FieldOf(rec).SetNumber(DecimalValue(text));
  }
};

class CUrlDisplayColumn : public CLookupColumn {
 public:
  std::string Display(CRecord* rec) const override {
    auto* w = static_cast<CWebStationRecord*>(rec);
    std::string text = w->supplier.empty() ? w->url.substr(0, 1023) : "Supplied by " + w->supplier;
    // Drops the query part: "host/live?id=5" shows as "host/live". A '#' is looked for only when
    // there is no '?', and the cut applies to the supplier text as well.
    std::size_t cut = text.find('?');
    if (cut == std::string::npos) cut = text.find('#');
    if (cut != std::string::npos) text.resize(cut);
    return text;
  }
  // The whole address is saved, without the cut made for display.
  std::string FileText(CRecord* rec) const override { return static_cast<CWebStationRecord*>(rec)->url; }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    auto* w = static_cast<CWebStationRecord*>(rec);
    if (w->url == text) return;
    w->url = text;
    // The address is one of the web table's lookup keys.
    if (Lib()) Lib()->m_webTable.SetDirty();
  }
};

class CWebPresetColumn : public CLookupColumn {
 public:
  std::string Display(CRecord* rec) const override {
    return NumberOrEmpty(static_cast<CWebStationRecord*>(rec)->preset);
  }
  std::string SortKey(CRecord* rec, int descending) const override {
    return PresetKey(static_cast<CWebStationRecord*>(rec)->preset, descending);
  }
  // As with the AM/FM presets, the file holds "0" where the display is empty.
  std::string FileText(CRecord* rec) const override {
    return Dec(static_cast<CWebStationRecord*>(rec)->preset);
  }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    static_cast<CWebStationRecord*>(rec)->preset = DecimalValue(text);
  }
};

// A web station's type: one of the radio categories, as the AM/FM stations have.
class CWebCategoryColumn : public CLookupColumn {
 public:
  std::string Display(CRecord* rec) const override { return static_cast<CWebStationRecord*>(rec)->Category(); }
  void ParseText(const std::string& text, CRecord* rec, int = 0) override {
    auto* w = static_cast<CWebStationRecord*>(rec);
    if (w->Category() == text) return;
    w->Category() = text;
    if (Lib()) Lib()->m_webTable.SetDirty();
    // Clearing the category is a valid edit and has marked the table by now, but an empty name
    // does not belong in the list of categories.
    if (text.empty()) return;
    LibraryHost().AddRadioCategory(text);
    LibraryHost().SaveRadioCategories();
  }
};

// Gives each column class a plain function that the type list can point to. Classes whose
// constructor takes a link kind use a lambda instead.
template <class C>
CTableColumn* Make() {
  return new C;
}

}  // namespace

void RegisterLookupColumnTypes() {
  // The built-in types are registered before the ones defined here.
  RegisterBuiltinColumnTypes();
  // Static, so the entries are built once, on the first call, and stay alive until the program
  // ends. Nothing here reads the array afterwards: building the entries is what counts.
  static CColumnType types[] = {
      {"trackname", Make<CTrackNameColumn>, 0},
      {"recordstatus", Make<CRecordStatusColumn>, 0},
      {"signalstrength", Make<CSignalStrengthColumn>, 0},
      {"frequency", Make<CFrequencyColumn>, 0},
      {"station_id", Make<CStationIdColumn>, 0},
      {"preset", Make<CPresetColumn>, 0},
      {"radio_category", Make<CRadioCategoryColumn>, 0},
      {"_track_artistname", [] () -> CTableColumn* { return new CTrackLinkColumn(Link::Artist); }, 0},
      {"_track_albumname", [] () -> CTableColumn* { return new CTrackLinkColumn(Link::Album); }, 0},
      {"_track_composername", [] () -> CTableColumn* { return new CTrackLinkColumn(Link::Composer); }, 0},
      {"_track_categoryname", [] () -> CTableColumn* { return new CTrackLinkColumn(Link::Category); }, 0},
      {"_album_artistname", [] () -> CTableColumn* { return new CAlbumLinkColumn(Link::Artist); }, 0},
      {"_album_composername", [] () -> CTableColumn* { return new CAlbumLinkColumn(Link::Composer); }, 0},
      {"_album_categoryname", [] () -> CTableColumn* { return new CAlbumLinkColumn(Link::Category); }, 0},
      {"_composer_categoryname", Make<CMemberCategoryColumn<CComposerRecord>>, 0},
      {"_artist_category", Make<CMemberCategoryColumn<CArtistRecord>>, 0},
      {"_track_trackname", Make<CTrackTitleColumn>, 0},
      {"_artist_artistname", Make<CMemberNameColumn<CArtistRecord>>, 0},
      {"_composer_composername", Make<CMemberNameColumn<CComposerRecord>>, 0},
      {"_album_albumname", Make<CAlbumNameColumn>, 0},
      {"_track_tracknum", Make<CTrackNumberColumn>, 0},
      {"webquality", Make<CWebQualityColumn>, 0},
      {"mark", Make<CMarkColumn>, 0},
      {"urldisplay", Make<CUrlDisplayColumn>, 0},
      {"web_preset", Make<CWebPresetColumn>, 0},
      {"web_category", Make<CWebCategoryColumn>, 0},
  };
  (void)types;
}
