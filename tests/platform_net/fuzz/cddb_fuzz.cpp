// Server answers through every parser of the lookup: answer, matches, disc entry, and the
// entry written back and read again.
#include "platform/net/Cddb.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace platform::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    CddbToc toc;
    if (ParseCddbToc(text, toc)) {
        if (CddbDiscId(toc).size() != 8) std::abort();
        CddbQueryArguments(toc);
    }
    CddbAnswer answer;
    if (!ParseCddbAnswer(text, answer)) return 0;
    CddbDisc match;
    ParseCddbMatch(answer.status, match);
    for (const auto& line : answer.lines) ParseCddbMatch(line, match);
    CddbDisc disc;
    disc.category = "rock";
    disc.discId = "0a01fa02";
    disc.toc = "150 18150 38150";
    if (!ParseXmcd(answer.lines, disc)) return 0;
    if (disc.tracks.size() > static_cast<std::size_t>(kCddbMaxTracks) || disc.title.size() > kCddbMaxField) std::abort();
    std::string written = WriteXmcd(disc, "fuzz");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < written.size()) {
        std::size_t end = written.find('\n', start);
        lines.push_back(written.substr(start, end - start));
        start = end + 1;
    }
    CddbDisc back;
    if (!ParseXmcd(lines, back) || back.tracks.size() != disc.tracks.size()) std::abort();
    return 0;
}
