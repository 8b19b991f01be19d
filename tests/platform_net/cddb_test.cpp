/*
 * Feeds fixed texts to the CDDB parsers and the xmcd writer and compares the results, without a
 * server. The cases follow the course of a lookup: a table of contents becomes a disc id and query
 * arguments, an answer is split into code, status and data lines, a match line names a disc, and
 * an entry's lines fill it. WriteXmcd is then checked by reading its text back. The parsers report
 * malformed input by returning false.
 */
#include "platform/net/Cddb.h"

#include <gtest/gtest.h>

using namespace platform::net;

namespace {

// ParseXmcd takes lines, not text. A last line without a line break is kept, a final line break
// adds no empty line, and empty lines in between stay.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

TEST(CddbToc, DiscIdsAndQueryArguments)
{
    // Second case traced: the track starts at 150 / 75 = 2 s, digit sum 02; the lead-out is at
    // 150150 / 75 = 2002 s, so the length is 2000 s, hex 07d0; one track gives 01. The query
    // carries the lead-out time of 2002, not the length.
    struct Case {
        const char* toc;
        const char* id;
        const char* query;
    } cases[] = {
        // Sum of digits of 2 s and 242 s is 10, 506 s long, two tracks.
        {"150 18150 38150", "0a01fa02", "0a01fa02 2 150 18150 508"},
        {"150 150150", "0207d001", "0207d001 1 150 2002"},
        {"  150   18150 38150 ", "0a01fa02", "0a01fa02 2 150 18150 508"},
    };
    for (const auto& c : cases) {
        CddbToc toc;
        ASSERT_TRUE(ParseCddbToc(c.toc, toc)) << c.toc;
        EXPECT_EQ(CddbDiscId(toc), c.id) << c.toc;
        EXPECT_EQ(CddbQueryArguments(toc), c.query) << c.toc;
    }
}

TEST(CddbToc, RefusesWhatIsNoTableOfContents)
{
    std::string hundredAndOne;
    for (int i = 0; i < 101; ++i) hundredAndOne += std::to_string(150 + i * 100) + " ";
    // The last number is the lead-out, so 100 numbers make 99 tracks, the most accepted; 101 would
    // make 100.
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += std::to_string(150 + i * 100) + " ";
    CddbToc toc;
    EXPECT_TRUE(ParseCddbToc(hundred, toc));
    EXPECT_EQ(toc.offsets.size(), 99u);
    // Offsets must rise strictly, which rules out "150 150 300", and be plain digits separated by
    // spaces: signs, tabs and numbers too large to hold are refused.
    for (std::string bad : {std::string(""), std::string("150"), std::string("150 100"), std::string("150 150 300"),
                            std::string("abc 300"), std::string("150 -3 400"), std::string("150 +300"),
                            std::string("150\t300"), std::string("150 99999999999"), hundredAndOne})
        EXPECT_FALSE(ParseCddbToc(bad, toc)) << bad;
}

TEST(CddbAnswer, StatusLinesAndDataBlocks)
{
    CddbAnswer a;
    // A 200 answer has its whole result in the status line. A 210 answer goes on with data lines
    // up to a lone dot, which is not kept as a line.
    ASSERT_TRUE(ParseCddbAnswer("200 rock 0a01fa02 Artist / Album\r\n", a));
    EXPECT_EQ(a.code, 200);
    EXPECT_EQ(a.status, "rock 0a01fa02 Artist / Album");
    EXPECT_TRUE(a.lines.empty());

    ASSERT_TRUE(ParseCddbAnswer("210 Found exact matches\r\nrock 0a01fa02 A / B\r\njazz 0a01fa02 C / D\r\n.\r\n", a));
    EXPECT_EQ(a.lines, (std::vector<std::string>{"rock 0a01fa02 A / B", "jazz 0a01fa02 C / D"}));

    EXPECT_FALSE(ParseCddbAnswer("210 list follows\nrock 0a01fa02 A / B\n", a));  // cut short
    EXPECT_FALSE(ParseCddbAnswer("", a));
    EXPECT_FALSE(ParseCddbAnswer("<html>", a));
    // The code must be exactly three digits, so both two and four are refused.
    EXPECT_FALSE(ParseCddbAnswer("20 short", a));
    EXPECT_FALSE(ParseCddbAnswer("2000 long", a));
    EXPECT_FALSE(ParseCddbAnswer(std::string(kCddbMaxAnswer + 1, '2'), a));
}

TEST(CddbAnswer, MatchLines)
{
    CddbDisc d;
    // The id is lowered to small letters, so ids can be compared as plain strings.
    ASSERT_TRUE(ParseCddbMatch("rock 0A01FA02 Artist / Album", d));
    EXPECT_EQ(d.category, "rock");
    EXPECT_EQ(d.discId, "0a01fa02");
    EXPECT_EQ(d.artist, "Artist");
    EXPECT_EQ(d.title, "Album");
    for (const char* bad : {"rock", "rock 0a01fa0 x", "../x 0a01fa02 x", "rock 0a01fa0g x", ""})
        EXPECT_FALSE(ParseCddbMatch(bad, d)) << bad;
}

TEST(Xmcd, ReadsFieldsTracksCreditsAndUrls)
{
    CddbDisc d;
    d.category = "rock";
    // Repeated keys are joined before they are split or searched: the blank after "Best of" must
    // survive until the second DTITLE is added. An escaped \n inside a value becomes a line break,
    // and that lets one EXTD text give two credits.
    ASSERT_TRUE(ParseXmcd(Lines("# xmcd\n# Revision: 7\nDISCID=0a01fa02,0b000000\n"
                                "DTITLE=Various Artists / Best of \n"
                                "DTITLE=the Year\nDYEAR=1999\nDGENRE=Rock & Roll\n"
                                "TTITLE0=Singer One / Song\\tOne\nTTITLE1=No separator here\n"
                                "TTITLE150=ignored\n"
                                "EXTD=Composer: First Person\\nLiner notes http://example.org/a b\\n"
                                "Composer: Second Person\nEXTD=\\nSee https://example.org/b\n"
                                "EXTT0=ISRC: USABC9900001\\nComposer: Track Writer\nPLAYORDER=\n"),
                          d));
    EXPECT_EQ(d.revision, 7);
    EXPECT_EQ(d.discId, "0a01fa02");
    EXPECT_EQ(d.artist, "Various Artists");
    EXPECT_EQ(d.title, "Best of the Year");
    EXPECT_EQ(d.year, "1999");
    // DGENRE wins over the category set above.
    EXPECT_EQ(d.genreId, "Rock & Roll");
    // TTITLE150 is beyond the track limit and must not stretch the list to 151 tracks.
    ASSERT_EQ(d.tracks.size(), 2u);
    EXPECT_EQ(d.tracks[0].artist, "Singer One");
    EXPECT_EQ(d.tracks[0].title, "Song One");  // a tab is no text
    EXPECT_EQ(d.tracks[0].isrc, "USABC9900001");
    ASSERT_EQ(d.tracks[0].credits.size(), 1u);
    EXPECT_EQ(d.tracks[0].credits[0].name, "Track Writer");
    // A track title without a separator takes the disc's artist, and the disc's year is passed
    // down too.
    EXPECT_EQ(d.tracks[1].artist, "Various Artists");
    EXPECT_EQ(d.tracks[1].title, "No separator here");
    EXPECT_EQ(d.tracks[1].year, "1999");
    ASSERT_EQ(d.credits.size(), 2u);
    EXPECT_EQ(d.credits[1].roleId, "Composer");
    EXPECT_EQ(d.credits[1].name, "Second Person");
    ASSERT_EQ(d.urlGroups.size(), 1u);
    // A link ends at the first blank, so the "b" after the first one is dropped.
    EXPECT_EQ(d.urlGroups[0], (std::vector<std::string>{"http://example.org/a", "https://example.org/b"}));
}

TEST(Xmcd, OutsideTextIsCleanedAndBounded)
{
    CddbDisc d;
    std::string huge(3 * kCddbMaxField, 'a');
    // Control characters become blanks, and bytes that form no valid UTF-8 become one question
    // mark each. The two long TTITLE0 values would join to six times the limit.
    ASSERT_TRUE(ParseXmcd(Lines("DTITLE=Bad \x01\x7f\xff\xc3 bytes / T\xc3\xa9tel\n"
                                "TTITLE0=" + huge + "\nTTITLE0=" + huge + "\nTTITLE2=\xe2\x82\n"),
                          d));
    EXPECT_EQ(d.artist, "Bad   ?? bytes");
    EXPECT_EQ(d.title, "T\xc3\xa9tel");
    ASSERT_EQ(d.tracks.size(), 3u);
    EXPECT_EQ(d.tracks[0].title.size(), kCddbMaxField);
    // Track 1 has no line of its own; it is an empty place, made because TTITLE2 exists.
    EXPECT_EQ(d.tracks[1].title, "");
    EXPECT_EQ(d.tracks[2].title, "??");
    EXPECT_EQ(d.genreId, "");

    EXPECT_FALSE(ParseXmcd(Lines("# no title\nTTITLE0=x\n"), d));
    // The accented letter takes two bytes, so it would end at byte 4 and is left out whole.
    EXPECT_EQ(CleanCddbText("ab\xc3\xa9", 3), "ab");  // never half a character
    // Three kinds of invalid UTF-8: a lead byte that does not exist, an encoded surrogate, and an
    // overlong form of the slash.
    EXPECT_EQ(CleanCddbText("\xf8\x88\x80|\xed\xa0\x80|\xc0\xaf", 64), "???|???|??");
    EXPECT_EQ(CleanCddbText("a\r\nb", 10, true), "a\nb");
}

TEST(Xmcd, WrittenEntriesReadBack)
{
    CddbDisc d;
    d.toc = "150 18150 38150";
    d.discId = "0a01fa02";
    d.artist = "Various";
    // Covers escaping and splitting together: the backslash must come back single, and over 500
    // bytes must be spread over several DTITLE lines to keep the 256 byte limit.
    d.title = "Long \\ title " + std::string(500, 'x') + " \xc3\xa9";
    d.genreId = "Jazz";
    d.year = "2001";
    d.extended = "Composer: Someone\nline two";
    d.tracks.resize(2);
    d.tracks[0].title = "One";
    // This artist differs from the disc's, so it has to travel inside the track title to be read
    // back.
    d.tracks[0].artist = "Guest";
    d.tracks[1].title = "Two";
    d.tracks[1].artist = "Various";
    std::string text = WriteXmcd(d, "Halvio 1");
    EXPECT_NE(text.find("#\t18150\n"), std::string::npos);
    // The written length is the lead-out time, 38150 / 75 rounded down to 508, not the 506 s of
    // playing time in the disc id.
    EXPECT_NE(text.find("# Disc length: 508 seconds\n"), std::string::npos);
    for (const auto& line : Lines(text)) EXPECT_LE(line.size(), 256u);

    CddbDisc back;
    ASSERT_TRUE(ParseXmcd(Lines(text), back));
    EXPECT_EQ(back.title, d.title);
    EXPECT_EQ(back.artist, "Various");
    EXPECT_EQ(back.genreId, "Jazz");
    EXPECT_EQ(back.extended, d.extended);
    ASSERT_EQ(back.tracks.size(), 2u);
    EXPECT_EQ(back.tracks[0].artist, "Guest");
    EXPECT_EQ(back.tracks[1].title, "Two");
}

TEST(Xmcd, TitlesWithTheSeparatorSurviveAWrite)
{
    CddbDisc d;
    d.toc = "150 18150 38150";
    d.discId = "0a01fa02";
    d.title = "Either / Or";
    std::string text = WriteXmcd(d, "Halvio 1");
    // With no artist the separator is still written first. The reader splits at the first one, so
    // without it "Either" would come back as the artist and "Or" as the title.
    EXPECT_NE(text.find("DTITLE= / Either / Or\n"), std::string::npos);
    CddbDisc back;
    ASSERT_TRUE(ParseXmcd(Lines(text), back));
    EXPECT_EQ(back.title, "Either / Or");
    EXPECT_EQ(back.artist, "");
}

TEST(Xmcd, GenreNames)
{
    EXPECT_EQ(CddbGenreName("newage"), "New Age");
    EXPECT_EQ(CddbGenreName("rock"), "Rock");
    // A name that is no known category comes back unchanged.
    EXPECT_EQ(CddbGenreName("Trip-Hop"), "Trip-Hop");
}
