/*
 * Shows the music library as a grid of categories, artists, composers, albums or tracks, and
 * carries the user's edits back into the library. The grid lists either a main table or a
 * sub-table holding copies of the records that belong to one owner. ShowSubView fills such a
 * sub-table, hands it to SetTable and calls Refresh, which makes a row for each record that passes
 * IsViewRecord and then sorts or searches. Records are cast by m_viewKind, so the table and the
 * view kind must change together. An edit arrives in OnUpdateColumn, which finds the library's
 * record by id, settles duplicates and blank fields, and marks tracks whose file tags need
 * writing.
 */
#include "Halvio/Controls/MusicFinderGrid.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>

#include "Diag.h"
#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/Dib.h"
#include "Halvio/Controls/GridOwner.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/MusicTables.h"
#include "HalvioIds.h"
#include "StrFold.h"
#include "StrUtil.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"

// Formats in two passes: the first only measures, the second writes. The arguments must fit the
// conversions in the string resource, which the compiler cannot check. An empty result or a
// formatting error gives an empty string.
std::string FormatResource(UINT id, ...) {
  std::string format = LoadStringResource(id);
  va_list args;
  va_start(args, id);
  va_list copy;
  // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
  // second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format.c_str(), copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // One byte more than the text, for the terminating null that vsnprintf writes; the resize
    // after it drops that byte again.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format.c_str(), args);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return out;
}

namespace {

CVelkMusicTables* Lib() { return MusicTables(); }

// Further sort keys by column name: the sorted heading's followers, in order.
struct FurtherKeys {
  int viewKind;
  int heading;
  // Unused places are null, which SchemaIndex turns into -1.
  const char* keys[3];
};
// Headings are matched by number but their followers by column name. The names must equal the
// schema's names exactly, because SchemaIndex compares them with case.
constexpr FurtherKeys kFurtherKeys[] = {
    {FINDER_TRACKS, 1, {"Album", "#", nullptr}},
    {FINDER_TRACKS, 2, {"#", nullptr, nullptr}},
    {FINDER_TRACKS, 3, {"Album", "#", nullptr}},
    {FINDER_TRACKS, 4, {"Album", "#", nullptr}},
    {FINDER_TRACKS, 5, {"Artist", "Album", "#"}},
    {FINDER_TRACKS, 6, {"Album", nullptr, nullptr}},
    {FINDER_TRACKS, 7, {"Album", nullptr, nullptr}},
    {FINDER_ARTISTS, 1, {"Type", nullptr, nullptr}},
    {FINDER_ARTISTS, 2, {"Artist", nullptr, nullptr}},
    {FINDER_COMPOSERS, 1, {"Type", nullptr, nullptr}},
    {FINDER_COMPOSERS, 2, {"Composer", nullptr, nullptr}},
    {FINDER_ALBUMS, 1, {"Artist", "Type", nullptr}},
    {FINDER_ALBUMS, 2, {"Album", nullptr, nullptr}},
    {FINDER_ALBUMS, 3, {"Album", nullptr, nullptr}},
    {FINDER_ALBUMS, 4, {"Artist", "Album", nullptr}},
    {FINDER_ALBUMS, 5, {"Artist", "Album", nullptr}},
    {FINDER_ALBUMS, 6, {"Artist", "Album", nullptr}},
};

template <class T>
T* Find(CRecordTable<T>& table, std::uint32_t id) {
  // Id 0 means that no record is linked, so a blank field or the end of a chain gives null without
  // a lookup.
  return id ? table.Find(id) : nullptr;
}

// Adds a copy of a record to a sub-table unless it holds that id already.
template <class T>
void AddCopy(CRecordTable<T>& sub, const T* record, bool onlyIfNew) {
  if (!record) return;
  // Many tracks lead to the same artist or album; the test by id keeps that one from being listed
  // once per track.
  if (onlyIfNew && sub.Find(record->id)) return;
  T* copy = sub.New();
  copy->Copy(*record);
  // The copy carries the id of the library's record, since edits and tooltips use it to find the
  // original in the main table.
  copy->id = record->id;
  sub.AddRecord(copy, 1);
}

// A name for the combo list with its case-folded sort key.
struct ComboName {
  std::string key;
  // Points into the record, so it is good only while the tables stay unchanged; FillEditCombo
  // copies the text before it returns.
  const std::string* name;
};

// Names of a main table's records that pass a test, in table order.
template <class T, class Test>
void AddNames(std::vector<ComboName>& names, CRecordTable<T>& table, Test test) {
  names.reserve(static_cast<std::size_t>(table.GetCount()));
  for (int i = 0; i < table.GetCount(); ++i) {
    T* r = static_cast<T*>(table.GetAt(i));
    if (r && test(r)) names.push_back({FoldedKey(r->name.c_str()), &r->name});
  }
}

}  // namespace

CMusicFinderGrid::CMusicFinderGrid() = default;
CMusicFinderGrid::~CMusicFinderGrid() = default;

// ---- view ------------------------------------------------------------------------------------

bool CMusicFinderGrid::IsViewRecord(CRecord* record) const {
  CVelkMusicTables* lib = Lib();
  if (!record || !lib) return false;
  switch (m_viewKind) {
    case FINDER_CATEGORIES: return lib->CategoryHasFiles(static_cast<CCategoryRecord*>(record)) != 0;
    case FINDER_TRACKS:
    case FINDER_PLAYING: return static_cast<CTrackRecord*>(record)->HasFile();
    case FINDER_ARTISTS: return lib->ArtistHasFiles(static_cast<CArtistRecord*>(record)) != 0;
    case FINDER_COMPOSERS: return lib->ComposerHasFiles(static_cast<CComposerRecord*>(record)) != 0;
    case FINDER_ALBUMS: return lib->AlbumHasFiles(static_cast<CAlbumRecord*>(record)) != 0;
    default: return false;
  }
}

void CMusicFinderGrid::SetTable(CPersistTable* table_, const char* headingFile, int viewKind) {
  CVelkMusicTables* lib = Lib();
  const bool sub = lib && (table_ == &lib->m_subArtistTable || table_ == &lib->m_subComposerTable ||
                           table_ == &lib->m_subAlbumTable || table_ == &lib->m_subTrackTable);
  // Rebuild empties the table whenever m_subFill is set. It must therefore be cleared for a main
  // table, or a rebuild would remove the library's own records.
  if (!sub) m_subFill = nullptr;
  ObjGrid::SetTable(table_, headingFile, viewKind);
  m_viewKind = viewKind;
}

// Makes the rows anew from the table without changing the table. With force the search cache is
// also marked stale, which callers need when the records themselves have changed.
void CMusicFinderGrid::Refresh(BOOL force) {
  int count = table ? table->GetCount() : 0;
  // The search cache is made again when a search needs it, not on every refresh.
  if (force) cacheStale = TRUE;
  ClearRows();
  editRow = -1;
  editColumn = -1;
  for (int i = 0; i < count; ++i)
    if (IsViewRecord(table->GetAt(i))) AddRow(i, RowCount());
  if (searchText.empty())
    SortByColumn(sortColumn, FALSE, descending, TRUE);
  else
    SetSearchText(std::string(searchText).c_str());
  RecalcLayout(TRUE);
  if (ObjHeading* h = header.columns.at(1)) {
    // For a drill-down m_title is the owner's name and a blank, so an owner named Jazz and the
    // column key Album give the caption "Jazz Album".
    m_caption = m_title + h->key;
    h->heading = m_caption;
  }
  EndEdit(FALSE);
  InvalidateOwner();
}

// Looks the owner up by id each time instead of keeping a pointer, since a merge or a deletion may
// have removed the record.
CRecord* CMusicFinderGrid::SubOwner() const {
  CVelkMusicTables* lib = Lib();
  if (!lib) return nullptr;
  switch (m_subOwnerKind) {
    case Owner::Category: return Find(lib->m_categoryTable, m_subOwnerId);
    case Owner::Artist: return Find(lib->m_artistTable, m_subOwnerId);
    case Owner::Composer: return Find(lib->m_composerTable, m_subOwnerId);
    case Owner::Album: return Find(lib->m_albumTable, m_subOwnerId);
  }
  return nullptr;
}

void CMusicFinderGrid::Rebuild() {
  if (!table) return;
  // A drill-down lists copies of the library's records, which a deletion or a merge does not
  // reach: the list is made again from its owner, or emptied when the owner is gone.
  if (m_subFill) {
    table->RemoveAll();
    // The fill methods only add, so the table has to be emptied first.
    if (CRecord* owner = SubOwner()) (this->*m_subFill)(owner);
  }
  Refresh(TRUE);
}

void CMusicFinderGrid::buildCacheTable() {
  CommentPrintf("CMusicFinderGrid::buildCacheTable\n");
  searchCache.clear();
  if (table && m_viewKind >= FINDER_CATEGORIES && m_viewKind <= FINDER_ALBUMS) {
    std::vector<CTableColumn*> columns = table->m_schema.GetColumns(1);
    std::string text;
    for (int i = 0; i < table->GetCount(); ++i) {
      CRecord* record = table->GetAt(i);
      // Records without a row are left out, so a search cannot hit what the view hides. The index
      // stored is the place in the table, as in Refresh, not the row number.
      if (!IsViewRecord(record)) continue;
      AddToCache(record, i, columns.data(), static_cast<int>(columns.size()), text);
    }
    searchCache.shrink();
  }
  CommentPrintf("CMusicFinderGrid::buildCacheTable - done\n");
}

void CMusicFinderGrid::SortByColumn(int column, BOOL rebuildCache, int order, BOOL keepView) {
  if (m_viewKind == FINDER_PLAYING) return;  // the queue keeps its order
  ObjGrid::SortByColumn(column, rebuildCache, order, keepView);
}

int CMusicFinderGrid::SchemaIndex(const char* name) const {
  if (!table || !name) return -1;
  for (int i = 0; i < table->m_schema.argc(); ++i)
    if (const char* n = table->m_schema.NameAt(i); n && std::strcmp(n, name) == 0) return i;
  return -1;
}

// Gives the column that breaks ties at a level from 1 to 3, or -1 for none. For tracks sorted by
// column 3, level 1 gives the index of "Album", level 2 that of "#" and level 3 gives -1. A
// heading without an entry in the list gets the level itself as its column.
int CMusicFinderGrid::GetSortKeyColumn(int level, int column) {
  if (level < 1 || level > 3) return -1;
  for (const FurtherKeys& k : kFurtherKeys)
    if (k.viewKind == m_viewKind && k.heading == column) return SchemaIndex(k.keys[level - 1]);
  return level;
}

BOOL CMusicFinderGrid::IsRowEnabled(CRecord* record) {
  // Only tracks can be shown as disabled, namely when their file state is 0; rows of the other
  // views are always enabled.
  if (record && (m_viewKind == FINDER_TRACKS || m_viewKind == FINDER_PLAYING))
    return static_cast<CTrackRecord*>(record)->GetFileState() != 0;
  return TRUE;
}

BOOL CMusicFinderGrid::IsColumnEditable(int column, CRecord* record) {
  if (!record) return FALSE;  // a row that does not exist is not edited
  switch (m_viewKind) {
    case FINDER_ALBUMS:
      return column != 0 && column != 5 && column != 6;
    case FINDER_TRACKS:
      if (column == 0 || column == 7) return FALSE;
      // The album, in column 2, and column 6 are fixed while the track has a source CD id.
      if ((column == 2 || column == 6) && !static_cast<CTrackRecord*>(record)->sourceCdId().empty()) return FALSE;
      return TRUE;
    default:
      return TRUE;
  }
}

// Offers the existing names for the cell being edited, so that the user can pick one instead of
// typing it again. The view and editColumn choose the table; columns of plain text leave the combo
// untouched. Only names whose records have files are offered.
void CMusicFinderGrid::FillEditCombo(CComboBox* combo) {
  CVelkMusicTables* lib = Lib();
  if (!combo || !lib) return;
  enum { None, Albums, Artists, Composers, Categories } source = None;
  if (m_viewKind == FINDER_TRACKS) {
    source = editColumn == 2 ? Albums : editColumn == 3 ? Artists : editColumn == 4 ? Composers
           : editColumn == 5 ? Categories : None;
  } else if (m_viewKind == FINDER_ARTISTS || m_viewKind == FINDER_COMPOSERS) {
    source = editColumn == 2 ? Categories : None;
  } else if (m_viewKind == FINDER_ALBUMS) {
    source = editColumn == 2 ? Artists : editColumn == 3 ? Composers : editColumn == 4 ? Categories : None;
  }
  if (source == None) return;
  std::vector<ComboName> names;
  switch (source) {
    case Albums: AddNames(names, lib->m_albumTable, [&](CAlbumRecord* r) { return lib->AlbumHasFiles(r) != 0; }); break;
    case Artists: AddNames(names, lib->m_artistTable, [&](CArtistRecord* r) { return lib->ArtistHasFiles(r) != 0; }); break;
    case Composers:
      AddNames(names, lib->m_composerTable, [&](CComposerRecord* r) { return lib->ComposerHasFiles(r) != 0; });
      break;
    case Categories:
      AddNames(names, lib->m_categoryTable, [&](CCategoryRecord* r) { return lib->CategoryHasFiles(r) != 0; });
      break;
    default: break;
  }
  // One sort by the folded keys orders the list case-insensitively and brings the spellings
  // of one name together; the stable order keeps the first of them in table order.
  std::stable_sort(names.begin(), names.end(), [](const ComboName& a, const ComboName& b) { return a.key < b.key; });
  // std::unique drops neighbours only, so it depends on the sort above: "ABBA" and "Abba" share a
  // key and the one earlier in the table stays.
  names.erase(std::unique(names.begin(), names.end(), [](const ComboName& a, const ComboName& b) { return a.key == b.key; }),
              names.end());
  std::vector<std::string> list;
  list.reserve(names.size());
  for (const ComboName& n : names) list.push_back(*n.name);
  // Without names the combo still gets one blank line.
  if (list.empty()) list.emplace_back();
  combo->ResetContent();
  combo->AddStrings(list);
}

void CMusicFinderGrid::DrawFocus(CDC* dc, CRect* rect) {
  if (!rect) return;
  CRect r = *rect;
  // Starts the focus frame to the right of column 0, which keeps the frame off that cell. The
  // shift is made on a copy, so the caller's rectangle stays as it was.
  if (ObjHeading* h = header.columns.at(0)) r.left += h->width + 1;
  ObjGrid::DrawFocus(dc, &r);
}

void CMusicFinderGrid::DrawPlayingCell(ObjGrid* grid, CDC* dc, CRect* cell, CRecord*, int row, int) {
  auto* self = dynamic_cast<CMusicFinderGrid*>(grid);
  if (!self || !dc || !cell) return;
  CRect r(cell->left, cell->top - 1, cell->right + 1, cell->bottom + 2);
  // The background is filled on each row, not just the playing one, so an old mark disappears when
  // the playing row moves.
  dc->FillRect(r, &ControlsApp()->m_editBrush);
  // The test for 0 or more keeps a playing row of -1, meaning none, from matching a row number.
  if (self->m_playingRow >= 0 && self->m_playingRow == row && self->m_playingMark) {
    CSize size = self->m_playingMark->GetSize();
    CRect dst(cell->left + 3, cell->top + 1, cell->left + 3 + size.cx, cell->top + 1 + size.cy);
    self->m_playingMark->Draw(dc, &dst);
  }
}

// ---- edits -----------------------------------------------------------------------------------

void CMusicFinderGrid::OnUpdateColumn(int column) {
  // The record that was edited, found by its id: a click that ended the edit may have moved
  // the current row meanwhile.
  CRecord* edited = EditedRecord();
  if (!edited || !Lib()) return;
  switch (m_viewKind) {
    case FINDER_CATEGORIES:
    case FINDER_ARTISTS:
    case FINDER_COMPOSERS: RenameMember(edited); break;
    case FINDER_ALBUMS: UpdateAlbum(edited); break;
    case FINDER_TRACKS: UpdateTrack(edited, column); break;
    default: break;
  }
}

// Playlist totals are brought up to date before the rows are remade. In a drill-down Rebuild
// replaces the copies, so callers look records up again by id afterwards instead of using an older
// pointer.
void CMusicFinderGrid::AfterRename() {
  CVelkMusicTables* lib = Lib();
  lib->UpdatePlaylistTotals();
  Rebuild();
  if (GridOwner()->PlaylistEditorExists()) GridOwner()->RefreshPlaylistsAndFinder();
}

// Handles a new name for a category, an artist or a composer. If another record has the same name,
// ignoring case, the two are merged; then the views are rebuilt and the tracks concerned are
// marked for a tag update. The generic lambda holds these steps once, and the switch supplies the
// table, the trace text and the two library methods for each type.
void CMusicFinderGrid::RenameMember(CRecord* edited) {
  CVelkMusicTables* lib = Lib();
  // Taken before anything else, because the merge and the rebuild below may drop the record behind
  // the pointer.
  std::uint32_t id = edited->id;
  auto merge = [&](auto& table, const char* what, const char* dupTrace, auto mergeFn, auto markFn) {
    auto* record = Find(table, id);
    if (!record) return;
    CommentPrintf("CMusicFinderGrid::OnUpdateColumn: %s name changed to '%s'\n", what, record->name.c_str());
    lib->UpdateAllTableEntries();
    lib->UpdatePlaylistTotals();
    for (int i = 0; i < table.GetCount(); ++i) {
      auto* other = static_cast<decltype(record)>(table.GetAt(i));
      if (!other || other == record || StrCmpNoCase(other->name.c_str(), record->name.c_str()) != 0) continue;
      CommentPrintf(dupTrace, other->name.c_str());
      (lib->*mergeFn)(other, record);
      lib->UpdateAllTableEntries();
      lib->UpdatePlaylistTotals();
      // One merge ends the walk, since the merge and the updates after it may have changed the
      // table being walked.
      break;
    }
    AfterRename();
    // Looked up again, as the earlier pointer may not have outlived the merge and the rebuild.
    if (auto* again = Find(table, id)) (lib->*markFn)(again);
    lib->UpdatePlaylistTotals();
    GridOwner()->InvalidateFinderGrids();
  };
  switch (m_viewKind) {
    case FINDER_CATEGORIES:
      merge(lib->m_categoryTable, "category", "Deleting duplicate category '%s'\n", &CVelkMusicTables::MergeCategory,
            &CVelkMusicTables::MarkCategoryTracksForTagUpdate);
      break;
    case FINDER_ARTISTS:
      merge(lib->m_artistTable, "artist", "Deleting duplicate artist '%s'\n", &CVelkMusicTables::MergeArtist,
            &CVelkMusicTables::MarkArtistTracksForTagUpdate);
      break;
    case FINDER_COMPOSERS:
      merge(lib->m_composerTable, "composer", "Deleting duplicate composer '%s'\n", &CVelkMusicTables::MergeComposer,
            &CVelkMusicTables::MarkComposerTracksForTagUpdate);
      break;
    default: break;
  }
}

// Handles an edit in the album view. A duplicate of the album is merged into it, then a missing
// category is exchanged between the album and its artist and composer, and last the views are
// rebuilt and the tracks marked.
void CMusicFinderGrid::UpdateAlbum(CRecord* edited) {
  CVelkMusicTables* lib = Lib();
  std::uint32_t id = edited->id;
  CAlbumRecord* album = Find(lib->m_albumTable, id);
  if (!album) return;
  lib->UpdateAllTableEntries();
  lib->UpdatePlaylistTotals();
  CommentPrintf("CMusicFinderGrid::OnUpdateColumn: album name changed to '%s'\n", album->name.c_str());
  for (int i = 0; i < lib->m_albumTable.GetCount(); ++i) {
    auto* other = static_cast<CAlbumRecord*>(lib->m_albumTable.GetAt(i));
    // Albums count as the same only if the artist matches too, so two called "Greatest Hits" by
    // different artists stay apart.
    if (!other || other == album || other->artist != album->artist ||
        StrCmpNoCase(other->name.c_str(), album->name.c_str()) != 0)
      continue;
    CommentPrintf("Deleting duplicate album '%s'\n", other->name.c_str());
    lib->MergeAlbum(other, album);
    lib->UpdateAllTableEntries();
    lib->UpdatePlaylistTotals();
    break;
  }
  album = Find(lib->m_albumTable, id);
  if (!album) return;
  bool changed = false;
  // Passes a category across in whichever direction it is missing and never replaces one that is
  // set. The album gives its category only to an artist or composer with exactly one album,
  // because with several albums one of them does not speak for all. The chain to follow differs,
  // so the caller supplies the step to the next album.
  auto reconcile = [&](CArtistRecord* member, CPersistTable& table, auto nextOf) {
    if (!member) return;
    int albums = 0;
    // Counting stops at two, as only "exactly one" matters.
    for (std::uint32_t a = member->firstAlbum; a && albums < 2; ++albums) {
      CAlbumRecord* r = Find(lib->m_albumTable, a);
      if (!r) break;
      a = nextOf(r);
    }
    if (albums == 1 && member->category == 0 && album->category) {
      member->category = album->category;
      table.SetDirty();
      changed = true;
    }
    if (album->category == 0 && member->category) {
      album->category = member->category;
      lib->m_albumTable.SetDirty();
      changed = true;
    }
  };
  // The artist comes before the composer, so its category wins for an album without one. With
  // artist category 5 and a composer who has none and only this album, the first call sets the
  // album to 5 and the second passes 5 on to the composer.
  reconcile(Find(lib->m_artistTable, album->artist), lib->m_artistTable,
            [](CAlbumRecord* r) { return r->nextOfArtist; });
  reconcile(Find(lib->m_composerTable, album->composer), lib->m_composerTable,
            [](CAlbumRecord* r) { return r->nextOfComposer; });
  if (changed) {
    lib->UpdateAllTableEntries();
    lib->UpdatePlaylistTotals();
  }
  AfterRename();
  if (CAlbumRecord* again = Find(lib->m_albumTable, id)) lib->MarkAlbumTracksForTagUpdate(again);
  lib->UpdatePlaylistTotals();
  GridOwner()->InvalidateFinderGrids();
}

// Handles an edit of a track. From column 2 on the edit can change what the track is linked to, so
// blank links are filled in both directions between track and album. A change in an earlier column
// only marks the track for a tag update.
void CMusicFinderGrid::UpdateTrack(CRecord* edited, int column) {
  CVelkMusicTables* lib = Lib();
  CTrackRecord* track = Find(lib->m_trackTable, edited->id);
  if (!track) return;
  if (column >= 2) {
    bool changed = false;
    lib->UpdateAllTableEntries();
    lib->UpdatePlaylistTotals();
    CAlbumRecord* album = Find(lib->m_albumTable, track->album);
    if (album) {
      // The track takes from its album first and gives back further down. Just blank fields are
      // filled, so what the user entered on the track is kept.
      if (!track->artist && album->artist) track->artist = album->artist, changed = true;
      if (!track->composer && album->composer) track->composer = album->composer, changed = true;
      if (!track->category && album->category) track->category = album->category, changed = true;
      if (changed) lib->m_trackTable.SetDirty();
    }
    auto single = [&](CArtistRecord* member, CPersistTable& table, bool artist) {
      if (!member || member->category || !track->category) return;
      dualargv tracks;
      if (artist)
        lib->BuildTracksByArtist(tracks, member);
      else
        lib->BuildTracksByComposer(tracks, static_cast<CComposerRecord*>(member));
      // The track's category is passed on only when this is the single track of the artist or
      // composer; with more tracks it would be a guess.
      if (tracks.argc() != 1) return;
      member->category = track->category;
      table.SetDirty();
      changed = true;
    };
    single(Find(lib->m_artistTable, track->artist), lib->m_artistTable, true);
    single(Find(lib->m_composerTable, track->composer), lib->m_composerTable, false);
    if (album) {
      bool albumChanged = false;
      // For example, a track with composer 3 on an album with composer 0 sets the album to 3,
      // while an album that already has one keeps it.
      if (!album->artist && track->artist) album->artist = track->artist, albumChanged = true;
      if (!album->composer && track->composer) album->composer = track->composer, albumChanged = true;
      if (!album->category && track->category) album->category = track->category, albumChanged = true;
      if (albumChanged) {
        lib->m_albumTable.SetDirty();
        changed = true;
      }
    }
    if (changed) {
      lib->UpdateAllTableEntries();
      lib->UpdatePlaylistTotals();
    }
  }
  // The flag on the track says which file to write, and the one on the library says that there is
  // something to write at all.
  track->tagUpdatePending = 1;
  lib->m_tagUpdatePending = 1;
  lib->UpdatePlaylistTotals();
  GridOwner()->InvalidateFinderGrids();
}

// ---- tooltip, menu, keys ---------------------------------------------------------------------

std::string CMusicFinderGrid::ToolTipText(int row) {
  if (header.resizing) return {};
  // A mouse position above the header's lower edge is over the headings, so the sort hint is shown
  // whatever the row.
  if (m_lastMouse.y < header.height) return LoadStringResource(IDS_SORT_UP_OR_DOWN);
  CRecord* record = row >= 0 && row < RowCount() ? RowRecord(row) : nullptr;
  CVelkMusicTables* lib = Lib();
  if (!record || !lib) return {};
  std::string text;
  auto sizeLine = [](int kb) {
    char b[64];
    // Sizes are held in kilobytes: 5632 gives "Total Size: 5.5M".
    std::snprintf(b, sizeof(b), "\nTotal Size: %.1fM", kb / 1024.0);
    return std::string(b);
  };
  auto time = [](int s) { return LibraryHost().FormatPlayTime(s); };
  switch (m_viewKind) {
    case FINDER_CATEGORIES: {
      auto* c = static_cast<CCategoryRecord*>(record);
      int seconds = 0, composers = 0, artists = 0, albums = 0, tracks = 0;
      // GetTotals returns the size and writes the other totals through its pointers. A total of
      // zero leaves its line out of the tip.
      int size = c->GetTotals(&seconds, &composers, &artists, &albums, &tracks);
      text = FormatResource(IDS_TIP_TYPE, c->name.c_str());
      if (artists) text += FormatResource(IDS_TIP_ARTISTS, artists);
      if (albums) text += FormatResource(IDS_TIP_ALBUMS, albums);
      // The temporary string from time lives until the full statement ends, so its c_str stays
      // good during the formatting.
      if (tracks) text += FormatResource(IDS_TIP_TRACKS, tracks, time(seconds).c_str());
      if (size) text += sizeLine(size);
      break;
    }
    case FINDER_ARTISTS:
    case FINDER_COMPOSERS: {
      auto* a = static_cast<CArtistRecord*>(record);
      int seconds = 0, albums = 0, tracks = 0;
      int size = m_viewKind == FINDER_ARTISTS ? a->GetTotals(&seconds, &albums, &tracks)
                                              : static_cast<CComposerRecord*>(a)->GetTotals(&seconds, &albums, &tracks);
      text = FormatResource(m_viewKind == FINDER_ARTISTS ? 3069 : 3075, a->name.c_str());
      if (albums) text += FormatResource(IDS_TIP_ALBUMS, albums);
      if (tracks) text += FormatResource(IDS_TIP_TRACKS, tracks, time(seconds).c_str());
      if (size) text += sizeLine(size);
      break;
    }
    case FINDER_ALBUMS: {
      auto* a = static_cast<CAlbumRecord*>(record);
      text = FormatResource(IDS_TIP_ALBUM, a->name.c_str());
      if (a->trackCount) text += FormatResource(IDS_TIP_TRACKS, a->trackCount, time(a->seconds).c_str());
      if (a->size) text += sizeLine(a->size);
      break;
    }
    default:
      // The track is fetched from the main table by id, since the row may stand for a copy in a
      // sub-table; a track no longer there gives an empty tip.
      if (CTrackRecord* t = Find(lib->m_trackTable, record->id)) text = t->GetInfoText();
      break;
  }
  return text;
}

// The buffer must hold GRID_TIP_BUFFER characters. It is emptied first, so it is a proper string
// before the text is made.
char* CMusicFinderGrid::GetToolTipText(char* buffer, int row) {
  if (!buffer) return nullptr;
  buffer[0] = '\0';
  return CopyTipText(buffer, GRID_TIP_BUFFER, ToolTipText(row));
}

void CMusicFinderGrid::OnContentChanged() {}

void CMusicFinderGrid::OnDeleteKey() {
  // Posted rather than sent, so the key handling is over before the parent starts to delete rows.
  if (CWnd* parent = GetParent()) parent->PostMessage(WM_DELETE_SELECTION, 0, 0);
}

BOOL CMusicFinderGrid::HasPopupMenu() { return m_menuColumn != 0; }

void CMusicFinderGrid::PrepareMenu(CMenu* menu, UINT, BOOL) {
  if (!menu) return;
  // A press on no row at all, -1, does not count here; only a row number that is no longer valid
  // does.
  bool noRow = pressRow != -1 && !IsPressRowValid();
  if (GridOwner()->GetFinderView(m_inEditor) != 6 && !noRow) return;
  const UINT* positions;
  // Positions run from high to low because each deletion moves later entries up. Deleting 0 first
  // would turn the old entry 2 into 1, and the next deletions would hit the wrong entries.
  static const UINT kMain[] = {3, 2, 0};
  static const UINT kEditor[] = {4, 1, 0};
  positions = m_inEditor ? kEditor : kMain;
  for (int i = 0; i < 3; ++i) menu->DeleteMenu(positions[i], MF_BYPOSITION);
}

// Editing, sorting and presets are handled here, while playing, deleting, adding and stopping are
// passed to the parent as commands. FALSE means the id is not one of the grid's.
BOOL CMusicFinderGrid::OnMenuCommand(UINT id) {
  switch (id) {
    case ID_GRID_EDIT_ENTRY: EditEntry(); return TRUE;
    case ID_GRID_PLAY_SELECTION: PostParentCommand(IDC_PLAY_SELECTION); return TRUE;
    case ID_GRID_DELETE_SELECTION: PostParentCommand(IDC_DELETE_ITEM); return TRUE;
    case ID_GRID_ADD_TO_PLAYLIST: PostParentCommand(IDC_ADD_TO_PLAYLIST); return TRUE;
    case ID_GRID_STOP_PLAYBACK: PostParentCommand(IDC_STOP); return TRUE;
    case ID_GRID_SORT_ASCENDING:
    case ID_GRID_SORT_DESCENDING:
      SortByColumn(header.hitHeading, FALSE, id == ID_GRID_SORT_ASCENDING ? 0 : 1, FALSE);
      return TRUE;
    default:
      if (id >= ID_GRID_PRESET1 && id < ID_GRID_PRESET1 + 6) {
        // The preset is meant for the row under the press, so the selection is reset and that row
        // alone is selected before the owner is called.
        SelectAll(FALSE);
        if (ObjRow* r = Row(pressRow)) r->selected = TRUE;
        InvalidateOwner();
        // Presets count from 1: the id ID_GRID_PRESET1 + 2 sets preset 3.
        GridOwner()->OnSetPreset2(static_cast<int>(id - ID_GRID_PRESET1) + 1, 0);
        return TRUE;
      }
      return FALSE;
  }
}

BOOL CMusicFinderGrid::OnUpdateMenuItem(UINT id, GridMenuItemState* state) {
  switch (id) {
    case ID_GRID_EDIT_ENTRY: state->enabled = CanEditEntry(); return TRUE;
    case ID_GRID_PLAY_SELECTION:
    case ID_GRID_DELETE_SELECTION: state->enabled = GetSelectedCount() != 0; return TRUE;
    case ID_GRID_ADD_TO_PLAYLIST: state->enabled = GetSelectedCount() != 0 && GridOwner()->CanAddToPlaylist(); return TRUE;
    case ID_GRID_STOP_PLAYBACK: state->enabled = GridOwner()->GetPage() == kGridOwnerFilesPage && GridOwner()->GetPlayState() != 0; return TRUE;
    case ID_GRID_SORT_ASCENDING:
    // Known but left alone, so the state keeps the value it came with.
    case ID_GRID_SORT_DESCENDING: return TRUE;
    default: return CGridControl::OnUpdateMenuItem(id, state);
  }
}

// ---- sub-views -------------------------------------------------------------------------------

void CMusicFinderGrid::ShowSubView(const char* startTrace, Owner ownerKind, int id, CPersistTable* subTable,
                                   int viewKind, const char* sort, const char* info,
                                   void (CMusicFinderGrid::*fill)(CRecord* owner), bool refill) {
  CVelkMusicTables* lib = Lib();
  if (!lib) return;
  if (refill) CommentPrintf("CMusicFinderGrid::%s\n", startTrace);
  SetSortSection(sort);
  bool open = editBox || editCombo;
  if (!open) {
    editRow = -1;
    editColumn = -1;
  }
  auto uid = static_cast<std::uint32_t>(id);
  CRecord* owner = nullptr;
  std::string name;
  switch (ownerKind) {
    case Owner::Category: if (auto* r = Find(lib->m_categoryTable, uid)) owner = r, name = r->name; break;
    case Owner::Artist: if (auto* r = Find(lib->m_artistTable, uid)) owner = r, name = r->name; break;
    case Owner::Composer: if (auto* r = Find(lib->m_composerTable, uid)) owner = r, name = r->name; break;
    case Owner::Album: if (auto* r = Find(lib->m_albumTable, uid)) owner = r, name = r->name; break;
  }
  if (owner) {
    m_title = name + " ";
    contextText = name;
    if (refill) {
      // Drill-downs of one kind share a sub-table, so the albums of the previous artist or
      // category have to go first.
      subTable->RemoveAll();
      (this->*fill)(owner);
    }
  } else {
    std::size_t blank = m_title.find(' ');
    if (blank != std::string::npos) m_title.resize(blank + 1);
    if (m_title.size() > 255) m_title.resize(255);
  }
  SetTable(subTable, info, viewKind);
  // Set after SetTable, which may clear it. Without an owner it is null, and Rebuild then
  // refreshes the rows without emptying the table.
  m_subFill = owner ? fill : nullptr;
  m_subOwnerKind = ownerKind;
  m_subOwnerId = uid;
  Refresh(FALSE);
  currentRow = 0;
  if (RowCount() > 0) {
    // With an edit box or combo open at the start, the anchor row and the scroll position are left
    // as they are.
    if (!open) {
      anchorRow = 0;
      CenterAnchorRow();
    }
  } else {
    currentRow = -1;
    InvalidateOwner();
  }
  CancelParentToolTip(this);
  if (refill) CommentPrintf("CMusicFinderGrid::%s - done\n", startTrace);
}

// Collects artists by three routes: those filed under the category, those of its albums and those
// of its tracks with a file. One artist may turn up on all three, hence the check for new ids. A
// chain ends when the next id is 0 or finds no record.
void CMusicFinderGrid::FillArtistsByCategory(CRecord* owner) {
  CVelkMusicTables* lib = Lib();
  auto* c = static_cast<CCategoryRecord*>(owner);
  for (std::uint32_t a = c->firstArtist; CArtistRecord* r = Find(lib->m_artistTable, a); a = r->nextInCategory)
    AddCopy(lib->m_subArtistTable, r, true);
  for (std::uint32_t a = c->firstAlbum; CAlbumRecord* r = Find(lib->m_albumTable, a); a = r->nextInCategory)
    AddCopy(lib->m_subArtistTable, Find(lib->m_artistTable, r->artist), true);
  for (std::uint32_t t = c->firstTrack; CTrackRecord* r = Find(lib->m_trackTable, t); t = r->nextInCategory)
    if (r->HasFile()) AddCopy(lib->m_subArtistTable, Find(lib->m_artistTable, r->artist), true);
}

void CMusicFinderGrid::FillComposersByCategory(CRecord* owner) {
  CVelkMusicTables* lib = Lib();
  auto* c = static_cast<CCategoryRecord*>(owner);
  for (std::uint32_t a = c->firstComposer; CComposerRecord* r = Find(lib->m_composerTable, a); a = r->nextInCategory)
    AddCopy(lib->m_subComposerTable, r, true);
  for (std::uint32_t a = c->firstAlbum; CAlbumRecord* r = Find(lib->m_albumTable, a); a = r->nextInCategory)
    AddCopy(lib->m_subComposerTable, Find(lib->m_composerTable, r->composer), true);
  for (std::uint32_t t = c->firstTrack; CTrackRecord* r = Find(lib->m_trackTable, t); t = r->nextInCategory)
    if (r->HasFile()) AddCopy(lib->m_subComposerTable, Find(lib->m_composerTable, r->composer), true);
}

void CMusicFinderGrid::FillAlbumsByArtist(CRecord* owner) {
  CVelkMusicTables* lib = Lib();
  auto* a = static_cast<CArtistRecord*>(owner);
  // Going by tracks finds albums filed under another artist on which this one has a track; the
  // artist's own albums follow from the second chain.
  for (std::uint32_t t = a->firstTrack; CTrackRecord* r = Find(lib->m_trackTable, t); t = r->nextOfArtist)
    if (r->album) AddCopy(lib->m_subAlbumTable, Find(lib->m_albumTable, r->album), true);
  for (std::uint32_t b = a->firstAlbum; CAlbumRecord* r = Find(lib->m_albumTable, b); b = r->nextOfArtist)
    AddCopy(lib->m_subAlbumTable, r, true);
}

void CMusicFinderGrid::FillAlbumsByComposer(CRecord* owner) {
  CVelkMusicTables* lib = Lib();
  auto* a = static_cast<CComposerRecord*>(owner);
  for (std::uint32_t t = a->firstTrack; CTrackRecord* r = Find(lib->m_trackTable, t); t = r->nextOfComposer)
    if (r->HasFile() && r->album) AddCopy(lib->m_subAlbumTable, Find(lib->m_albumTable, r->album), true);
  for (std::uint32_t b = a->firstAlbum; CAlbumRecord* r = Find(lib->m_albumTable, b); b = r->nextOfComposer)
    AddCopy(lib->m_subAlbumTable, r, true);
}

void CMusicFinderGrid::FillAlbumsByCategory(CRecord* owner) {
  CVelkMusicTables* lib = Lib();
  auto* c = static_cast<CCategoryRecord*>(owner);
  for (std::uint32_t t = c->firstTrack; CTrackRecord* r = Find(lib->m_trackTable, t); t = r->nextInCategory)
    if (r->HasFile() && r->album) AddCopy(lib->m_subAlbumTable, Find(lib->m_albumTable, r->album), true);
  for (std::uint32_t b = c->firstAlbum; CAlbumRecord* r = Find(lib->m_albumTable, b); b = r->nextInCategory)
    AddCopy(lib->m_subAlbumTable, r, true);
}

namespace {
void AddTrackList(CVelkMusicTables* lib, dualargv& list) {
  for (int i = 0; i < list.argc(); ++i) {
    // The id travels in the list's pointer-sized value, so it is cast back to a number and not
    // followed as an address.
    auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(list.value(i)));
    CTrackRecord* t = Find(lib->m_trackTable, id);
    if (t && t->HasFile()) AddCopy(lib->m_subTrackTable, t, false);
  }
}
}  // namespace

void CMusicFinderGrid::FillTracksByAlbum(CRecord* owner) {
  dualargv list;
  Lib()->BuildTracksByAlbum(list, static_cast<CAlbumRecord*>(owner));
  AddTrackList(Lib(), list);
}

void CMusicFinderGrid::FillTracksByCategory(CRecord* owner) {
  CVelkMusicTables* lib = Lib();
  auto* c = static_cast<CCategoryRecord*>(owner);
  for (std::uint32_t t = c->firstTrack; CTrackRecord* r = Find(lib->m_trackTable, t); t = r->nextInCategory)
    if (r->HasFile()) AddCopy(lib->m_subTrackTable, r, false);
}

void CMusicFinderGrid::FillTracksByComposer(CRecord* owner) {
  dualargv list;
  Lib()->BuildTracksByComposer(list, static_cast<CComposerRecord*>(owner));
  AddTrackList(Lib(), list);
}

void CMusicFinderGrid::FillTracksByArtist(CRecord* owner) {
  dualargv list;
  Lib()->BuildTracksByArtist(list, static_cast<CArtistRecord*>(owner));
  AddTrackList(Lib(), list);
}

// Each use defines a pair of methods that differ only in the refill flag and in the name given for
// the trace. The # operator turns the method name into that text.
#define HALVIO_FINDER_VIEW(build, show, ownerKind, sub, kind, fill)                                      \
  void CMusicFinderGrid::build(int id, const char* sort, const char* info) {                             \
    ShowSubView(#build, Owner::ownerKind, id, &Lib()->sub, kind, sort, info, &CMusicFinderGrid::fill, true); \
  }                                                                                                     \
  void CMusicFinderGrid::show(int id, const char* sort, const char* info) {                              \
    ShowSubView(#show, Owner::ownerKind, id, &Lib()->sub, kind, sort, info, &CMusicFinderGrid::fill, false); \
  }

// Sub-table, view kind and fill must agree in every use: the fill writes to that sub-table, and
// the view kind decides the type its records are cast to.
HALVIO_FINDER_VIEW(buildArtistTableByCategory, showArtistTableByCategory, Category, m_subArtistTable, FINDER_ARTISTS,
                   FillArtistsByCategory)
HALVIO_FINDER_VIEW(buildComposerTableByCategory, showComposerTableByCategory, Category, m_subComposerTable,
                   FINDER_COMPOSERS, FillComposersByCategory)
HALVIO_FINDER_VIEW(buildAlbumTableByArtist, showAlbumTableByArtist, Artist, m_subAlbumTable, FINDER_ALBUMS,
                   FillAlbumsByArtist)
HALVIO_FINDER_VIEW(buildAlbumTableByComposer, showAlbumTableByComposer, Composer, m_subAlbumTable, FINDER_ALBUMS,
                   FillAlbumsByComposer)
HALVIO_FINDER_VIEW(buildAlbumTableByCategory, showAlbumTableByCategory, Category, m_subAlbumTable, FINDER_ALBUMS,
                   FillAlbumsByCategory)
HALVIO_FINDER_VIEW(buildTrackTableByAlbum, showTrackTableByAlbum, Album, m_subTrackTable, FINDER_TRACKS,
                   FillTracksByAlbum)
HALVIO_FINDER_VIEW(buildTrackTableByCategory, showTrackTableByCategory, Category, m_subTrackTable, FINDER_TRACKS,
                   FillTracksByCategory)
HALVIO_FINDER_VIEW(buildTrackTableByComposer, showTrackTableByComposer, Composer, m_subTrackTable, FINDER_TRACKS,
                   FillTracksByComposer)
HALVIO_FINDER_VIEW(buildTrackTableByArtist, showTrackTableByArtist, Artist, m_subTrackTable, FINDER_TRACKS,
                   FillTracksByArtist)
