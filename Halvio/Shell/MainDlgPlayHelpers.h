// Small services the player's handlers of the main window share: the CD track list's rows and
// marks, the position bar, the playing look, and the trace.
#pragma once

#include <string>
#include <vector>

#include "Halvio/Controls/StationGrids.h"
#include "Halvio/Player/PlayRules.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"

namespace playui {

constexpr int kPageCD = 0;
constexpr int kPageAM = 1;
constexpr int kPageFM = 2;
constexpr int kPageFiles = 3;
constexpr int kPageWeb = 4;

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

// "now" for last-played times.
std::int32_t Now();

}  // namespace playui
