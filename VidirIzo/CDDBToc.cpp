/*
 * Turns a track table into lookup text: starts 0 and 1000, last length 500, give "150 1150 1650".
 */
#include "VidirIzo/CDDBToc.h"

std::string CDDBTocString(const std::vector<CDTrackInfo>& tracks)
{
    std::string text;
    for (const auto& track : tracks) {
        if (!text.empty()) text += ' ';
        text += std::to_string(track.start + 150);
    }
    if (!tracks.empty()) text += ' ' + std::to_string(tracks.back().start + tracks.back().length + 150);
    return text;
}
