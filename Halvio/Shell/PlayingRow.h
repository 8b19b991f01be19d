// The finder row that stands for the playing track, as the main window and the playlist editor
// both look for it.
#pragma once

class CMusicFinderGrid;
struct CTrackRecord;

namespace playui {

// The first row of a list view (0-4) that stands for the track: its type, artist, composer,
// album or the track itself; -1 when none does or the track has no such owner. A record has one
// row, so `hint` (the row found last) is tried first.
int RowOfTrack(CMusicFinderGrid& g, int view, const CTrackRecord& t, int hint);

}  // namespace playui
