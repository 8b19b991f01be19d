// The Music Finder's drill-down rules, its trail of owners and its legend, without a window.
#pragma once

#include <cstdint>
#include <string>

namespace finder {

// Kinds of the trail's owners.
enum OwnerKind { kCategory = 0, kArtist = 1, kComposer = 2, kAlbum = 3 };

// One owner whose members were shown: the finder's title right after the build.
struct TrailEntry {
  std::uint32_t ownerId = 0;
  int ownerKind = 0;
  std::string title;
};

// The sub-view a view shows for an owner.
enum class Build {
  None,
  ArtistsOfCategory,
  ComposersOfCategory,
  AlbumsOfArtist,
  AlbumsOfComposer,
  AlbumsOfCategory,
  TracksOfAlbum,
  TracksOfCategory,
  TracksOfComposer,
  TracksOfArtist,
};

// Choosing `view` while rows of `oldView` are selected: what to build for the first selected
// row, and whether its entry extends the trail (push) or starts it anew.
struct DrillRule {
  Build build = Build::None;
  bool push = false;
  int ownerKind = 0;
};
DrillRule DrillDown(int view, int oldView);

// The sub-view of `view` for an owner of that kind (None when the view does not take it).
Build BuildFor(int view, int ownerKind);
// The topmost trail entry (below depth) that `view` accepts, or -1.
int TrailEntryFor(const TrailEntry* trail, int depth, int view);

// The legend for a name and a heading key (either may be null).
std::string Legend(const char* name, const char* key);
// "Show All" is enabled unless the legend says "Showing All" and no search text is set.
bool ShowAllEnabled(const std::string& legend, const std::string& searchText);

}  // namespace finder
