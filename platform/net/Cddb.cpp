/*
 * Converts between a disc's frame offsets, the CDDB text protocol and CddbDisc records, and writes
 * records back out as xmcd text. A lookup runs ParseCddbToc, then CddbQueryArguments; the reply
 * goes through ParseCddbAnswer, a match line through ParseCddbMatch, and the entry's data lines
 * through ParseXmcd. Pass ParseXmcd the same CddbDisc that ParseCddbMatch filled, because it keeps
 * the category and disc id already there. The functions share no mutable state. WriteXmcd cuts
 * long values into repeated keys, which ParseXmcd joins again, so the escaping and splitting rules
 * on both sides must change together.
 */
#include "platform/net/Cddb.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace platform::net {

namespace {

constexpr long kMaxFrame = 1000000;  // far beyond any disc; keeps every sum in range
// Data lines longer than this are cut, while the answer is still accepted.
constexpr std::size_t kMaxLine = 8192;
// An answer with more lines than this is refused whole; the status line counts too.
constexpr std::size_t kMaxLines = 20000;
constexpr std::size_t kMaxUrl = 1024;
constexpr std::size_t kMaxCredits = 64;

// Accepts plain digits only, so signs, spaces and empty text fail and leave value untouched. The
// nine-digit limit keeps the largest input, 999999999, inside a 32-bit long.
bool ParseLong(std::string_view text, long& value)
{
    if (text.empty() || text.size() > 9) return false;
    for (char ch : text)
        if (ch < '0' || ch > '9') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Adds the decimal digits: 200 gives 2, and 0 gives 0.
int DigitSum(long n)
{
    int sum = 0;
    for (; n > 0; n /= 10) sum += static_cast<int>(n % 10);
    return sum;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    // The casts matter because tolower is undefined for negative values, which UTF-8 bytes become
    // where char is signed.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Length of the valid UTF-8 sequence at text[i], 0 when it is not one.
size_t Utf8Length(std::string_view text, size_t i)
{
    auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    // The lead byte gives the length. 0x80 to 0xC1 cannot start a sequence (continuation bytes and
    // overlong two-byte forms), nor can anything above 0xF4.
    size_t n = c > 0xF4 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    // This must come before the reads below, which would otherwise run past the end of a truncated
    // sequence.
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(i + 1) > 0x9F) return 0;  // surrogates
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && b(i + 1) > 0x8F) return 0;  // beyond U+10FFFF
    return n;
}

// Splits "Artist / Title"; without the separator both are the whole text.
void SplitArtistTitle(std::string_view text, std::string& artist, std::string& title)
{
    // The first separator wins: "A / B / C" gives artist "A" and title "B / C".
    auto sep = text.find(" / ");
    if (sep == std::string_view::npos) {
        artist = title = std::string(Trim(text));
        return;
    }
    artist = std::string(Trim(text.substr(0, sep)));
    title = std::string(Trim(text.substr(sep + 3)));
}

// Reverses EscapeXmcd. An unknown escape such as \q keeps both characters, and a lone backslash at
// the end stays as it is.
std::string DecodeXmcdValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            char next = value[++i];
            if (next == 'n') out += '\n';
            else if (next == 't') out += '\t';
            else if (next == '\\') out += '\\';
            else out += '\\', out += next;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Joins the pieces of a repeated key up to kCddbMaxField bytes and drops the rest. The cut may
// fall inside a UTF-8 character, so callers clean the joined text afterwards, not the single
// pieces.
void Append(std::string& field, std::string_view more)
{
    if (field.size() >= kCddbMaxField) return;
    field.append(more.substr(0, kCddbMaxField - field.size()));
}

// "Role: Name" lines of extended data become credits; "ISRC: ..." gives the ISRC instead.
void ReadExtended(const std::string& text, std::vector<CddbCredit>& credits, std::string* isrc)
{
    size_t start = 0;
    // The last line sets start to size + 1, which ends the loop; empty text makes one pass over an
    // empty line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line = Trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        auto colon = line.find(':');
        // A role is at most 32 bytes, so a colon late in ordinary prose does not make a credit.
        if (colon == std::string_view::npos || colon == 0 || colon > 32) continue;
        std::string_view role = Trim(line.substr(0, colon));
        std::string_view name = Trim(line.substr(colon + 1));
        if (role.empty() || name.empty() || StartsWithNoCase(name, "//")) continue;  // "http://..."
        // Letters, spaces and hyphens only: a time such as "3:45" has the role "3" and is dropped.
        bool word = std::all_of(role.begin(), role.end(), [](char ch) {
            return std::isalpha(static_cast<unsigned char>(ch)) || ch == ' ' || ch == '-';
        });
        if (!word) continue;
        // The prefix test plus the length makes a case-blind comparison with "ISRC". With a null
        // isrc, as for disc text, such a line goes on to become a credit.
        if (isrc && StartsWithNoCase(role, "ISRC") && role.size() == 4) {
            *isrc = std::string(name.substr(0, 64));
            continue;
        }
        if (credits.size() < kMaxCredits) credits.push_back({std::string(role), std::string(name)});
    }
}

void ReadUrls(const std::string& text, std::vector<std::string>& urls)
{
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        std::string_view token(text.data() + i, end - i);
        // Only printable ASCII tokens within kMaxUrl count as links; a longer one is skipped, not
        // cut. Trailing white space yields an empty token, which fails the prefix test.
        if ((StartsWithNoCase(token, "http://") || StartsWithNoCase(token, "https://")) && token.size() <= kMaxUrl &&
            std::all_of(token.begin(), token.end(), [](char ch) { return ch > ' ' && ch < 0x7f; }))
            urls.emplace_back(token);
        i = end;
    }
}

// Line feeds must be escaped because a raw one would end the KEY=value line. Carriage returns are
// dropped and do not come back on reading.
std::string EscapeXmcd(std::string_view text)
{
    std::string out;
    for (char ch : text) {
        if (ch == '\\') out += "\\\\";
        else if (ch == '\n') out += "\\n";
        else if (ch == '\t') out += "\\t";
        else if (ch != '\r') out += ch;
    }
    return out;
}

// KEY=value lines, the value cut into pieces that keep lines short; a piece never splits an
// escape or a UTF-8 character.
void WriteField(std::string& out, const std::string& key, std::string_view value)
{
    std::string escaped = EscapeXmcd(value);
    size_t i = 0;
    // The body runs at least once, so an empty value still writes "KEY=".
    do {
        size_t end = std::min(escaped.size(), i + 200);
        // Steps back while the cut would land before a UTF-8 continuation byte or straight after a
        // backslash, which may be the first half of an escape.
        while (end < escaped.size() && end > i &&
               ((static_cast<unsigned char>(escaped[end]) & 0xC0) == 0x80 || escaped[end - 1] == '\\'))
            --end;
        // 200 backslashes in a row walk the cut all the way back to i. Taking the full 200 keeps
        // the loop moving, and since the number is even the escaped pairs stay whole.
        if (end == i) end = std::min(escaped.size(), i + 200);
        out += key + "=" + escaped.substr(i, end - i) + "\n";
        i = end;
    } while (i < escaped.size());
}

}  // namespace

// Reads space-separated frame numbers, the last being the lead-out: "150 15000 30000" gives
// offsets 150 and 15000 and lead-out 30000. On failure out stays in its default state.
bool ParseCddbToc(std::string_view text, CddbToc& out)
{
    out = {};
    std::vector<long> numbers;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        long value = 0;
        if (!ParseLong(text.substr(i, end - i), value) || value > kMaxFrame) return false;
        // Offsets must strictly increase, so duplicates fail too; the track length arithmetic
        // relies on the lead-out being last and largest.
        if (!numbers.empty() && value <= numbers.back()) return false;
        numbers.push_back(value);
        // The extra one is the lead-out, which is still in the list here.
        if (numbers.size() > kCddbMaxTracks + 1) return false;
        i = end;
    }
    if (numbers.size() < 2) return false;
    out.leadout = numbers.back();
    numbers.pop_back();
    out.offsets = std::move(numbers);
    return true;
}

// Packs digit sum, playing seconds and track count, at 75 frames a second. Offsets 150 and 15000
// with lead-out 30000 start at seconds 2 and 200, so the sum is 4; the length is 400 - 2 = 398
// (0x18e) and the count 2, giving "04018e02". No tracks gives an empty id.
std::string CddbDiscId(const CddbToc& toc)
{
    if (toc.offsets.empty()) return {};
    long n = 0;
    for (long offset : toc.offsets) n += DigitSum(offset / 75);
    // Each time is rounded down to seconds before subtracting; subtracting frames first can differ
    // by one second and give another id.
    long t = toc.leadout / 75 - toc.offsets.front() / 75;
    unsigned long id = (static_cast<unsigned long>(n % 0xFF) << 24) | (static_cast<unsigned long>(t & 0xFFFF) << 8) |
                       static_cast<unsigned long>(toc.offsets.size());
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lx", id & 0xFFFFFFFFul);
    return hex;
}

// Offsets go out in frames but the length in seconds: the disc above gives "04018e02 2 150 15000
// 400".
std::string CddbQueryArguments(const CddbToc& toc)
{
    std::string out = CddbDiscId(toc) + " " + std::to_string(toc.offsets.size());
    for (long offset : toc.offsets) out += " " + std::to_string(offset);
    out += " " + std::to_string(toc.leadout / 75);
    return out;
}

bool ParseCddbAnswer(std::string_view body, CddbAnswer& out)
{
    out = {};
    if (body.size() > kCddbMaxAnswer) return false;
    std::vector<std::string_view> lines;
    size_t start = 0;
    // Collects up to one line beyond the limit, so the check below can tell a full answer from one
    // that is too long.
    while (start < body.size() && lines.size() <= kMaxLines) {
        size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    if (lines.empty() || lines.size() > kMaxLines) return false;
    std::string_view first = lines.front();
    if (first.size() < 3 || !std::isdigit(static_cast<unsigned char>(first[0])) ||
        !std::isdigit(static_cast<unsigned char>(first[1])) || !std::isdigit(static_cast<unsigned char>(first[2])) ||
        (first.size() > 3 && first[3] != ' '))
        return false;
    out.code = (first[0] - '0') * 100 + (first[1] - '0') * 10 + (first[2] - '0');
    out.status = CleanCddbText(Trim(first.substr(3)), kCddbMaxField);
    // A middle digit of 1 announces data: 210 reads on to the "." line, while 200 is complete with
    // its status line.
    if (first[1] != '1') return true;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i] == ".") return true;
        out.lines.emplace_back(lines[i].substr(0, kMaxLine));
    }
    return false;  // the data never ended
}

// The character set leaves out spaces, slashes and dots, so a category stays a single word.
bool IsCddbCategory(std::string_view text)
{
    return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char ch) {
               return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-';
           });
}

bool IsCddbDiscId(std::string_view text)
{
    return text.size() == 8 &&
           std::all_of(text.begin(), text.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
}

// Takes "category discid Artist / Title"; a missing title leaves artist and title empty. The
// category doubles as the genre until an entry names one.
bool ParseCddbMatch(std::string_view line, CddbDisc& out)
{
    out = {};
    line = Trim(line);
    auto a = line.find(' ');
    if (a == std::string_view::npos) return false;
    auto b = line.find(' ', a + 1);
    std::string_view category = line.substr(0, a);
    std::string_view id = line.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
    if (!IsCddbCategory(category) || !IsCddbDiscId(id)) return false;
    out.category = std::string(category);
    // Lower case matches the form CddbDiscId produces.
    for (char ch : id) out.discId += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string title = b == std::string_view::npos ? std::string() : CleanCddbText(line.substr(b + 1), kCddbMaxField);
    SplitArtistTitle(title, out.artist, out.title);
    out.genreId = out.category;
    return true;
}

// Gathers the raw fields first and cleans them after the loop, since a value may be spread over
// several lines. Returns false without a DTITLE line, though a revision may already have been
// stored by then.
bool ParseXmcd(const std::vector<std::string>& lines, CddbDisc& out)
{
    std::string dtitle, dyear, dgenre, extd, discIds;
    std::vector<std::string> titles, extt;
    bool haveTitle = false;
    for (const auto& raw : lines) {
        std::string_view line(raw);
        if (line.empty()) continue;
        if (line.front() == '#') {
            std::string_view rest = Trim(line.substr(1));
            if (StartsWithNoCase(rest, "Revision:")) {
                long revision = 0;
                if (ParseLong(Trim(rest.substr(9)), revision)) out.revision = static_cast<int>(revision);
            }
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        std::string value = DecodeXmcdValue(line.substr(eq + 1));
        // Handles numbered keys and returns true once the prefix matches, even if the number is
        // unusable.
        auto indexed = [&](std::string_view prefix, std::vector<std::string>& list) {
            if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return false;
            long index = 0;
            // Bounding the index also bounds the resize below, whatever number the entry carries.
            if (!ParseLong(key.substr(prefix.size()), index) || index >= kCddbMaxTracks) return true;  // ignored
            // Lines may come in any order: TTITLE2 first makes three entries, with 0 and 1 blank
            // until their lines arrive.
            if (list.size() <= static_cast<size_t>(index)) list.resize(static_cast<size_t>(index) + 1);
            Append(list[static_cast<size_t>(index)], value);
            return true;
        };
        if (key == "DTITLE") Append(dtitle, value), haveTitle = true;
        else if (key == "DYEAR") Append(dyear, value);
        else if (key == "DGENRE") Append(dgenre, value);
        else if (key == "EXTD") Append(extd, value);
        else if (key == "DISCID") Append(discIds, value);
        else if (indexed("TTITLE", titles)) {
        } else if (indexed("EXTT", extt)) {
        }
    }
    if (!haveTitle) return false;

    SplitArtistTitle(CleanCddbText(dtitle, kCddbMaxField), out.artist, out.title);
    out.year = CleanCddbText(Trim(dyear), 16);
    out.genreId = CleanCddbText(Trim(dgenre), 64);
    if (out.genreId.empty()) out.genreId = out.category;
    // Line feeds are kept here because ReadExtended finds credits line by line.
    out.extended = CleanCddbText(extd, kCddbMaxField, true);
    // An id already in the record wins; DISCID may list several, and only the first is considered.
    if (out.discId.empty()) {
        std::string_view first = Trim(std::string_view(discIds).substr(0, discIds.find(',')));
        if (IsCddbDiscId(first)) out.discId = std::string(first);
    }
    out.credits.clear();
    ReadExtended(out.extended, out.credits, nullptr);
    out.urlGroups.clear();
    std::vector<std::string> urls;
    ReadUrls(out.extended, urls);
    if (!urls.empty()) out.urlGroups.push_back(std::move(urls));

    // Track titles are split into artist and title only on such discs; elsewhere " / " stays part
    // of the title.
    bool various = StartsWithNoCase(out.artist, "Various");
    // TTITLE lines alone decide the number of tracks; an EXTT beyond them is ignored.
    out.tracks.assign(titles.size(), {});
    for (size_t i = 0; i < titles.size(); ++i) {
        CddbTrack& track = out.tracks[i];
        std::string title = CleanCddbText(titles[i], kCddbMaxField);
        if (various && title.find(" / ") != std::string::npos) SplitArtistTitle(title, track.artist, track.title);
        else track.title = std::string(Trim(title)), track.artist = out.artist;
        track.year = out.year;
        track.genreId = out.genreId;
        if (i < extt.size()) {
            track.extended = CleanCddbText(extt[i], kCddbMaxField, true);
            ReadExtended(track.extended, track.credits, &track.isrc);
            // The 64-byte cut in ReadExtended can split a character, so the result is cleaned once
            // more.
            track.isrc = CleanCddbText(track.isrc, 64);
        }
    }
    out.complete = true;
    return true;
}

std::string WriteXmcd(const CddbDisc& disc, const std::string& submitter)
{
    CddbToc toc;
    ParseCddbToc(disc.toc, toc);
    std::string out = "# xmcd\n#\n# Track frame offsets:\n";
    for (long offset : toc.offsets) out += "#\t" + std::to_string(offset) + "\n";
    out += "#\n# Disc length: " + std::to_string(toc.leadout / 75) + " seconds\n#\n";
    // A known revision goes up by one, 3 becoming 4; a negative one marks a new entry and starts
    // at 0.
    out += "# Revision: " + std::to_string(disc.revision < 0 ? 0 : disc.revision + 1) + "\n";
    out += "# Submitted via: " + CleanCddbText(submitter, 64) + "\n#\n";
    out += "DISCID=" + disc.discId + "\n";
    // The title alone only where reading it back cannot split it.
    bool titleAlone = (disc.artist.empty() || disc.artist == disc.title) && disc.title.find(" / ") == std::string::npos;
    // With no artist, the title "A / B" is written as " / A / B", which reads back as an empty
    // artist and the title "A / B".
    std::string dtitle = titleAlone ? disc.title : disc.artist + " / " + disc.title;
    WriteField(out, "DTITLE", dtitle);
    WriteField(out, "DYEAR", disc.year);
    WriteField(out, "DGENRE", disc.genreId);
    for (size_t i = 0; i < disc.tracks.size(); ++i) {
        const CddbTrack& t = disc.tracks[i];
        // The artist is written only where it differs from the disc's, since ParseXmcd gives
        // tracks the disc artist by default.
        std::string title = t.artist.empty() || t.artist == disc.artist ? t.title : t.artist + " / " + t.title;
        WriteField(out, "TTITLE" + std::to_string(i), title);
    }
    WriteField(out, "EXTD", disc.extended);
    for (size_t i = 0; i < disc.tracks.size(); ++i)
        WriteField(out, "EXTT" + std::to_string(i), disc.tracks[i].extended);
    out += "PLAYORDER=\n";
    return out;
}

// Matching is case-sensitive, and an id not in the table is returned unchanged.
std::string CddbGenreName(std::string_view genreId)
{
    static const std::pair<const char*, const char*> names[] = {
        {"blues", "Blues"}, {"classical", "Classical"}, {"country", "Country"}, {"data", "Data"},
        {"folk", "Folk"}, {"jazz", "Jazz"}, {"misc", "Misc"}, {"newage", "New Age"},
        {"reggae", "Reggae"}, {"rock", "Rock"}, {"soundtrack", "Soundtrack"}};
    for (const auto& [id, name] : names)
        if (genreId == id) return name;
    return std::string(genreId);
}

// Makes text valid UTF-8 of at most maxBytes. Control characters become spaces, with line feeds
// surviving only if keepLineFeeds is set.
std::string CleanCddbText(std::string_view text, std::size_t maxBytes, bool keepLineFeeds)
{
    std::string out;
    out.reserve(std::min(text.size(), maxBytes));
    for (size_t i = 0; i < text.size();) {
        size_t n = Utf8Length(text, i);
        char replacement = 0;
        if (n == 0) {
            // Moves on a single byte, so a valid character right after a broken sequence is still
            // found.
            replacement = '?', n = 1;
        } else if (n == 1) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            // Dropped rather than replaced, so CR LF counts as one line break.
            if (c == '\r') {
                ++i;
                continue;
            }
            if (c < 0x20 || c == 0x7f) replacement = c == '\n' && keepLineFeeds ? '\n' : ' ';
        }
        size_t length = replacement ? 1 : n;
        // Stops before a character that does not fit whole: with a limit of 4, "abc" followed by a
        // two-byte character gives "abc".
        if (out.size() + length > maxBytes) break;
        if (replacement) out += replacement;
        else out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace platform::net
