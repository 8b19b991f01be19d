// The finder history that the main window's finder and the playlist editor's finder share:
// what each drill-down was made from, newest last.
#pragma once

#include <string>

#include "Argv.h"
#include "Halvio/Library/Records.h"

struct FinderTrailEntry {
  RecordId id = 0;
  int row = 0;   // the record's row in the list it was picked from
  int kind = 0;  // the view it was picked from: 0 category, 1 artist, 2 composer, 3 album
  std::string qualifier;  // the finder's legend prefix at that moment
};

struct FinderTrail {
  static constexpr int kSize = 6;
  int depth = 0;  // 0: no drill-down; entries below it are valid
  FinderTrailEntry entries[kSize];

  void Clear() { depth = 0; }
  void Restart(const FinderTrailEntry& e) { Write(0, e); }
  void Append(const FinderTrailEntry& e) { Write(depth, e); }
  // Writing entry i drops every newer one.
  void Write(int i, const FinderTrailEntry& e) {
    if (i < 0 || i >= kSize) return;
    entries[i] = e;
    depth = i + 1;
  }
  // The newest entry whose kind the target view accepts (Artists and Composers take
  // categories; Albums categories, artists and composers; Tracks all four), or -1.
  int NewestFor(int view) const {
    const int maxKind = view == 1 || view == 2 ? 0 : view == 3 ? 2 : view == 4 ? 3 : -1;
    for (int i = depth - 1; i >= 0; --i)
      if (entries[i].kind <= maxKind && entries[i].kind >= 0) return i;
    return -1;
  }
};

// The one table of the process.
FinderTrail& SharedFinderTrail();

// The finder's legend for a list (" Showing ..."), from the list's filter text and the heading
// of its second column; a first text that begins with the byte 1 is used as it stands.
std::string FinderLegend(const std::string& first, const std::string& second, bool hasSecond);

// Records a search text in a search history (newest first): a text already there (case
// ignored) moves to the front, a new one goes in front and the oldest fall off beyond limit.
// Each window keeps its own limit on its own insertion.
void PushSearchHistory(strargv& history, const std::string& text, int limit);
// Moves entry i to the front.
void MoveSearchHistoryEntry(strargv& history, int i);
