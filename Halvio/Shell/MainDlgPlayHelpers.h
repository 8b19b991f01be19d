// Small services the player's handlers of the main window share: the CD track list's rows and
// marks, the position bar, the playing look, and the trace.
#pragma once

#include <string>
#include <vector>

#include "Halvio/Controls/StationGrids.h"
#include "Halvio/Player/FinderRules.h"
#include "Halvio/Player/PlayRules.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/ShellRules.h"

namespace playui {

using shell::kPageAM;
using shell::kPageCD;
using shell::kPageFiles;
using shell::kPageFM;
using shell::kPageWeb;

// Play Selection on the Playlist Tree's selected item: the selection list to play, its current
// entry and the lit presets. A double click keeps its mark only when it climbed to a playlist.
BOOL PrepareTreeSelection(CControlTestDlg& d, BOOL fromTreeClick);
// After a failed double-click start: the clicked item's entry current in both queues.
void FollowSelectedTreeItem(CControlTestDlg& d);

// The CD track list's window, when it is the real grid.
CCDTrackGrid* TrackGrid(CControlTestDlg& d);
// Rows of the CD track list: the records of the window's CD track table, in track order.
int TrackRows(CControlTestDlg& d);
CCDTrackRecord* TrackRow(CControlTestDlg& d, int row);
CTrackRecord* TrackOfRow(CControlTestDlg& d, int row);
// The player's position (in its order of audio tracks) of a row: the row's track number - 1.
int PlayerPosition(CControlTestDlg& d, int row);
int RowSeconds(CControlTestDlg& d, int row);
// Rows the user selected in the list (not the record marks), in list order.
std::vector<int> SelectedTrackRows(CControlTestDlg& d);
void SetTrackListCurrent(CControlTestDlg& d, int row);
void MarkPlayingRow(CControlTestDlg& d, int row);
void RefreshTrackList(CControlTestDlg& d);

// The album id of the disc in the drive, from its audio tracks' lengths; empty without a table.
std::string DiscUniqueId();

// The position bar 3345.
void SetPositionBar(CControlTestDlg& d, int length, int position, bool show);
void HidePositionBar(CControlTestDlg& d);
int PositionBarPos(CControlTestDlg& d);
int PositionBarLength(CControlTestDlg& d);

// An early press of a bitmap button: auto mode on and released before its first repeat.
bool IsEarlyPress(CControlTestDlg& d, UINT id);

// The entry at `position` of the data CD's order, or null.
const MediaInfo* DataCDFile(CControlTestDlg& d, int position);

// Starts the file at `position` of the data CD's order (state 3, position bar, play path).
void StartDataCDFile(CControlTestDlg& d, int position, double start, int scan);
// Selects and shows the data-CD tree's row of the file at `position` of the order.
void SelectDataCDRow(CControlTestDlg& d, int position);

// A recording through the drive's analog output: the drive cannot play meanwhile.
bool AnalogRecording(CControlTestDlg& d);
// Rows of the CD track list marked for recording.
int CheckedTracks(CControlTestDlg& d);
// Whether Check All 1031 may be pressed: rows, and with m_trackInfoState set a marked one.
bool CheckAllAllowed(CControlTestDlg& d);
// Whether Record 1035 may be pressed: rows to record (or a recording to stop), and no analog
// drive busy playing.
bool RecordAllowed(CControlTestDlg& d);

// The playing queue changed: its PlayingTable copy, the playing row of the playlist tree and,
// in Playing now, the finder follow.
void PlayingQueueChanged(CControlTestDlg& d);
// Selection entry `i` is to play first; in a shuffled mode it moves to the front.
void StartSelectionAt(int i);

// A double click on a row of a finder's view kind (0 categories, 2 artists, 3 composers,
// 4 albums) opens the row's members: `view` is the view that opens, `from` the list view the
// row belongs to; view -1 for the kinds that open nothing (tracks, playing now).
struct Opening {
  int view = -1;
  int from = -1;
};
Opening OpenedBy(int viewKind);

// The finder's drill-down trail (the application's, shared by both finders): the entry starts
// it anew or, with push, goes on top.
void WriteTrail(const finder::TrailEntry& e, bool push);

// Builds the finder's sub-view `b` of the owner `id`, or (build false) shows the sub-table
// built before; `prefix` names its sort section and heading file ("Sub" in the main window,
// "Play" in the playlist editor).
void SubView(CMusicFinderGrid& g, finder::Build b, int id, bool build, const std::string& prefix);

// A finder's heading 0 paints the playing mark.
void SetPainter(CMusicFinderGrid& g);
// Heading 1's key, for the legend (null without a second heading).
const char* HeadingKey(CMusicFinderGrid& g);
// With no playing row: the current row, clamped to the rows, is made current again when no
// row shows at the top or the page reaches past the end of a list longer than a page.
void KeepCurrentRowShown(CMusicFinderGrid& g);

// "now" for last-played times.
std::int32_t Now();

}  // namespace playui
