// The main window's lists: the CD track, station, Music Finder and web grids over their tables,
// and the two trees.
#include "Diag.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/RadioStations.h"
#include "Halvio/StationWindows/StationWindows.h"

namespace {

constexpr COLORREF kListBackground = RGB(255, 251, 240);

struct GridSetup {
  CGridControl* grid;
  BOOL sortable;
  const char* sortSection;
  const char* headingFile;
  CPersistTable* table;
  int tableFlag;
  CellPainter painter;
  BOOL markers;
  UINT rowMenu;
  UINT headingMenu;
};

void Appearance(CGridControl& grid, BOOL markers) {
  auto& app = theApp();
  grid.selectBkColour = RGB(0, 102, 153);
  grid.normalBkColour = kListBackground;
  grid.selectTextColour = RGB(255, 255, 255);
  grid.normalTextColour = RGB(0, 0, 0);
  grid.dimTextColour = RGB(64, 128, 64);
  grid.dimSelectTextColour = RGB(255, 128, 255);
  grid.gridLineColour = RGB(166, 202, 240);
  grid.normalBrush = &app.m_editBrush;
  // The light-blue skin under white text cannot be read: selected rows take the solid
  // selection colour, which white text stands out on.
  grid.selectBrush = nullptr;
  grid.listBrush = &app.m_editBrush;
  grid.listSelectBrush = &app.m_dialogBrush;
  grid.listTextColour = RGB(0, 0, 0);
  grid.listSelectTextColour = RGB(255, 255, 255);
  if (markers) {
    grid.matchSelectTextColour = RGB(0, 255, 255);
    grid.matchTextColour = RGB(255, 0, 0);
  }
}

void LoadMark(CDib& dib, UINT id) {
  if (!dib.LoadResource(id)) CommentPrintf("CControlTestDlg: no bitmap %u\n", id);
}

}  // namespace

void CControlTestDlg::InitLists() {
  auto& app = theApp();
  const std::string folder = app.m_programFolder;
  if (int e = m_cdTrackTable.Open(folder.c_str())) CommentPrintf("Can't load cdTrackTable e=%d\n", e);
  app.m_stations.OpenTables();
  // Stations only the master table holds for the current ZIP code, such as one added on the
  // AM or FM page, join the preset table, from which scans and the radio's presets are chosen.
  app.m_stations.UpdateRadioStations(strargv());
  // The radio area edits and reports the very table the station list shows.
  RadioStationTables().SetWorkingTable(&app.m_stations.m_radioZipTable);
  SetStationWindowLists(&app.m_stations);

  for (int i = 0; i < 3; ++i) LoadMark(m_markBitmaps[i], 380 + static_cast<UINT>(i));
  LoadMark(m_cdPlayingBitmap, 314);
  LoadMark(m_playingMarkBitmap, 434);
  LoadMark(m_signalBitmap, 435);
  LoadMark(m_sortUpBitmap, 427);
  LoadMark(m_sortDownBitmap, 426);
  m_cdTrackGrid.m_mark0Bitmap = &m_markBitmaps[0];
  m_cdTrackGrid.m_mark1Bitmap = &m_markBitmaps[1];
  m_cdTrackGrid.m_mark2Bitmap = &m_markBitmaps[2];
  m_cdTrackGrid.m_playingBitmap = &m_cdPlayingBitmap;
  m_stationGrid.m_signalBitmap = &m_signalBitmap;
  m_finderGrid.m_playingMark = &m_playingMarkBitmap;

  CVelkMusicTables& library = app.m_musicTables;
  const GridSetup grids[] = {
      {&m_cdTrackGrid, FALSE, "RecordSort", "RecordInfo", &m_cdTrackTable, 0, &CCDTrackGrid::DrawCheckCell, FALSE,
       IDR_RMENU_CD, 0},
      {&m_stationGrid, TRUE, "PresetSort", "PresetInfo", &app.m_stations.m_radioZipTable, 0, &CStationGrid::DrawSignalCell, TRUE,
       IDR_RMENU_RADIO, IDR_RMENU_COLUMN},
      {&m_finderGrid, TRUE, "MainTrackSort", "MainTrackInfo", &library.m_trackTable, 1, &CMusicFinderGrid::DrawPlayingCell, TRUE,
       IDR_RMENU_MUSIC_FINDER, IDR_RMENU_COLUMN},
      {&m_webGrid, TRUE, "MainWebSort", "MainWebInfo", &library.m_webTable, 1, nullptr, TRUE, IDR_RMENU_RADIO,
       IDR_RMENU_COLUMN},
  };
  for (const GridSetup& g : grids) {
    if (!g.grid->GetSafeHwnd()) continue;
    g.grid->Init(18, g.sortable, g.grid, 1252, g.headingMenu);
    g.grid->m_menuId = g.rowMenu;
    g.grid->SetSortSection(g.sortSection);
    g.grid->SetTable(g.table, g.headingFile, g.tableFlag);
    if (g.painter && !g.grid->header.columns.headings.empty()) g.grid->header.columns.at(0)->cellPainter = g.painter;
    g.grid->header.sortUpBitmap = &m_sortUpBitmap;
    g.grid->header.sortDownBitmap = &m_sortDownBitmap;
    Appearance(*g.grid, g.markers);
  }
  // The trees' menus; their rows can be dragged out like the lists' (playlist rows onto the
  // preset buttons).
  m_playlistTree.m_menuId = IDR_RMENU_MUSIC_PLAYLIST;
  m_playlistTree.m_dragEnabled = TRUE;
  m_dataCDTree.m_menuId = IDR_RMENU_DATA_CD;
  m_dataCDTree.m_dragEnabled = TRUE;
}

void CControlTestDlg::ShowLists() {
  // The start page makes the finder's rows when it shows the finder's view, so they are not
  // made twice; only the playlists view reads them as they stand.
  const int view = theApp().GetProfileInt("Finder", "MainFinderMode", 4);
  const bool finderFilledLater = (view >= 0 && view <= 4) || view == 6;
  for (CGridControl* g : std::initializer_list<CGridControl*>{&m_cdTrackGrid, &m_stationGrid, &m_finderGrid, &m_webGrid}) {
    if (!g->GetSafeHwnd()) continue;
    g->InitScrollBars();
    if (g != &m_finderGrid || !finderFilledLater) g->Refresh(TRUE);
  }
  m_cdTrackGrid.currentRow = -1;
}
