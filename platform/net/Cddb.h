// The CDDB protocol: disc ids from a table of contents, the server's answers and the xmcd
// disc entries it sends and takes. Everything that arrives from a server is outside input:
// parsers bound every field, clean the text to UTF-8 without control characters and refuse
// what does not fit, never trusting counts or indexes the answer names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

constexpr int kCddbMaxTracks = 99;
constexpr std::size_t kCddbMaxField = 4096;     // bytes of one title or text field
constexpr std::size_t kCddbMaxAnswer = 256 * 1024;

// A table of contents as the lookup string gives it: the start of every track and the
// lead-out, in frames (1/75 s) counted from the start of the disc (two-second offset included).
struct CddbToc {
    std::vector<long> offsets;
    long leadout = 0;
};

// "150 18150 38150": one to 99 track starts rising strictly, then the lead-out beyond the last.
bool ParseCddbToc(std::string_view text, CddbToc& out);
// The disc id: eight lower-case hex digits.
std::string CddbDiscId(const CddbToc& toc);
// "discid ntracks off1 ... offN seconds", the arguments of a query.
std::string CddbQueryArguments(const CddbToc& toc);

struct CddbCredit {
    std::string roleId;
    std::string name;
};

struct CddbTrack {
    std::string title;
    std::string artist;
    std::string year;
    std::string genreId;
    std::string isrc;
    std::string extended;  // EXTTn
    std::vector<CddbCredit> credits;
};

struct CddbDisc {
    std::string toc;       // the lookup string it was found by, or made for
    std::string category;  // the server's category; empty for a disc not in the database
    std::string discId;
    std::string title;
    std::string artist;
    std::string year;
    std::string genreId;   // DGENRE, else the category
    std::string extended;  // EXTD
    int revision = -1;     // -1: unknown
    bool isNew = false;    // made for an unknown disc, not read from the server
    bool complete = false; // read in full (a match list entry is not)
    std::vector<CddbTrack> tracks;
    std::vector<CddbCredit> credits;
    std::vector<std::vector<std::string>> urlGroups;
};

// One answer of the server: the three-digit code, the rest of the status line and, for the
// codes whose middle digit is 1, the data lines up to the terminating ".".
struct CddbAnswer {
    int code = 0;
    std::string status;
    std::vector<std::string> lines;
};
// False when the text is no CDDB answer or a data answer lacks its terminator.
bool ParseCddbAnswer(std::string_view body, CddbAnswer& out);

// A category or disc id as a server names them; false for anything else.
bool IsCddbCategory(std::string_view text);
bool IsCddbDiscId(std::string_view text);

// A match line of a query answer: "category discid Artist / Title".
bool ParseCddbMatch(std::string_view line, CddbDisc& out);

// Fills the disc from xmcd lines; tracks, credits, URLs and genre follow from the fields.
// False when the lines hold no disc title.
bool ParseXmcd(const std::vector<std::string>& lines, CddbDisc& out);
// The xmcd entry of a disc (LF lines), as a submission sends it.
std::string WriteXmcd(const CddbDisc& disc, const std::string& submitter);

// Display name of a genre id: the server's categories by their usual names, other ids as they are.
std::string CddbGenreName(std::string_view genreId);

// Text made safe to keep: valid UTF-8 (a bad byte becomes '?'), control characters as blanks
// (line feeds kept when asked), at most maxBytes bytes, cut on a character boundary.
std::string CleanCddbText(std::string_view text, std::size_t maxBytes, bool keepLineFeeds = false);

}  // namespace platform::net
