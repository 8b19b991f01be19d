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
        std::string result = "old";
        EXPECT_EQ(CVTunerWebQue::ExtractStreamURL(c.reply, result, c.prefixes), c.hr) << c.reply;
        EXPECT_EQ(result, c.result) << c.reply;
    }
}

TEST(VTunerLookup, QueueAnswersEveryLookupInOrderEmptyWhenNothingCame)
{
    fs::path root = MakeTempDir("http");
    std::ofstream(root / "station.pls") << "[playlist]\r\nhttp://127.0.0.1/stream.mp3\r\n";
    std::ofstream(root / "empty.pls");
    {
        LocalServer server({TestSourceDir() + "/http_server.py", root.string()});
        ASSERT_GT(server.Port(), 0);
        std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
        CVTunerWebQue queue;
        ASSERT_EQ(queue.Start(), S_OK);
        queue.QueueLookup(1, (base + "station.pls").c_str());
        queue.QueueLookup(2, (base + "missing.pls").c_str());
        queue.QueueLookup(3, (base + "empty.pls").c_str());
        queue.QueueLookup(4, "http://127.0.0.1:1/unreachable");
        queue.QueueLookup(5, "not an address");
        std::vector<std::pair<std::uintptr_t, std::string>> results;
        for (int i = 0; i < 1500 && results.size() < 5; ++i) {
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
        ASSERT_EQ(results.size(), 5u);
        EXPECT_EQ(results[0], std::make_pair(std::uintptr_t(1), std::string("http://127.0.0.1/stream.mp3")));
        // A missing page's error text has no stream address, so its first line comes back,
        // as the main window expects of any answer.
        EXPECT_EQ(results[1].first, 2u);
        for (size_t i = 2; i < 5; ++i) {
            EXPECT_EQ(results[i].first, i + 1);
            EXPECT_EQ(results[i].second, "");
        }
        std::string direct;
        EXPECT_EQ(queue.GetStreamURL((base + "station.pls").c_str(), direct, "HTTP://"), S_OK);
        EXPECT_EQ(direct, "http://127.0.0.1/stream.mp3");
    }
    fs::remove_all(root);
}

}  // namespace
