// The Music Finder list: one view of the music library at a time (categories, artists,
// composers, albums, tracks or the playing-now queue), its edits written back into the library,
// and the builders of the sub-views that list one owner record's members.
#pragma once

#include <cstdint>
#include <string>

#include "Halvio/Controls/GridControl.h"

class CDib;
class CVelkMusicTables;

// View kinds of the finder.
constexpr int FINDER_CATEGORIES = 0;
constexpr int FINDER_TRACKS = 1;
constexpr int FINDER_ARTISTS = 2;
constexpr int FINDER_COMPOSERS = 3;
constexpr int FINDER_ALBUMS = 4;
constexpr int FINDER_PLAYING = 5;

// printf of a string resource.
std::string FormatResource(UINT id, ...);

class CMusicFinderGrid : public CGridControl {
 public:
  CMusicFinderGrid();
  ~CMusicFinderGrid() override;

  BOOL HasPopupMenu() override;
  void PrepareMenu(CMenu* menu, UINT index, BOOL sysMenu) override;
  char* GetToolTipText(char* buffer, int row) override;
  void OnContentChanged() override;
  void OnDeleteKey() override;
  BOOL OnMenuCommand(UINT id) override;
  BOOL OnUpdateMenuItem(UINT id, GridMenuItemState* state) override;

  void SortByColumn(int column, BOOL rebuildCache, int order, BOOL keepView) override;
  int GetSortKeyColumn(int level, int column) override;
  void OnUpdateColumn(int column) override;
  BOOL IsColumnEditable(int column, CRecord* record) override;
  void FillEditCombo(CComboBox* combo) override;
  void DrawFocus(CDC* dc, CRect* rect) override;
  void buildCacheTable() override;
  void SetTable(CPersistTable* table, const char* headingFile, int viewKind) override;
  void Refresh(BOOL force) override;
  // The rows made again from the library, a drill-down's list too: records were added,
  // merged or deleted behind this list. An open cell editor ends.
  void Rebuild();
  BOOL IsRowEnabled(CRecord* record) override;

  // The tooltip text of a row (empty when none), before it is copied into a buffer.
  std::string ToolTipText(int row);
  // Cell painter of heading 0: the playing mark.
  static void DrawPlayingCell(ObjGrid* grid, CDC* dc, CRect* cell, CRecord* record, int row, int heading);

  // Sub-view builders and shows: (owner id, sort section, heading file).
  void buildArtistTableByCategory(int id, const char* sort, const char* info);
  void showArtistTableByCategory(int id, const char* sort, const char* info);
  void buildComposerTableByCategory(int id, const char* sort, const char* info);
  void showComposerTableByCategory(int id, const char* sort, const char* info);
  void buildAlbumTableByArtist(int id, const char* sort, const char* info);
  void showAlbumTableByArtist(int id, const char* sort, const char* info);
  void buildAlbumTableByComposer(int id, const char* sort, const char* info);
  void showAlbumTableByComposer(int id, const char* sort, const char* info);
  void buildAlbumTableByCategory(int id, const char* sort, const char* info);
  void showAlbumTableByCategory(int id, const char* sort, const char* info);
  void buildTrackTableByAlbum(int id, const char* sort, const char* info);
  void showTrackTableByAlbum(int id, const char* sort, const char* info);
  void buildTrackTableByCategory(int id, const char* sort, const char* info);
  void showTrackTableByCategory(int id, const char* sort, const char* info);
  void buildTrackTableByComposer(int id, const char* sort, const char* info);
  void showTrackTableByComposer(int id, const char* sort, const char* info);
  void buildTrackTableByArtist(int id, const char* sort, const char* info);
  void showTrackTableByArtist(int id, const char* sort, const char* info);

  int m_viewKind = -1;
  std::string m_title;
  std::string m_caption;
  int m_playingRow = -1;
  CDib* m_playingMark = nullptr;
  BOOL m_inEditor = FALSE;

 private:
  // Whether a record of the bound table is a row of the current view kind.
  bool IsViewRecord(CRecord* record) const;
  // The common steps of a build (fill set) and a show (fill unset).
  enum class Owner { Category, Artist, Composer, Album };
  void ShowSubView(const char* startTrace, Owner ownerKind, int id, CPersistTable* subTable, int viewKind,
                   const char* sort, const char* info, void (CMusicFinderGrid::*fill)(CRecord* owner),
                   bool refill);
  // The drill-down shown (no fill: a complete table), to make its list again.
  void (CMusicFinderGrid::*m_subFill)(CRecord* owner) = nullptr;
  Owner m_subOwnerKind = Owner::Category;
  std::uint32_t m_subOwnerId = 0;
  CRecord* SubOwner() const;
  void FillArtistsByCategory(CRecord* owner);
  void FillComposersByCategory(CRecord* owner);
  void FillAlbumsByArtist(CRecord* owner);
  void FillAlbumsByComposer(CRecord* owner);
  void FillAlbumsByCategory(CRecord* owner);
  void FillTracksByAlbum(CRecord* owner);
  void FillTracksByCategory(CRecord* owner);
  void FillTracksByComposer(CRecord* owner);
  void FillTracksByArtist(CRecord* owner);
  // The edit consequences by view kind.
  void RenameMember(CRecord* edited);
  void UpdateAlbum(CRecord* edited);
  void UpdateTrack(CRecord* edited, int column);
  void AfterRename();
  // Schema index of a column of the bound table by name, -1 when absent.
  int SchemaIndex(const char* name) const;
};
