/*
 * Decides what the finder shows when the user changes view, using plain values and no window
 * state. DrillDown answers for selected rows of the old view, while TrailEntryFor searches the
 * trail of earlier owners with BuildFor as its test. Legend and ShowAllEnabled handle the text
 * above the list.
 */
#include "Halvio/Player/FinderRules.h"

#include <strings.h>

namespace finder {

DrillRule DrillDown(int view, int oldView) {
  struct Row {
    int view, oldView;
    Build build;
    bool push;
    int kind;
  };
  // Each view and oldView pair occurs once, and kind names what the selected row of oldView is. An
  // unlisted pair falls through to the default rule with Build::None.
  static const Row kRules[] = {
      {1, 0, Build::ArtistsOfCategory, false, kCategory}, {2, 0, Build::ComposersOfCategory, false, kCategory},
      {3, 1, Build::AlbumsOfArtist, true, kArtist},       {3, 2, Build::AlbumsOfComposer, false, kComposer},
      {3, 0, Build::AlbumsOfCategory, false, kCategory},  {4, 3, Build::TracksOfAlbum, true, kAlbum},
      {4, 0, Build::TracksOfCategory, false, kCategory},  {4, 2, Build::TracksOfComposer, false, kComposer},
      {4, 1, Build::TracksOfArtist, true, kArtist},
  };
  for (const Row& r : kRules)
    if (r.view == view && r.oldView == oldView) return {r.build, r.push, r.kind};
  return {};
}

Build BuildFor(int view, int ownerKind) {
  switch (view) {
    case 1: return ownerKind == kCategory ? Build::ArtistsOfCategory : Build::None;
    case 2: return ownerKind == kCategory ? Build::ComposersOfCategory : Build::None;
    case 3:
      switch (ownerKind) {
        case kCategory: return Build::AlbumsOfCategory;
        case kArtist: return Build::AlbumsOfArtist;
        case kComposer: return Build::AlbumsOfComposer;
        default: return Build::None;
      }
    case 4:
      switch (ownerKind) {
        case kCategory: return Build::TracksOfCategory;
        case kArtist: return Build::TracksOfArtist;
        case kComposer: return Build::TracksOfComposer;
        case kAlbum: return Build::TracksOfAlbum;
        default: return Build::None;
      }
    default: return Build::None;
  }
}

// Searches from the deepest entry up. With a category at 0 and an artist at 1, view 2 rejects the
// artist and returns 0.
int TrailEntryFor(const TrailEntry* trail, int depth, int view) {
  for (int i = depth - 1; i >= 0; --i)
    if (BuildFor(view, trail[i].ownerKind) != Build::None) return i;
  return -1;
}

std::string Legend(const char* name, const char* key) {
  // A leading \x01 marks a finished legend, returned without the mark and with the key ignored.
  if (name && name[0] == '\x01') return name + 1;
  const std::string n = name ? name : "";
  if (!key) return " Showing " + n;
  if (n.empty()) return std::string(" Showing ") + key;
  // "Jazz" with "Tracks" gives " Showing Jazz Tracks"; with "Artists" it gives " Showing Artists
  // with Jazz tracks".
  if (strcasecmp(key, "Tracks") == 0) return " Showing " + n + " " + key;
  return std::string(" Showing ") + key + " with " + n + " tracks";
}

bool ShowAllEnabled(const std::string& legend, const std::string& searchText) {
  return !(legend.find("Showing All") != std::string::npos && searchText.empty());
}

}  // namespace finder
