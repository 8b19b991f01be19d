/*
 * Runs CddbControl against the local test server. The fixture starts a server and points a fresh
 * control at it; a test then places entries in the server's folder, calls the control, and checks
 * the results, the request log or the submitted file. Failures arrive as CddbError and are
 * compared by code through ErrorOf. A control keeps the dialogs that were set when it was created,
 * so tests that need them call SetCddbDialogs before Create and clear it straight after.
 */
#include "platform/net/CddbControl.h"
#include "tests/platform_net/CddbServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include "tests/support/BoundedThread.h"

using namespace platform::net;

namespace {

// Two track starts and the lead-out, in frames of 1/75 second. The tests' entry files carry the
// matching disc id as their name.
const char* kToc = "150 18150 38150";  // disc id 0a01fa02

// The keys count from 0 and the titles from 1, so TTITLE1 holds "Track 2". The DISCID is fixed,
// which ties these entries to kToc.
std::string Entry(const std::string& title, int tracks)
{
    std::string text = "# xmcd\n#\n# Revision: 2\nDISCID=0a01fa02\nDTITLE=" + title + "\nDYEAR=1999\n";
    for (int i = 0; i < tracks; ++i) text += "TTITLE" + std::to_string(i) + "=Track " + std::to_string(i + 1) + "\n";
    return text + "EXTD=\nPLAYORDER=\n";
}

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        control = CddbControl::Create();
        ASSERT_TRUE(control);
        control->RegisterClient("349125", "6F9DE425FC11C92CAC48149C62139464", "1", "regstring");
        Use(server.Url());
    }
    void Use(const std::string& url, long timeoutMs = 5000)
    {
        // Starts from the current options so that settings not named here survive. The submit
        // address stays on the well-behaved path even when the lookup address does not.
        CddbOptions options = control->GetOptions();
        options.serverUrl = url;
        options.submitUrl = server.SubmitUrl();
        options.timeoutMs = timeoutMs;
        control->SetOptions(options);
    }
    // Returns 0 when nothing is thrown, so a call that wrongly succeeds fails the comparison with
    // an error code. Exceptions of other types pass through to the test framework.
    HRESULT ErrorOf(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const CddbError& e) {
            return e.Code();
        }
        return 0;
    }

    // Declared before the control, so the port is known by SetUp and the server outlives the
    // control on the way down.
    cddbtest::CddbServer server;
    std::unique_ptr<CddbControl> control;
};

// Records what the dialogs were asked and answers as told.
struct ScriptedDialogs : CddbDialogs {
    // A zero-based index into the matches: the default 1 takes the second one.
    int choice = 1;
    bool confirm = true;
    int chooseCalls = 0;
    bool Register(HWND, CddbUserInfo& user) override
    {
        user.userName = "dialog";
        return true;
    }
    int ChooseMatch(HWND, const std::vector<CddbDisc>& matches) override
    {
        ++chooseCalls;
        // An index past the end turns into -1, the answer for "none chosen", which the control
        // hands on as a null disc.
        return choice < static_cast<int>(matches.size()) ? choice : -1;
    }
    bool EditDisc(HWND, CddbDisc& disc) override
    {
        // Changes the caller's disc in place, whatever is returned; the submission test later
        // looks for "Me / New".
        disc.artist = "Me";
        disc.title = "New";
        return confirm;
    }
    void MusicBrowser(HWND, const CddbDisc*) override {}
};

}  // namespace

TEST_F(ControlTest, OneMatchIsReadInFull)
{
    server.AddEntry("rock", "0a01fa02", Entry("Artist / Album", 2));
    ASSERT_EQ(control->LookupToc(kToc), kCddbOneMatch);
    ASSERT_EQ(control->LastMatches().size(), 1u);
    // A lookup gives only matches; the tracks come with this second request.
    CddbDiscPtr disc = control->ReadDisc(control->LastMatches()[0]);
    EXPECT_EQ(disc->title, "Album");
    EXPECT_EQ(disc->artist, "Artist");
    EXPECT_EQ(disc->genreId, "rock");
    EXPECT_EQ(control->GenreName(disc->genreId), "Rock");
    EXPECT_EQ(disc->toc, kToc);
    ASSERT_EQ(disc->tracks.size(), 2u);
    // Track numbers count from 1, so 2 is tracks[1], and for this two-track disc both 0 and 3 are
    // refused.
    EXPECT_EQ(control->Track(disc, 2).title, "Track 2");
    EXPECT_EQ(ErrorOf([&] { control->Track(disc, 3); }), CDDB_E_ARGUMENT);
    EXPECT_EQ(ErrorOf([&] { control->Track(disc, 0); }), CDDB_E_ARGUMENT);

    // The query carries the disc id and the client's hello; the tag stays at home.
    EXPECT_EQ(server.CountRequests("cmd=cddb query 0a01fa02 2 150 18150 508 hello=anonymous localhost 349125 1 proto=6"),
              1);
    EXPECT_EQ(server.CountRequests("6F4A19C3"), 0);
}

TEST_F(ControlTest, NoMatchAndSeveralMatches)
{
    EXPECT_EQ(control->LookupToc(kToc), kCddbNoMatch);
    EXPECT_TRUE(control->LastMatches().empty());

    server.AddEntry("rock", "0a01fa02", Entry("A / One", 2));
    server.AddEntry("jazz", "0a01fa02", Entry("B / Two", 2));
    ASSERT_EQ(control->LookupToc(kToc), kCddbSeveralMatches);
    ASSERT_EQ(control->LastMatches().size(), 2u);
    // Without dialogs the first match is taken.
    EXPECT_EQ(control->ChooseMatch(control->LastMatches())->category, "jazz");

    auto dialogs = std::make_shared<ScriptedDialogs>();
    SetCddbDialogs(dialogs);
    auto withDialogs = CddbControl::Create();
    SetCddbDialogs(nullptr);
    withDialogs->SetOptions(control->GetOptions());
    ASSERT_EQ(withDialogs->LookupToc(kToc), kCddbSeveralMatches);
    EXPECT_EQ(withDialogs->ChooseMatch(withDialogs->LastMatches())->category, "rock");
    // With two matches, 5 is out of range and the dialog answers -1. The call still reaches the
    // dialog, which makes the count 2.
    dialogs->choice = 5;
    EXPECT_EQ(withDialogs->ChooseMatch(withDialogs->LastMatches()), nullptr);
    EXPECT_EQ(dialogs->chooseCalls, 2);

    // One inexact line is still reported as several matches, not as one, and it comes first
    // although both exact entries are still in the folder.
    server.AddInexact("0a01fa02", "misc 0a01fa03 Close / Enough\n");
    EXPECT_EQ(control->LookupToc(kToc), kCddbSeveralMatches);
    EXPECT_EQ(control->LastMatches()[0]->discId, "0a01fa03");
}

TEST_F(ControlTest, BadServersRaiseAndNeverHang)
{
    struct Case {
        const char* prefix;
        HRESULT code;
    } cases[] = {{"down", CDDB_E_SERVER}, {"garbage", CDDB_E_ANSWER}, {"error", CDDB_E_TRANSFER},
                 {"big", CDDB_E_TRANSFER}, {"slow", CDDB_E_TRANSFER}};
    for (const auto& c : cases) {
        // The prefix selects the server's misbehaviour. The short time-out applies to both calls
        // below, and the 10 second limit covers them together, leaving ample room for a busy
        // machine.
        Use(server.Url(c.prefix), 500);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ErrorOf([&] { control->LookupToc(kToc); }), c.code) << c.prefix;
        EXPECT_EQ(ErrorOf([&] { control->CheckService(); }), c.code) << c.prefix;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.prefix;
    }
    Use("");
    EXPECT_EQ(ErrorOf([&] { control->CheckService(); }), CDDB_E_TRANSFER);
    // The same control must work again after the failures, without being recreated.
    Use(server.Url());
    EXPECT_NO_THROW(control->CheckService());
    // rfind from position 0 returns 0 only if the text starts with the prefix.
    EXPECT_EQ(control->ServiceStatus().rfind("210 OK", 0), 0u);
    for (const char* bad : {"", "150", "x y", "150 100"})
        EXPECT_EQ(ErrorOf([&] { control->LookupToc(bad); }), CDDB_E_ARGUMENT) << bad;
}

TEST_F(ControlTest, MatchesNamingBadEntriesAreRefused)
{
    // The first word of a match line is the category. One holding path parts makes the whole
    // lookup fail instead of being skipped.
    server.AddInexact("0a01fa02", "../../etc 0a01fa02 Sneaky / Path\n");
    EXPECT_EQ(ErrorOf([&] { control->LookupToc(kToc); }), CDDB_E_ANSWER);
    server.AddInexact("0a01fa02", "");
    EXPECT_EQ(control->LookupToc(kToc), kCddbNoMatch);
}

TEST_F(ControlTest, CancelEndsALookup)
{
    // The time-out is longer than the 30 second wait below, so a lookup that ends with the cancel
    // code was ended by the cancel test.
    Use(server.Url("slow"), 60000);
    std::atomic<bool> stop{false};
    control->SetCancelTest([&] { return stop.load(); });
    HRESULT code = 0;
    testsupport::BoundedThread worker([&] { code = ErrorOf([&] { control->LookupToc(kToc); }); });
    // The flag is raised only once the request shows in the server's log; raised earlier, it could
    // stop the lookup before it had begun and leave the waiting path untested.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.CountRequests("/slow/") == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    EXPECT_GT(server.CountRequests("/slow/"), 0) << "the lookup did not reach the server within 30 s";
    stop = true;
    // code is a plain variable written by the worker, so it may be read only after the join.
    worker.Join("the cancelled lookup");
    EXPECT_EQ(code, CDDB_E_CANCELLED);
}

TEST_F(ControlTest, TagIdsNameTheirDisc)
{
    server.AddEntry("rock", "0a01fa02", Entry("Artist / Album", 3));
    control->LookupToc(kToc);
    CddbDiscPtr disc = control->ReadDisc(control->LastMatches()[0]);
    std::string tag = control->TrackTagId(disc, 3);
    EXPECT_EQ(tag, "rock/0a01fa02/3");
    CddbDiscPtr again = control->DiscByTagId(tag);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->title, "Album");
    // A well-formed tag without an entry gives null; only malformed tags, as in the list below,
    // throw.
    EXPECT_EQ(control->DiscByTagId("jazz/0a01fa02/1"), nullptr);
    for (const char* bad : {"", "rock", "rock/0a01fa02", "rock/0a01fa02/0", "rock/0a01fa02/100", "../x/0a01fa02/1",
                            "rock/0a01fa0z/1", "rock/0a01fa02/1x"})
        EXPECT_EQ(ErrorOf([&] { control->DiscByTagId(bad); }), CDDB_E_ARGUMENT) << bad;
}

TEST_F(ControlTest, NewDiscsAreEditedAndSubmitted)
{
    // The id and the track count come from the table of contents alone: three numbers are two
    // tracks and the lead-out.
    CddbDiscPtr disc = control->NewDisc(kToc);
    EXPECT_EQ(disc->discId, "0a01fa02");
    EXPECT_EQ(disc->tracks.size(), 2u);
    EXPECT_TRUE(disc->isNew);
    // Headless: nobody confirms.
    EXPECT_EQ(control->ShowDiscDialog(disc, kCddbDiscNew), kCddbDiscNew);
    // A submission needs an e-mail address to answer to.
    EXPECT_EQ(ErrorOf([&] { control->SubmitDisc(disc); }), CDDB_E_ARGUMENT);

    auto dialogs = std::make_shared<ScriptedDialogs>();
    SetCddbDialogs(dialogs);
    auto withDialogs = CddbControl::Create();
    SetCddbDialogs(nullptr);
    withDialogs->SetOptions(control->GetOptions());
    // With false the control only reports its state; with true it may ask, and the scripted dialog
    // fills in a name and agrees.
    EXPECT_FALSE(withDialogs->IsRegistered(false));
    EXPECT_TRUE(withDialogs->IsRegistered(true));
    CddbUserInfo user;
    user.email = "user@example.org";
    user.userName = "Some User";
    // Replaces the name the dialog gave and supplies the address that the submission needs.
    withDialogs->SetUserInfo(user);
    EXPECT_EQ(withDialogs->ShowDiscDialog(disc, kCddbDiscNew), kCddbDiscNew | kCddbDiscConfirmed);
    withDialogs->SubmitDisc(disc);
    // Nothing in this test names a category, and the entry lands under misc.
    std::string sent = server.Read("submitted/misc/0a01fa02");
    EXPECT_NE(sent.find("DTITLE=Me / New\n"), std::string::npos);
    EXPECT_NE(sent.find("#\t18150\n"), std::string::npos);
    EXPECT_EQ(server.CountRequests("email=user@example.org mode=submit"), 1);
    EXPECT_FALSE(disc->isNew);

    // The user's name goes into the hello as one safe word.
    withDialogs->LookupToc(kToc);
    EXPECT_EQ(server.CountRequests("hello=Some_User localhost"), 1);
}
