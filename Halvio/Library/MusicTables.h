// The music library: its thirteen record tables, load and save as one unit, the link rebuild,
// lookups, track lists, playlists and merges.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Argv.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/Records.h"
#include "Halvio/Persistio/PersistTable.h"

class MediaInfo;

// Albums waiting for the CD lookup: keys are album TOC texts, values album ids.
extern dualargv CDDBAlbumQueue;

// A hashed index over one table: candidates by key, in table order; callers check each
// candidate with the real compare.
//
// An index is rebuilt only when its table's change stamp moved, which SetDirty and record
// removals do; new records join it on the next lookup. Code that edits a key field of a record
// (a name, a title, a path, an album's TOC, unique id or folder, a track's CD id, number or
// album) must therefore call the table's SetDirty(), not MarkChanged(): otherwise the lookups
// below keep finding the record under its old key and miss it under the new one.
class CRecordIndex {
 public:
  using KeyFn = std::uint64_t (*)(CRecord*);
  explicit CRecordIndex(KeyFn key) : m_key(key) {}
  // Valid until the next call on this index.
  const std::vector<CRecord*>& Candidates(CPersistTable& table, std::uint64_t key);
  // Adds `record` under its current key: its key field has just changed without SetDirty. The
  // entry under its old key stays until the next rebuild; callers check every candidate anyway.
  // An index fed this way is left out of the Agrees checks.
  void Note(CPersistTable& table, CRecord* record);
  // False when the index is current for its table but a record sits under a key its fields
  // no longer give (a key field edited without SetDirty), or records are missing from it.
  bool Agrees() const;

 private:
  // One entry per indexed record, chained per slot from the newest: about 32 bytes a record
  // where a map of vectors took about 100.
  struct Entry {
    std::uint64_t key;
    CRecord* record;
    std::uint32_t next;  // the older entry of the same slot, plus one (0: none)
  };
  void Add(CRecord* record);
  std::size_t SlotOf(std::uint64_t key) const;

  KeyFn m_key;
  const CPersistTable* m_table = nullptr;
  std::uint64_t m_stamp = ~0ull;
  int m_indexed = 0;
  std::vector<Entry> m_entries;
  std::vector<std::uint32_t> m_slots;  // the newest entry of each slot, plus one; a power of two long
  int m_slotBits = 0;
  std::vector<CRecord*> m_found;
};

class CVelkMusicTables {
 public:
  CVelkMusicTables();
  ~CVelkMusicTables();
  CVelkMusicTables(const CVelkMusicTables&) = delete;
  CVelkMusicTables& operator=(const CVelkMusicTables&) = delete;

  // The folder that holds Tables (default: the program folder).
  void SetProgramFolder(const std::string& folder) { m_programFolder = folder; }
  const std::string& ProgramFolder() const { return m_programFolder; }

  void LoadSchemas();
  // 0, or the error of the first table that could not be loaded (the later ones stay unopened).
  // After a failed load nothing is saved until a load succeeds: the tables in memory are not
  // what is stored, and saving them would write over what could not be read.
  int Load();
  // Saves the eight stored tables. Where index checks are on (debug builds, and tests that
  // turn them on), every lookup index is then compared with its table and a disagreement goes
  // to the assertion report.
  int Save();
  // The table file that the last failed Load or Save could not read or write.
  const std::string& FailedFile() const { return m_failedFile; }
  // Why the last failed Load could not load that file, in words for the user ("the file is
  // still being written" ...); empty when it could not be read at all.
  const std::string& FailedWhy() const { return m_failedWhy; }
  // What the last Load found damaged, in words for the user: per table, the damaged file,
  // where it is kept, and whether an older copy is in use or the table starts empty. Empty
  // when every table loaded whole.
  const std::string& DamageText() const { return m_damageText; }
  // The whole message on the damage the last Load met, as the user is shown it (empty: none).
  std::string DamageMessage() const;
  // The stored tables of which a damaged file was kept aside (at this load or an earlier one,
  // of their .VTB, .VB2 or .VBK) and still lies beside them, however it reads now: they may
  // hold fewer records than it, or none. While there is one, the link rebuild and the playlist
  // totals remove nothing, so that the records of the other tables that refer to it are all
  // there when it is taken back.
  const std::vector<std::string>& StandIns() const { return m_standIns; }
  // Finds the stored tables that stand in for a damaged file kept aside (StandIns), and sets
  // every table's fresh ids past each id that a record of any table refers to and each id of
  // the damaged files kept aside of it. Load calls it; a reader of the tables calls it before
  // their link rebuild.
  void FindStandIns();
  static void SetIndexChecks(bool on);
  // After a load: what named a record that a take-back let go for the same thing under another
  // id names that one.
  void MoveReferences();
  // After a load: a table that had no file while the others name its records is told, and a
  // note kept beside it that keeps those records from being removed.
  void NoteMissingTables();

  // Link rebuild: chains, totals, orphans. noYield 0 lets window messages run meanwhile.
  void UpdateAllAlbumTableEntries(int noYield);
  void UpdateAllArtistTableEntries(int noYield);
  void UpdateAllComposerTableEntries(int noYield);
  void UpdateAllCategoryTableEntries(int noYield);
  void UpdateAllTableEntries();
  void UpdatePlaylistTotals();

  // Lookups (first match in table order).
  CCategoryRecord* FindCategoryByName(const std::string& name);
  CArtistRecord* FindArtistByName(const std::string& name);
  CComposerRecord* FindComposerByName(const std::string& name);
  CAlbumRecord* FindAlbumByName(const std::string& name, RecordId artist);
  CAlbumRecord* FindAlbumByTOC(const std::string& toc);
  CAlbumRecord* FindAlbumByUniqueID(const std::string& uniqueId);
  CTrackRecord* FindTrackByTitle(const std::string& title);
  CTrackRecord* FindTrackByFile(const std::string& path);
  CTrackRecord* FindTrackByCDTrack(const std::string& uniqueId, int number);
  CPlayItemRecord* FindTrackPlayItem(RecordId track);
  CPlaylistRecord* FindPlaylistByName(const std::string& name);
  CWebStationRecord* FindWebStationByName(const std::string& name);
  CWebStationRecord* FindWebStationByURL(const std::string& url);

  std::string GetCategoryName(RecordId id);
  std::string GetArtistName(RecordId id);
  std::string GetComposerName(RecordId id);
  std::string GetAlbumName(RecordId id);

  RecordId FindOrAddCategory(const std::string& name);
  RecordId FindOrAddArtist(const std::string& name, RecordId category);
  RecordId FindOrAddComposer(const std::string& name, RecordId category);
  RecordId FindOrAddAlbum(const std::string& name, RecordId artist, RecordId category,
                          const std::string& toc, const std::string& uniqueId, RecordId composer);

  void MakeAlbumFolderUnique(CAlbumRecord* album);
  void MakeTrackKeyUnique(CTrackRecord* track);
  void MarkAlbumUserEdited(CAlbumRecord* album);

  int AlbumHasFiles(const CAlbumRecord* album);
  int ArtistHasFiles(const CArtistRecord* artist);
  int ComposerHasFiles(const CComposerRecord* composer);
  int CategoryHasFiles(const CCategoryRecord* category);

  // Track lists: append (no key, id) pairs to the caller's list.
  void BuildTracksByAlbum(dualargv& list, const CAlbumRecord* album);
  void BuildTracksByArtist(dualargv& list, const CArtistRecord* artist);
  void BuildTracksByComposer(dualargv& list, const CComposerRecord* composer);
  void BuildTracksByCategory(dualargv& list, const CCategoryRecord* category);
  void BuildTracksByAlbumTOC(dualargv& list, const CAlbumRecord* album, int trackCount);
  void BuildPlayitemsByPlaylist(dualargv& list, const CPlaylistRecord* playlist);
  void BuildTracksByPlaylist(dualargv& list, const CPlaylistRecord* playlist);
  void BuildCDDBAlbumList();

  CPlaylistRecord* CreatePlaylist(const std::string& name, int parenthesised);
  int GetNextPlayItemPosition(const CPlaylistRecord* playlist);
  int AddToPlaylist(CPlaylistRecord* playlist, int kind, CRecord* record);

  // Merges: everything that points to the first record is pointed to the second.
  void MergeCategory(CCategoryRecord* from, CCategoryRecord* to);
  void MergeArtist(CArtistRecord* from, CArtistRecord* to);
  void MergeComposer(CComposerRecord* from, CComposerRecord* to);
  void MergeAlbum(CAlbumRecord* from, CAlbumRecord* to);
  void MarkCategoryTracksForTagUpdate(CCategoryRecord* category);
  void MarkArtistTracksForTagUpdate(CArtistRecord* artist);
  void MarkComposerTracksForTagUpdate(CComposerRecord* composer);
  void MarkAlbumTracksForTagUpdate(CAlbumRecord* album);

  // Import of one music file: -1 refused, 1 a new track, 0 an existing track updated.
  // outPath receives the track's path afterwards; newLinks counts tracks that gained a file.
  int AddTrackFromMediaInfo(const MediaInfo* info, int checkLength, std::string* outPath,
                            int* newLinks);
  // The album id of a CD from its track lengths in frames: 32 hexadecimal digits.
  static std::string ComputeAlbumUniqueID(int count, const std::uint32_t* lengths);
  // The track lengths in frames of a TOC text (block addresses + 150, blank-separated).
  static std::vector<std::uint32_t> TrackLengthsFromTOC(const std::string& toc);
  void SetAlbumUniqueID(CAlbumRecord* album, int count, const std::uint32_t* lengths);
  // Sets the album's seen-by-lookup flag unless a track still waits for its lookup title.
  int UpdateAlbumSeenCDDB(CAlbumRecord* album);
  // 1 when the track's file exists or was found again in the music folder.
  int RelinkTrackFile(CTrackRecord* track);

  // The music folder: profile value Locations/Music, default "Music" in the program folder.
  std::string MusicFolder();
  // Rewrites the file's tag from the track's record: 1 written, else 0.
  int UpdateTrackTag(CTrackRecord* track);
  // Puts the track's file where the naming rules place it: 1 when it moved.
  int MoveTrackFileToMusicFolder(CTrackRecord* track, std::string* outPath);
  // Drops the files of a track, album, artist, composer or category (kDelete flags; the
  // progress display and counter may be null). The record forms return 1 when at least one
  // track with a file was handled.
  int DeleteTrackFile(CTrackRecord* track, int yesToAll, std::uint32_t* flags,
                      ILibraryProgress* progress, int* counter);
  int DeleteAlbumFiles(CAlbumRecord* album, int yesToAll, std::uint32_t* flags,
                       ILibraryProgress* progress, int* counter);
  int DeleteArtistFiles(CArtistRecord* artist, int yesToAll, std::uint32_t* flags,
                        ILibraryProgress* progress, int* counter);
  int DeleteComposerFiles(CComposerRecord* composer, int yesToAll, std::uint32_t* flags,
                          ILibraryProgress* progress, int* counter);
  int DeleteCategoryFiles(CCategoryRecord* category, int yesToAll, std::uint32_t* flags,
                          ILibraryProgress* progress, int* counter);

  std::int32_t m_tagUpdatePending = 0;
  CRecordTable<CCategoryRecord> m_categoryTable;
  CRecordTable<CArtistRecord> m_artistTable;
  CRecordTable<CComposerRecord> m_composerTable;
  CRecordTable<CAlbumRecord> m_albumTable;
  CRecordTable<CTrackRecord> m_trackTable;
  CRecordTable<CPlaylistRecord> m_playlistTable;
  CRecordTable<CPlayItemRecord> m_playItemTable;
  CRecordTable<CWebStationRecord> m_webTable;
  CRecordTable<CAlbumRecord> m_subAlbumTable;
  CRecordTable<CComposerRecord> m_subComposerTable;
  CRecordTable<CArtistRecord> m_subArtistTable;
  CRecordTable<CTrackRecord> m_subTrackTable;
  CRecordTable<CTrackRecord> m_playingTable;

 private:
  struct TableEntry {
    CPersistTable* table;
    const char* name;
    const char* traceName;
  };
  std::vector<TableEntry> AllTables();
  void Trace(const std::string& text);
  void RemoveOrphans(CPersistTable& table, CPersistTable* sub, const char* kind,
                     bool (*isOrphan)(CRecord*), std::string (*nameOf)(CRecord*));
  void MarkTrack(CTrackRecord* track);
  // The track takes a file described by info: path, format, channels, file state.
  void TakeFile(CTrackRecord* track, const std::string& path, const MediaInfo& info);
  void UpdateImportedAlbum(CAlbumRecord* album, const MediaInfo& info, const std::string& toc,
                           std::string& uniqueId, int& tagRewrite, RecordId category,
                           RecordId artist);
  // The steps of AddTrackFromMediaInfo: the track the file already is, else the same
  // recording under another file, else a new one; its names; its album.
  CTrackRecord* FindImportedTrack(const MediaInfo& info, const std::string& toc,
                                  const std::string& uniqueId);
  CTrackRecord* SameOrNewTrack(const MediaInfo& info, const std::string& toc,
                               const std::string& uniqueId, RecordId artist,
                               const std::string& title, bool* isNew);
  void SetImportedNames(CTrackRecord* track, const MediaInfo& info);
  void JoinImportedAlbum(CTrackRecord* track, const std::string& toc, const std::string& uniqueId);
  template <class R, class TrackNext, class AlbumNext>
  int DeleteMemberFiles(R* record, TrackNext trackNext, AlbumNext albumNext, int yesToAll,
                        std::uint32_t* flags, ILibraryProgress* progress, int* counter);
  // The artist or composer rebuild: album and track chains, Sub copies, orphans.
  template <class R>
  void RebuildMembers(const char* name, int noYield, CRecordTable<R>& table, CRecordTable<R>& sub,
                      const char* kind, RecordId CAlbumRecord::*albumLink,
                      RecordId CAlbumRecord::*albumNext, RecordId CTrackRecord::*trackLink,
                      RecordId CTrackRecord::*trackNext);

  std::string m_programFolder;
  std::string m_failedFile;
  std::string m_failedWhy;
  std::string m_damageText;
  bool m_missingOnly = false;
  std::vector<std::string> m_standIns;
  bool m_loadFailed = false;
  CRecordIndex m_categoryByName;
  CRecordIndex m_artistByName;
  CRecordIndex m_composerByName;
  CRecordIndex m_albumByName;
  CRecordIndex m_albumByTOC;
  CRecordIndex m_albumByUniqueId;
  CRecordIndex m_albumByFolder;
  CRecordIndex m_trackByTitle;
  CRecordIndex m_trackByFile;
  CRecordIndex m_trackByCDTrack;
  CRecordIndex m_trackByAlbumKey;
  CRecordIndex m_trackByFileKey;  // album and file key, told of new keys by MakeTrackKeyUnique
  // By album and base name (ASCII lower case): how far base, base(2) .. are known to be taken.
  std::map<std::pair<RecordId, std::string>, int> m_trackKeysTaken;
  std::uint64_t m_trackKeysStamp = ~0ull;
  CRecordIndex m_playlistByName;
  CRecordIndex m_webByName;
  CRecordIndex m_webByURL;
};

// The application's one music library (set while a CVelkMusicTables exists).
CVelkMusicTables* MusicTables();

// The ZIP and preset station tables.
class CZipPresetTables {
 public:
  CZipPresetTables();
  ~CZipPresetTables();
  void Load(const char* baseFolder);
  CRecordTable<CStationRecord> m_zipTable;
  CRecordTable<CStationRecord> m_presetTable;
};
