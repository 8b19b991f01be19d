/*
 * Runs a CDDB container against a local server and checks what lookups, registration, proxy
 * settings and submissions leave in the caller's records, the profile and the server's request
 * log. Settings travel through the profile: a test writes a value and then calls Create, and calls
 * it again after a later change so that the container takes it up. Requests and dialog calls are
 * counted to show that a step did not happen, not only that a result came out right.
 */
#include "tests/support/TestFolder.h"
#include "VidirIzo/CDDBContainer.h"
#include "Halvio/Web/UserInfo/UserInfo.h"
#include "tests/VidirIzo_lookup/LookupTestSupport.h"

#include <gtest/gtest.h>

using namespace lookuptest;

namespace {

class ContainerTest : public LookupTest {
protected:
    HRESULT Create(int useFirstMatch = 1) { return container.Create(folder.c_str(), nullptr, useFirstMatch); }
    CCDDBContainer container;
};

}  // namespace

TEST_F(ContainerTest, LookupFillsAlbumTracksAndUrls)
{
    // The doubled backslash puts a literal \n into the entry, the xmcd escape for a line break
    // inside a value, so EXTD holds three lines in one field. EXTT1 belongs to the second track,
    // as the keys count from 0.
    std::string extra =
        "EXTD=Composer: First Writer\\nRecorded live. See http://example.org/album\\nComposer: Second Writer\n"
        "EXTT1=Composer: Track Writer\\nISRC: USABC0100002\n";
    server.AddEntry("jazz", "0a01fa02", Entry("Band / Record", 12, extra));
    ASSERT_EQ(Create(), S_OK);
    ASSERT_TRUE(container.IsCreated());

    CDiscInfo info;
    ASSERT_EQ(container.LookupDisc(kToc, info), S_OK);
    EXPECT_EQ(info.m_status, CDDB_STATUS_FOUND);
    EXPECT_EQ(info.m_lookupString, kToc);
    EXPECT_EQ(info.m_albumTitle, "Record");
    EXPECT_EQ(info.m_albumArtist, "Band");
    EXPECT_EQ(info.m_albumComposer, "Second Writer");  // the last composer credit wins
    // The entry has no genre line; this is the category it is filed under, "jazz", with a capital.
    EXPECT_EQ(info.m_albumGenre, "Jazz");
    // The entry has twelve tracks while kToc names two: the record follows the entry. Artist, year
    // and genre of the album go to each track, but its composer does not, so the first track stays
    // without one.
    ASSERT_EQ(info.m_tracks.size(), 12u);
    for (size_t i = 0; i < info.m_tracks.size(); ++i) {
        EXPECT_EQ(info.m_tracks[i].m_title, "Track " + std::to_string(i + 1));
        EXPECT_EQ(info.m_tracks[i].m_tagId, "jazz/0a01fa02/" + std::to_string(i + 1));
        EXPECT_EQ(info.m_tracks[i].m_artist, "Band");
        EXPECT_EQ(info.m_tracks[i].m_year, "2001");
        EXPECT_EQ(info.m_tracks[i].m_genre, "Jazz");
    }
    EXPECT_EQ(info.m_tracks[1].m_composer, "Track Writer");
    EXPECT_EQ(info.m_tracks[1].m_isrc, "USABC0100002");
    EXPECT_EQ(info.m_tracks[0].m_composer, "");
    ASSERT_EQ(info.m_urls.argc(), 1);
    EXPECT_STREQ(info.m_urls.argv(0), "http://example.org/album");

    // A tag id leads back to its disc.
    CDDBDisc disc;
    ASSERT_EQ(container.FindDiscByTagId("jazz/0a01fa02/3", disc), S_OK);
    EXPECT_EQ(container.GetAlbumTitle(disc), "Record");
    // The category is part of the key: the same disc id has no entry under rock. The failure also
    // empties the disc found just before.
    EXPECT_EQ(container.FindDiscByTagId("rock/0a01fa02/3", disc), CDDB_E_NOMATCH);
    EXPECT_FALSE(disc);
}

TEST_F(ContainerTest, UnknownDiscsAndBadServersEmptyTheRecord)
{
    ASSERT_EQ(Create(), S_OK);
    CDiscInfo info;
    // The record is filled beforehand to show that a failed lookup clears it, so an earlier disc's
    // titles cannot pass for this one's.
    info.m_albumTitle = "stale";
    info.m_tracks.resize(3);
    EXPECT_EQ(container.LookupDisc(kToc, info), CDDB_E_NOMATCH);
    EXPECT_EQ(info.m_status, CDDB_STATUS_NOMATCH);
    EXPECT_EQ(info.m_albumTitle, "");
    EXPECT_TRUE(info.m_tracks.empty());
    EXPECT_EQ(info.m_lookupString, kToc);

    UseServer(server.Url("garbage"));
    ASSERT_EQ(Create(), S_OK);
    Traces traces;
    // The caller gets a plain E_FAIL; the specific code appears in the trace.
    EXPECT_EQ(container.LookupDisc(kToc, info), E_FAIL);
    EXPECT_EQ(info.m_status, CDDB_STATUS_ERROR);
    EXPECT_NE(traces.Text().find("CCDDBContainer::FindDiscByToc: COM Error (8cdb0103): "), std::string::npos);

    CDDBDisc none;
    EXPECT_EQ(container.FindDiscByToc("", none), E_FAIL);
    EXPECT_EQ(container.FindDiscByToc(nullptr, none), E_FAIL);
}

TEST_F(ContainerTest, ServiceStateAndClosedContainer)
{
    // Before Create the calls answer with a failure or an empty value, and LookupDisc still sets
    // the status in the record.
    EXPECT_EQ(container.IsServiceUp(), 0);
    EXPECT_EQ(container.GetServiceStatus(), "");
    EXPECT_EQ(container.RegisterUserDialog(), E_FAIL);
    CDiscInfo info;
    EXPECT_EQ(container.LookupDisc(kToc, info), E_FAIL);
    EXPECT_EQ(info.m_status, CDDB_STATUS_ERROR);

    ASSERT_EQ(Create(), S_OK);
    EXPECT_EQ(container.IsServiceUp(), 1);
    // rfind from position 0 can match only at the start, so 0 means that the status begins with
    // "210 ".
    EXPECT_EQ(container.GetServiceStatus().rfind("210 ", 0), 0u);
    UseServer(server.Url("down"));
    // Create succeeds although the service is down, so its result does not tell whether the server
    // answers; IsServiceUp does.
    ASSERT_EQ(Create(), S_OK);
    EXPECT_EQ(container.IsServiceUp(), 0);
    container.Close();
    EXPECT_FALSE(container.IsCreated());
    EXPECT_EQ(container.IsServiceUp(), 0);
}

TEST_F(ContainerTest, NoControlWithoutALookupServer)
{
    UseServer("");
    Traces traces;
    EXPECT_EQ(Create(), E_FAIL);
    EXPECT_FALSE(container.IsCreated());
    EXPECT_EQ(container.IsServiceUp(), 0);
    EXPECT_NE(traces.Text().find("CCDDBContainer::Create - Unable to create CDDB control\n"), std::string::npos);
}

// Option 0 uses no proxy whatever is stored or set in the environment. Option 2 takes the stored
// host, with port 80 when none is stored. Option 1 takes host and port from ftp_proxy, less the
// scheme and closing slash, and ignores the stored host.
TEST_F(ContainerTest, ProxyOptions)
{
    struct Case {
        const char* option;
        const char* environment;  // ftp_proxy, nullptr for none
        const char* storedHost;   // ProxyIPAddress before, nullptr for none
        std::string host;
        int port;
    } cases[] = {
        {"0", "proxy.example:3128", "ignored.example", "", 0},
        {"2", nullptr, nullptr, "", 80},
        {"2", nullptr, "stored.example", "stored.example", 80},
        {"1", "http://proxy.example:3128/", "old.example", "proxy.example", 3128},
        {"1", nullptr, "old.example", "", 0},
    };
    ::unsetenv("FTP_PROXY");
    for (const auto& c : cases) {
        // A null value deletes the key, so no case sees a host or port that the one before it
        // wrote.
        WritePrivateProfileString("Internet", "ProxyIPAddress", c.storedHost, CDProfilePath().c_str());
        WritePrivateProfileString("Internet", "ProxyPort", nullptr, CDProfilePath().c_str());
        Set("Internet", "ProxyOption", c.option);
        if (c.environment) ::setenv("ftp_proxy", c.environment, 1);
        else ::unsetenv("ftp_proxy");
        ASSERT_EQ(Create(), S_OK);
        auto options = container.Control()->GetOptions();
        EXPECT_EQ(options.proxyHost, c.host) << c.option;
        EXPECT_EQ(options.proxyPort, c.port) << c.option;
        EXPECT_EQ(options.programFolder, folder);
    }
    ::unsetenv("ftp_proxy");
    EXPECT_EQ(Get("Internet", "ProxyIPAddress"), "");
    EXPECT_EQ(Get("Internet", "ProxyPort"), "0");
}

TEST_F(ContainerTest, RegistrationComesFromTheProfile)
{
    Set("General", "CDDBUserName", "Ann Lee 12345");
    Set("UserInfo", "EMail", "ann@example.org");
    Set("UserInfo", "Gender", "Female");
    auto dialogs = std::make_shared<ScriptedDialogs>();
    platform::net::SetCddbDialogs(dialogs);
    ASSERT_EQ(Create(), S_OK);
    EXPECT_EQ(dialogs->registerCalls, 0);  // registered from the record, no dialog
    EXPECT_EQ(Get("UserInfo", "UUID").size(), 36u);
    EXPECT_EQ(Get("UserInfo", "NotifyUpgrade"), "1");

    ASSERT_EQ(container.IsServiceUp(), 1);
    // Spaces in the name become underscores, since spaces part the fields of the hello. The number
    // after localhost is the client id used while the profile has no CDDBClientID; 777 takes its
    // place below.
    EXPECT_EQ(server.CountRequests("hello=Ann_Lee_12345 localhost 349125 1"), 1);
    Set("Internet", "CDDBClientID", "777");
    ASSERT_EQ(Create(), S_OK);
    container.IsServiceUp();
    EXPECT_EQ(server.CountRequests("localhost 777 1"), 1);

    // The scripted dialog returns false, yet the call succeeds: declining to register is no error.
    EXPECT_EQ(container.RegisterUserDialog(), S_OK);
    EXPECT_EQ(dialogs->registerCalls, 1);
}

TEST_F(ContainerTest, SeveralMatches)
{
    server.AddEntry("jazz", "0a01fa02", Entry("A / Jazz Record", 2));
    server.AddEntry("rock", "0a01fa02", Entry("B / Rock Record", 2));
    auto dialogs = std::make_shared<ScriptedDialogs>();
    platform::net::SetCddbDialogs(dialogs);
    // Index 1 is the second match, so if the container asked despite useFirstMatch, the rock
    // record would come back and show it.
    dialogs->choice = 1;

    CDDBDisc disc;
    ASSERT_EQ(Create(1), S_OK);
    ASSERT_EQ(container.FindDiscByToc(kToc, disc), S_OK);
    EXPECT_EQ(container.GetAlbumTitle(disc), "Jazz Record");
    EXPECT_EQ(dialogs->chooseCalls, 0);

    ASSERT_EQ(Create(0), S_OK);
    ASSERT_EQ(container.FindDiscByToc(kToc, disc), S_OK);
    EXPECT_EQ(container.GetAlbumTitle(disc), "Rock Record");
    EXPECT_EQ(dialogs->chooseCalls, 1);

    dialogs->choice = -1;  // the user gives up
    EXPECT_EQ(container.FindDiscByToc(kToc, disc), E_FAIL);
    EXPECT_FALSE(disc);
}

TEST_F(ContainerTest, UnknownDiscIsEnteredAndSubmitted)
{
    ASSERT_EQ(Create(), S_OK);
    EXPECT_EQ(container.DisplayDiscInfo(kToc, 1), E_ABORT);  // no dialog: nobody confirms

    Set("UserInfo", "EMail", "ann@example.org");
    auto dialogs = std::make_shared<ScriptedDialogs>();
    platform::net::SetCddbDialogs(dialogs);
    ASSERT_EQ(Create(), S_OK);
    // EditDisc fills in the titles in either case, so the empty submission below shows that
    // sending depends on the answer alone.
    dialogs->confirm = false;
    EXPECT_EQ(container.DisplayDiscInfo(kToc, 1), E_ABORT);
    EXPECT_EQ(server.Read("submitted/misc/0a01fa02"), "");
    dialogs->confirm = true;
    EXPECT_EQ(container.DisplayDiscInfo(kToc, 1), S_OK);
    std::string sent = server.Read("submitted/misc/0a01fa02");
    EXPECT_NE(sent.find("DTITLE=Me / Home Recording\n"), std::string::npos);
    EXPECT_NE(sent.find("TTITLE0=First\n"), std::string::npos);
    EXPECT_EQ(server.CountRequests("email=ann@example.org mode=submit"), 1);

    // A known disc is shown, not submitted again.
    server.AddEntry("rock", "0a01fa02", Entry("B / Rock Record", 2));
    EXPECT_EQ(container.DisplayDiscInfo(kToc, 1), S_OK);
    EXPECT_EQ(server.CountRequests("POST"), 1);
    EXPECT_EQ(container.ShowMusicBrowser(kToc, 1), S_OK);
}

TEST_F(ContainerTest, TrackReaderKeepsUnreadableTracksEmpty)
{
    server.AddEntry("rock", "0a01fa02", Entry("B / Rock Record", 2));
    ASSERT_EQ(Create(), S_OK);
    CDDBDisc disc;
    ASSERT_EQ(container.FindDiscByToc(kToc, disc), S_OK);
    CInterfaceCDDB reader(container);
    CDiscTrackInfo track;
    Traces traces;
    // Track indexes count from 0 here: 5 lies past the two tracks, and 1 is "Track 2" below. Both
    // failures return E_FAIL; the trace tells them apart.
    EXPECT_EQ(reader.AssignTrackInfo(disc, 5, track), E_FAIL);
    EXPECT_EQ(reader.AssignTrackInfo(nullptr, 0, track), E_FAIL);
    EXPECT_EQ(track.m_title, "");
    std::string text = traces.Text();
    EXPECT_NE(text.find("CInterfaceCDDB::AssignTrackInfo: COM Error (8cdb0104): no such track\n"), std::string::npos);
    EXPECT_NE(text.find("CInterfaceCDDB::AssignTrackInfo: COM Error (80004003): no disc\n"), std::string::npos);
    EXPECT_EQ(reader.AssignTrackInfo(disc, 1, track), S_OK);
    EXPECT_EQ(track.m_title, "Track 2");
}

// Loading from an empty profile gives the defaults and a new UUID, which Load also stores: that is
// why a second object reads the same one.
TEST(UserInfo, LoadMakesAndKeepsTheUuid)
{
    std::string folder = testsupport::MakeTestFolder("halvio-user");
    ::setenv("HALVIO_PROGRAM_DIR", folder.c_str(), 1);
    CUserInfo info;
    info.Load();
    EXPECT_EQ(info.m_uuid.size(), 36u);
    EXPECT_EQ(info.m_notifyUpgrade, 1);
    EXPECT_EQ(info.m_notifyEvents, 1);
    EXPECT_EQ(info.m_cddbServices, 0);
    EXPECT_EQ(info.m_zip, "");
    CUserInfo again;
    again.Load();
    EXPECT_EQ(again.m_uuid, info.m_uuid);
    // A stored value that is no UUID is replaced. The first object still holds the earlier one, so
    // the comparison shows that a fresh one was made.
    WritePrivateProfileString("UserInfo", "UUID", "bad_uuid", CDProfilePath().c_str());
    again.Load();
    EXPECT_EQ(again.m_uuid.size(), 36u);
    EXPECT_NE(again.m_uuid, info.m_uuid);
    ::unsetenv("HALVIO_PROGRAM_DIR");
    std::filesystem::remove_all(folder);
}
