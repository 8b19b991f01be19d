/*
 * Checks how a station lookup turns a server's reply into a stream address, first as plain
 * functions on strings and then through the queue. ExtractStreamURL picks a line from a reply, and
 * IsPlainStreamUrl decides whether an address is fit to keep. The last test runs lookups against a
 * loopback HTTP server, where each one must be answered under its cookie, with an empty address on
 * failure. It then calls GetStreamURL directly on the same object.
 */
#include "Halvio/Web/VTunerWebQue.h"
#include "Servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

TEST(VTunerLookup, LinesAreTriedInOrderAgainstEveryPrefix)
{
    struct Case {
        std::string reply;
        const char* prefixes;
        HRESULT hr;
        std::string result;
    } cases[] = {
        {"Station title\r\nRTSP://media.example/live\r\nhttp://media.example/mp3\r\n", nullptr, S_OK,
         "RTSP://media.example/live"},
        {"first\nsecond\n", nullptr, S_OK, "first"},
        {"title\nmms://x/y\n", "mms://", S_OK, "mms://x/y"},
        {"title\nhttp://x/y", "mms://", E_FAIL, ""},
        {"\nhttp://after-empty-line", nullptr, S_OK, "http://after-empty-line"},
        {"", nullptr, E_FAIL, ""},
        {std::string("\0http://hidden", 14), nullptr, E_FAIL, ""},
    };
    for (const auto& c : cases) {
        // The old value shows that a failed extraction clears the result and does not leave it
        // untouched.
        std::string result = "old";
        EXPECT_EQ(CVTunerWebQue::ExtractStreamURL(c.reply, result, c.prefixes), c.hr) << c.reply;
        EXPECT_EQ(result, c.result) << c.reply;
    }
}

TEST(VTunerLookup, OnlyAPlainStreamAddressIsKept)
{
    struct Case {
        std::string url;
        bool plain;
    } cases[] = {
        {"http://media.example/live.mp3", true},
        {"HTTPS://media.example:8443/a?b=c", true},
        {"icy://media.example/x", true},
        {"<!DOCTYPE HTML>", false},
        {"", false},
        {"http://", false},
        {"http:///path", false},
        {"rtsp://media.example/live", false},
        {"javascript:alert(1)", false},
        {"http://media.example/a b", false},
        {"http://media.example/<script>", false},
        {"http://media.example/\x7f", false},
        {"http://m.example/" + std::string(2048 - 17, 'a'), true},
        {"http://m.example/" + std::string(2048 - 16, 'a'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVTunerWebQue::IsPlainStreamUrl(c.url), c.plain) << c.url;
}

TEST(VTunerLookup, QueueAnswersEveryLookupInOrderEmptyWhenNothingCame)
{
    fs::path root = MakeTempDir("http");
    std::ofstream(root / "station.pls") << "[playlist]\r\nhttp://127.0.0.1/stream.mp3\r\n";
    std::ofstream(root / "empty.pls");
    std::ofstream(root / "page.html") << "<!DOCTYPE HTML>\n<html><body>Not here</body></html>\n";
    {
        // The inner block ends the queue and then the server before the folder they use is
        // removed.
        LocalServer server({TestSourceDir() + "/http_server.py", root.string()});
        ASSERT_GT(server.Port(), 0);
        std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
        CVTunerWebQue queue;
        ASSERT_EQ(queue.Start(), S_OK);
        queue.QueueLookup(1, (base + "station.pls").c_str());
        queue.QueueLookup(2, (base + "missing.pls").c_str());
        queue.QueueLookup(3, (base + "empty.pls").c_str());
        // This relies on nothing listening on port 1, so the connection itself fails; the next
        // lookup is not even an address.
        queue.QueueLookup(4, "http://127.0.0.1:1/unreachable");
        queue.QueueLookup(5, "not an address");
        queue.QueueLookup(6, (base + "page.html").c_str());
        std::vector<std::pair<std::uintptr_t, std::string>> results;
        // A round either takes one result or sleeps 20 ms, so the sleeping adds up to 30 seconds
        // at most and a missing answer cannot hang the test.
        for (int i = 0; i < 1500 && results.size() < 6; ++i) {
            std::uintptr_t cookie = 0;
            std::string url;
            if (queue.PeekResult(cookie, url)) {
                results.emplace_back(cookie, url);
                queue.RemoveResult();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        queue.Stop();
        // This has to be an assertion that ends the test, because the checks below index all six
        // entries.
        ASSERT_EQ(results.size(), 6u);
        EXPECT_EQ(results[0], std::make_pair(std::uintptr_t(1), std::string("http://127.0.0.1/stream.mp3")));
        // A missing page (404 with an error text) and a page without a stream address both come
        // back empty: their text must never become the station's backup address.
        for (size_t i = 1; i < 6; ++i) {
            // Lookups were queued with cookies from 1 upwards, so entry i must carry i + 1; a
            // failed lookup keeps its place in the order.
            EXPECT_EQ(results[i].first, i + 1);
            EXPECT_EQ(results[i].second, "");
        }
        std::string direct;
        // The direct call works after Stop, so it does not depend on the queue running. The
        // upper-case prefix matches the lower-case address, so case is ignored.
        EXPECT_EQ(queue.GetStreamURL((base + "station.pls").c_str(), direct, "HTTP://"), S_OK);
        EXPECT_EQ(direct, "http://127.0.0.1/stream.mp3");
        // A stale value is put back so that the next check proves the failed call cleared it.
        direct = "old";
        EXPECT_EQ(queue.GetStreamURL((base + "missing.pls").c_str(), direct, nullptr), E_FAIL);
        EXPECT_EQ(direct, "");
        EXPECT_EQ(queue.GetStreamURL((base + "page.html").c_str(), direct, nullptr), E_FAIL);
        EXPECT_EQ(direct, "");
    }
    fs::remove_all(root);
}

}  // namespace
