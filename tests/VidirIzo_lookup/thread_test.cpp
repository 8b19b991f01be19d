/*
 * Drives the lookup worker as its owner would: queue tables of contents, start it, poll for a
 * result and acknowledge it. The worker holds one result until it is acknowledged, so a test must
 * do that before it waits for another lookup. The queue does not depend on a running worker: it
 * takes requests before Start and keeps them through a failed Start or a Stop, but loses them when
 * the service is down. The last test reads its table from a virtual drive.
 */
#include "VidirIzo/CDDBThread.h"
#include "platform/net/Cddb.h"
#include "tests/VidirIzo_cd/CdTestSupport.h"
#include "tests/VidirIzo_lookup/LookupTestSupport.h"

#include <gtest/gtest.h>

using namespace lookuptest;

namespace {

// Worked out as for kToc, the id is 08032002: digit sums 2 + 6, then 802 - 2 = 800 s (0320), two
// tracks. No test adds an entry for it, so it is the unknown disc.
constexpr const char* kOtherToc = "150 30150 60150";

class ThreadTest : public LookupTest {
protected:
    HRESULT Start() { return worker.Start(folder.c_str(), nullptr, 1); }
    // On a timeout the failure is only recorded and null returned, so callers assert the pointer
    // before using it.
    CDiscInfo* Result()
    {
        EXPECT_TRUE(Eventually([&] { return worker.GetResult() != nullptr; }));
        return worker.GetResult();
    }
    CThreadCDDB worker;
};

}  // namespace

TEST_F(ThreadTest, RequestsAreServedOneResultAtATime)
{
    server.AddEntry("rock", "0a01fa02", Entry("Band / Record", 2));
    EXPECT_EQ(worker.IsActive(), 0);
    EXPECT_EQ(worker.IsIdle(), 1);
    // Requests made before the start wait for the worker.
    EXPECT_EQ(worker.AddRequest(kToc), S_OK);
    // A table already waiting is refused; the single query counted for it at the end confirms
    // this.
    EXPECT_EQ(worker.AddRequest(kToc), E_FAIL);
    EXPECT_EQ(worker.AddRequest(kOtherToc), S_OK);
    EXPECT_EQ(worker.IsIdle(), 0);
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(worker.IsActive(), 1);

    CDiscInfo* first = Result();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->m_status, CDDB_STATUS_FOUND);
    EXPECT_EQ(first->m_lookupString, kToc);
    EXPECT_EQ(first->m_albumTitle, "Record");
    ASSERT_EQ(first->m_tracks.size(), 2u);
    // The second request waits for the owner, however long it takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    // The pause gave the worker time to send the second query, so a count of one shows that it
    // holds back.
    EXPECT_EQ(server.CountRequests("cmd=cddb query"), 1);
    EXPECT_EQ(worker.GetResult(), first);
    EXPECT_EQ(worker.IsIdle(), 0);

    EXPECT_EQ(worker.AcknowledgeResult(), 1);
    CDiscInfo* second = Result();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->m_status, CDDB_STATUS_NOMATCH);
    EXPECT_EQ(second->m_lookupString, kOtherToc);
    EXPECT_EQ(second->m_albumTitle, "");
    EXPECT_TRUE(second->m_tracks.empty());
    EXPECT_EQ(worker.AcknowledgeResult(), 1);
    EXPECT_EQ(worker.AcknowledgeResult(), 0);
    EXPECT_TRUE(Eventually([&] { return worker.IsIdle() == 1; }));
    EXPECT_EQ(server.CountRequests("cmd=cddb query 0a01fa02"), 1);

    worker.Stop();
    EXPECT_EQ(worker.IsActive(), 0);
    EXPECT_EQ(worker.GetResult(), nullptr);
}

TEST_F(ThreadTest, ServiceDownEndsTheWorkerAndDropsTheQueue)
{
    UseServer(server.Url("down"));
    worker.AddRequest(kToc);
    worker.AddRequest(kOtherToc);
    ASSERT_EQ(Start(), S_OK);
    CDiscInfo* result = Result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->m_status, CDDB_STATUS_SERVICEDOWN);
    // Even with the service down the worker counts as active until its result is acknowledged.
    // After that the second request is gone too, and no query was sent for either.
    EXPECT_TRUE(Eventually([&] { return worker.IsActive() == 1 && worker.IsIdle() == 0; }));
    EXPECT_EQ(worker.AcknowledgeResult(), 1);
    EXPECT_EQ(worker.IsIdle(), 1);
    EXPECT_EQ(worker.IsActive(), 0) << "a later request must start a new worker";
    EXPECT_EQ(server.CountRequests("cmd=cddb query"), 0);

    // No server listening at all reads the same way.
    UseServer("http://127.0.0.1:1/~cddb/cddb.cgi");
    // Nothing is queued now, yet a result comes: the service is checked on starting, without
    // waiting for a request.
    ASSERT_EQ(Start(), S_OK);
    ASSERT_TRUE(Result());
    EXPECT_EQ(worker.GetResult()->m_status, CDDB_STATUS_SERVICEDOWN);
}

TEST_F(ThreadTest, FailedStartLeavesNothingRunning)
{
    UseServer("");
    worker.AddRequest(kToc);
    EXPECT_EQ(Start(), E_FAIL);
    EXPECT_EQ(worker.IsActive(), 0);
    EXPECT_EQ(worker.GetResult(), nullptr);
    // The request waits for a start that works.
    UseServer(server.Url());
    ASSERT_EQ(Start(), S_OK);
    ASSERT_TRUE(Result());
    // No entry was added, so no match is the expected answer; that a result comes at all shows
    // that the request outlived the failed start.
    EXPECT_EQ(worker.GetResult()->m_status, CDDB_STATUS_NOMATCH);
}

TEST_F(ThreadTest, FailedLookupsDoNotStopTheWorker)
{
    ASSERT_EQ(Start(), S_OK);
    worker.AddRequest("not a toc");
    CDiscInfo* bad = Result();
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->m_status, CDDB_STATUS_ERROR);
    EXPECT_EQ(bad->m_lookupString, "not a toc");
    worker.AcknowledgeResult();
    server.AddEntry("rock", "0a01fa02", Entry("Band / Record", 2));
    worker.AddRequest(kToc);
    ASSERT_TRUE(Result());
    EXPECT_EQ(worker.GetResult()->m_status, CDDB_STATUS_FOUND);
}

TEST_F(ThreadTest, StopCutsAHangingLookupShortAndKeepsTheRequest)
{
    UseServer(server.Url("slow"));
    // Far above the 5 s allowed for Stop below, so the request's own timeout cannot be what ends
    // the wait.
    Set("Internet", "CDDBTimeout", "60");
    // The service check itself hangs: Stop must end it.
    ASSERT_EQ(Start(), S_OK);
    worker.AddRequest(kToc);
    // Stop must come after the request has reached the server, or it could end the worker before
    // anything hangs.
    ASSERT_TRUE(Eventually([&] { return server.CountRequests("/slow/") > 0; }));
    auto start = std::chrono::steady_clock::now();
    worker.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(worker.IsActive(), 0);
    EXPECT_EQ(worker.GetResult(), nullptr);
    EXPECT_EQ(worker.IsIdle(), 0);  // still queued for the next start

    UseServer(server.Url());
    Set("Internet", "CDDBTimeout", "5");
    ASSERT_EQ(Start(), S_OK);
    ASSERT_TRUE(Result());
    EXPECT_EQ(worker.GetResult()->m_lookupString, kToc);
}

// A disc in a virtual drive is looked up by the id its table of contents gives.
class DriveLookupTest : public cdtest::CdBusTest {
protected:
    // The fixture derives from the drive's, not from LookupTest, so it brings its own server and
    // the test writes the URL to the profile itself.
    cddbtest::CddbServer server;
};

TEST_F(DriveLookupTest, DiscInTheDriveIsFound)
{
    std::string cue = cdtest::MakeImage(dir, "disc", cdtest::Tracks({4, 3, 5}, platform::CdFill::Silence));
    AddDrive(cue, {});
    cdtest::Ref<CCDHal> hal(Open());
    ASSERT_TRUE(hal);
    std::vector<CDTrackInfo> tracks;
    ASSERT_EQ(hal->GetTrackTable(tracks), S_OK);
    // The lookup string as the CD player makes it: starts and lead-out, 150 frames on.
    std::string toc;
    for (const auto& t : tracks) toc += std::to_string(t.start + 150) + " ";
    // The lead-out is where the last track ends, its start plus its length. A track starting at
    // frame 0 is written as 150.
    toc += std::to_string(tracks.back().start + tracks.back().length + 150);
    platform::net::CddbToc parsed;
    ASSERT_TRUE(platform::net::ParseCddbToc(toc, parsed));
    ASSERT_EQ(parsed.offsets.size(), 3u);
    std::string id = platform::net::CddbDiscId(parsed);
    // Filed under the id computed from the drive's own table, which is the one the worker asks
    // for. Entry() would not do, as its DISCID is fixed.
    server.AddEntry("folk", id, "DISCID=" + id + "\nDTITLE=Drive / Disc\nTTITLE0=a\nTTITLE1=b\nTTITLE2=c\n");

    WritePrivateProfileString("Internet", "CDDBServerURL", server.Url().c_str(), CDProfilePath().c_str());
    CThreadCDDB worker;
    ASSERT_EQ(worker.Start(dir.Path().c_str(), nullptr, 1), S_OK);
    worker.AddRequest(toc.c_str());
    ASSERT_TRUE(Eventually([&] { return worker.GetResult() != nullptr; }));
    CDiscInfo* info = worker.GetResult();
    EXPECT_EQ(info->m_status, CDDB_STATUS_FOUND);
    EXPECT_EQ(info->m_albumTitle, "Disc");
    EXPECT_EQ(info->m_albumGenre, "Folk");
    ASSERT_EQ(info->m_tracks.size(), 3u);
    EXPECT_EQ(info->m_tracks[2].m_title, "c");
    EXPECT_EQ(info->m_tracks[2].m_tagId, "folk/" + id + "/3");
}
