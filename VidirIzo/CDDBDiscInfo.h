// The result of one CD lookup: album texts, one record of seven texts per track, the album's
// web addresses and how the lookup went.
#pragma once

#include "Argv.h"
#include "platform/core/Types.h"

#include <string>
#include <vector>

// Status of a lookup.
constexpr LONG CDDB_STATUS_ERROR = 0;
constexpr LONG CDDB_STATUS_NOMATCH = 1;
constexpr LONG CDDB_STATUS_FOUND = 2;
constexpr LONG CDDB_STATUS_SERVICEDOWN = 3;

struct CDiscTrackInfo {
    std::string m_title;
    std::string m_artist;
    std::string m_composer;
    std::string m_genre;
    std::string m_isrc;
    std::string m_year;
    std::string m_tagId;
};

class CDiscInfo {
public:
    // Empties the album texts, tracks and URLs and sets the status to error; the lookup
    // string stays.
    void Clear();

    std::string m_lookupString;
    std::string m_albumTitle;
    std::string m_albumArtist;
    std::string m_albumComposer;
    std::string m_albumGenre;
    std::vector<CDiscTrackInfo> m_tracks;
    strargv m_urls;
    LONG m_status = CDDB_STATUS_ERROR;
};
