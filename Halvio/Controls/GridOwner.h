// What the grids need of the main window, the playlist editor and the application beyond
// CControlsApp: preset texts and assignment, the page and play state, the finder views, the
// station-information link, the radio region, the radio categories, the fonts and sort arrows
// of the grids. The main program registers one owner; until then a default serves (no presets,
// no editor, no link, region 1, empty category list).
#pragma once

#include <string>

#include "platform/core/Types.h"

// The main window's music-file page as GetPage gives it (the shell's kPageFiles).
constexpr int kGridOwnerFilesPage = 3;

class CComboBox;
class CFont;
class CWnd;
class CBitmap;

class CGridOwner {
 public:
  virtual ~CGridOwner();

  // Menu text of preset n (1-6) on the main window's current page; empty when none.
  virtual std::string GetPresetText(int preset);
  // The current page's selected preset, 0 none.
  virtual int GetPagePreset();
  // Assigns the current selection to preset n (the main window's OnSetPreset2 (n, flags)).
  virtual void OnSetPreset2(int preset, int flags);
  // The Music Finder view of the main window (inEditor FALSE) or of the playlist editor.
  virtual int GetFinderView(BOOL inEditor);
  // The main window's page (m_page: kGridOwnerFilesPage the music files) and play state
  // (m_playState, 0 stopped).
  virtual int GetPage();
  virtual int GetPlayState();
  // The main window's station-information link control, or none.
  virtual CWnd* GetStationInfoLink();
  // The radio's tuner region (m_countryCode: 1, 2 or 3).
  virtual int GetCountryCode();
  // Fills a combo box with the radio category names (one empty item when there are none).
  virtual void FillRadioCategoryCombo(CComboBox* combo);
  // Whether the playlist editor exists, and its refresh after a rename in the finder.
  virtual BOOL PlaylistEditorExists();
  virtual void RefreshPlaylistsAndFinder();
  // Whether "Add Selection to Playlist" can run: a playlist item is selected in the owner's
  // tree and its add button is enabled.
  virtual BOOL CanAddToPlaylist();
  // Repaints the finder grids of the main window and of the playlist editor.
  virtual void InvalidateFinderGrids();
  // Fonts of the grid rows and headings; none gives the window's font.
  virtual CFont* GetGridFont();
  virtual CFont* GetHeadingFont();
  // Sort arrows of the heading bars; both or no arrow.
  virtual CBitmap* GetSortArrow(BOOL ascending);
};

// The registered owner, or the default one.
CGridOwner* GridOwner();
void SetGridOwner(CGridOwner* owner);
