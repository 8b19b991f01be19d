// The music library's record types. Records refer to each other by id (0 = none); members of a
// category, artist, composer or album are threaded into chains by a first link in the owner and
// a next link in each member, rebuilt as a whole by the music tables' link rebuild.
#pragma once

#include <cstdint>
#include <string>

#include "Halvio/Persistio/PersistTable.h"

using RecordId = std::uint32_t;

namespace library_detail {
inline FieldRef N(std::int32_t& v) { return {&v, nullptr}; }
inline FieldRef U(std::uint32_t& v) { return {reinterpret_cast<std::int32_t*>(&v), nullptr}; }
inline FieldRef T(std::string& s) { return {nullptr, &s}; }
inline FieldRef S(SparseText s) { return {nullptr, nullptr, s}; }
inline FieldRef P(PooledText& s) { return {nullptr, nullptr, {}, &s}; }
}  // namespace library_detail

// A category (what the user interface calls a music type).
struct CCategoryRecord : CRecord {
  std::string name;
  RecordId firstArtist = 0;
  RecordId firstComposer = 0;
  RecordId firstAlbum = 0;
  RecordId firstTrack = 0;

  FieldRef Field(int slot) override;
  void Copy(const CCategoryRecord& other);
  // Size in KB; seconds and the counts of composers, artists, albums and tracks that have files.
  int GetTotals(int* seconds, int* composers, int* artists, int* albums, int* tracks) const;
};

// An artist; composers have the same layout.
struct CArtistRecord : CRecord {
  std::string name;
  RecordId category = 0;
  RecordId nextInCategory = 0;
  RecordId firstAlbum = 0;
  RecordId firstTrack = 0;

  FieldRef Field(int slot) override;
  void Copy(const CArtistRecord& other);
  // Size in KB; seconds and the counts of albums and tracks that have files.
  int GetTotals(int* seconds, int* albums, int* tracks) const;
};

struct CComposerRecord : CArtistRecord {
  int GetTotals(int* seconds, int* albums, int* tracks) const;
};

struct CAlbumRecord : CRecord {
  std::string toc;
  std::string uniqueId;
  std::string folder;
  std::string name;
  RecordId artist = 0;
  RecordId composer = 0;
  RecordId category = 0;
  std::int32_t cdTrackCount = 0;
  std::int32_t trackCount = 0;  // computed
  std::int32_t unnamed11 = 0;
  std::int32_t seconds = 0;  // computed
  std::int32_t seenByLookup = 0;
  std::int32_t userEdited = 0;
  std::string isrc;
  std::int32_t size = 0;  // computed, KB
  RecordId nextInCategory = 0;
  RecordId nextOfArtist = 0;
  RecordId nextOfComposer = 0;
  RecordId firstTrack = 0;

  FieldRef Field(int slot) override;
  // Every field but the unique id.
  void Copy(const CAlbumRecord& other);
};

// The track's texts are pooled: a library holds as many tracks as a user has files.
struct CTrackRecord : CRecord {
  RecordId album = 0;
  PooledText title;
  PooledText fileKey;
  std::int32_t lastPlayed = 0;
  std::int32_t playCount = 0;
  RecordId artist = 0;
  RecordId composer = 0;
  RecordId category = 0;
  std::int32_t size = 0;  // KB
  PooledText path;
  std::uint32_t format = 0;  // bits 0-23 bit rate, 24-29 media kind, 31 variable bit rate
  std::int32_t number = 0;
  std::int32_t seconds = 0;
  std::int32_t channels = 2;
  std::int32_t fileState = 0;  // -1 not looked up, 0 missing, other: the file exists
  std::int32_t tagUpdatePending = 0;
  RecordId nextInCategory = 0;
  RecordId nextOfArtist = 0;
  RecordId nextOfComposer = 0;
  RecordId nextInAlbum = 0;

  SparseText internetId() { return m_rareTexts[0]; }
  SparseText sourceCdId() { return m_rareTexts[1]; }
  const std::string& internetId() const { return m_rareTexts[0]; }
  const std::string& sourceCdId() const { return m_rareTexts[1]; }

  FieldRef Field(int slot) override;
  // Every field but the file key.
  void Copy(const CTrackRecord& other);
  bool HasFile() const { return !path.empty(); }
  int GetFileState();
  int RefreshFileState();
  std::string GetDisplayText();
  std::string GetInfoText();

 private:
  // The Internet id and the source CD id, set only for tracks looked up on the Internet or
  // recorded from a CD. With them a record is 112 bytes, a block of 128 from the allocator.
  SparseTexts<2> m_rareTexts;
};

struct CPlaylistRecord : CRecord {
  std::string name;
  std::int32_t seconds = 0;
  std::int32_t trackCount = 0;
  std::int32_t size = 0;
  std::int32_t unnamed6 = 0;
  RecordId firstItem = 0;

  FieldRef Field(int slot) override;
};

// Play-item types.
enum PlayItemType : std::int32_t {
  PLAYITEM_TRACK = 0,
  PLAYITEM_ALBUM = 1,
  PLAYITEM_ARTIST = 2,
  PLAYITEM_COMPOSER = 3,
  PLAYITEM_CATEGORY = 4,
};

struct CPlayItemRecord : CRecord {
  RecordId playlist = 0;
  RecordId target = 0;
  std::int32_t type = 0;
  std::int32_t position = 0;
  RecordId next = 0;

  FieldRef Field(int slot) override;
};

struct CWebStationRecord : CRecord {
  std::int32_t number2 = 0;
  std::string name;
  std::int32_t preset = 0;
  std::string text5, text6, text7;
  std::string url;
  std::string text9;
  std::string supplier;
  std::string text11, text12, text13;

  // What the numbered text slots hold (the table's columns keep their numbers).
  std::string& Category() { return text5; }
  std::string& Location() { return text6; }
  std::string& Other() { return text7; }
  std::string& BackupUrl() { return text9; }
  std::string& LogoFile() { return text11; }
  std::string& HomePage() { return text12; }
  const std::string& Category() const { return text5; }
  const std::string& Location() const { return text6; }
  const std::string& Other() const { return text7; }
  const std::string& BackupUrl() const { return text9; }
  const std::string& LogoFile() const { return text11; }
  const std::string& HomePage() const { return text12; }

  FieldRef Field(int slot) override;
  // Every field but the id.
  void Copy(const CWebStationRecord& other);
};

struct CStationRecord : CRecord {
  std::string text2, text3, text4;
  std::int32_t signalStrength = 0;
  std::string text6;
  std::int32_t frequency = 0;  // kHz; above 70000 FM
  std::string callSign;
  std::int32_t preset = 0;
  std::string category;
  std::string text11;

  // What the numbered text slots hold (the table's columns keep their numbers).
  std::string& Name() { return text2; }
  std::string& Location() { return text3; }
  std::string& Other() { return text4; }
  std::string& Zip() { return text6; }
  std::string& HomePage() { return text11; }
  const std::string& Name() const { return text2; }
  const std::string& Location() const { return text3; }
  const std::string& Other() const { return text4; }
  const std::string& Zip() const { return text6; }
  const std::string& HomePage() const { return text11; }

  FieldRef Field(int slot) override;
};

// A row of the CD track list.
struct CCDTrackRecord : CRecord {
  RecordId trackId = 0;
  std::int32_t check = 0;
  std::int32_t cdTrackNumber = 0;
  std::int32_t seconds = 0;
  std::int32_t status = 0;

  FieldRef Field(int slot) override;
};

struct CNewFileRecord : CRecord {
  std::string texts[6];

  FieldRef Field(int slot) override;
};
