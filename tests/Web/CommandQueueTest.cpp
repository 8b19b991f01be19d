/*
 * Runs the bitmap download queue against a loopback FTP server and checks what it hands back, what
 * it leaves on disk and what survives a stop. Each test puts files in the server's bitmap folder,
 * starts the queue, queues downloads under numeric cookies and polls for results. A result is read
 * with PeekFinished and stays at the head until RemoveFinished takes it off, so the two calls go
 * in pairs. The fixture's two folders keep the served files apart from the downloaded ones.
 */
#include "Halvio/Web/WebClient.h"
#include "Servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = MakeTempDir("qftp");
        local = MakeTempDir("qlocal");
        fs::create_directories(root / "ReadOnly/Bitmaps");
    }
    void TearDown() override
    {
        // The server goes first, so it is no longer serving from the folder that is removed next.
        server.reset();
        fs::remove_all(root);
        fs::remove_all(local);
    }
    void StartServer(bool slow = false)
    {
        server = StartFtpServer(root, slow);
        ASSERT_GT(server->Port(), 0);
    }
    void Put(const std::string& name, const std::string& data)
    {
        std::ofstream(root / "ReadOnly/Bitmaps" / name, std::ios::binary) << data;
    }
    // Polls until `done` holds; the queue offers nothing to wait on.
    template <class F>
    static bool Eventually(F done)
    {
        // 1500 rounds of 20 ms give about 30 seconds, plus whatever the condition itself takes.
        for (int i = 0; i < 1500; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    fs::path root, local;
    std::unique_ptr<LocalServer> server;
};

TEST_F(QueueTest, FinishedDownloadsComeBackInTheOrderQueuedAndFailuresNever)
{
    StartServer();
    Put("one.bmp", "first");
    Put("two.bmp", "second");
    CWebCommandQue queue;
    std::uintptr_t cookie = 77;
    std::string path = "unchanged";
    // With nothing finished, the call must leave both output arguments as they were; the check of
    // path at the end of this test relies on that.
    EXPECT_FALSE(queue.PeekFinished(cookie, path));
    EXPECT_EQ(cookie, 77u);
    EXPECT_EQ(path, "unchanged");

    ASSERT_EQ(queue.Start(nullptr), S_OK);
    queue.QueueBitmap(1, "one.bmp", (local / "one.bmp").c_str());
    queue.QueueBitmap(2, "missing.bmp", (local / "missing.bmp").c_str());
    queue.QueueBitmap(3, "two.bmp", (local / "two.bmp").c_str());
    // A name from outside cannot leave the bitmap folder on the server.
    queue.QueueBitmap(4, "../Bitmaps/one.bmp", (local / "escape.bmp").c_str());

    // An empty pending list is not taken as proof that the last transfer has ended, so the results
    // are waited for separately.
    ASSERT_TRUE(Eventually([&] { return queue.PendingCount() == 0; }));
    std::vector<std::uintptr_t> cookies;
    ASSERT_TRUE(Eventually([&] {
        while (queue.PeekFinished(cookie, path)) {
            cookies.push_back(cookie);
            queue.RemoveFinished();
        }
        return cookies.size() >= 2;
    }));
    queue.Stop();
    // Draining once more after the stop catches a late entry, so a failed download (2 or 4) that
    // did turn up would spoil the comparison with {1, 3}.
    while (queue.PeekFinished(cookie, path)) {
        cookies.push_back(cookie);
        queue.RemoveFinished();
    }
    EXPECT_EQ(cookies, (std::vector<std::uintptr_t>{1, 3}));
    // The last peek found nothing and left path alone, so it still holds the value from cookie 3.
    EXPECT_EQ(path, (local / "two.bmp").string());
    std::ifstream in(local / "two.bmp");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "second");
    EXPECT_FALSE(fs::exists(local / "missing.bmp"));
    EXPECT_FALSE(fs::exists(local / "escape.bmp"));
}

TEST_F(QueueTest, StopDuringATransferDropsItAndKeepsThePendingOnes)
{
    StartServer(true);
    // 1 << 20 is 1,048,576 bytes, which together with the slow server leaves time to stop in the
    // middle of the transfer.
    Put("big.bmp", std::string(1 << 20, 'x'));
    Put("small.bmp", "small");
    CWebCommandQue queue;
    ASSERT_EQ(queue.Start(nullptr), S_OK);
    queue.QueueBitmap(1, "big.bmp", (local / "big.bmp").c_str());
    queue.QueueBitmap(2, "small.bmp", (local / "small.bmp").c_str());
    // The bytes arrive in a file of the transfer's own beside big.bmp, named for it.
    auto partial = [&] {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(local)) {
            std::string name = e.path().filename().string();
            // Finding the prefix at position 0 means the name starts with big.bmp; the finished
            // file itself is left out. A size above zero shows that data has arrived and the
            // transfer is under way.
            if (name.rfind("big.bmp", 0) == 0 && name != "big.bmp" && fs::file_size(e.path()) > 0)
                names.push_back(name);
        }
        return names;
    };
    ASSERT_TRUE(Eventually([&] { return !partial().empty(); })) << "no part of big.bmp arrived";
    queue.Stop();
    std::uintptr_t cookie = 0;
    std::string path;
    // The interrupted transfer leaves no result, no big.bmp and no partial file. The one pending
    // entry is small.bmp, since the cut download is not put back.
    EXPECT_FALSE(queue.PeekFinished(cookie, path));
    EXPECT_FALSE(fs::exists(local / "big.bmp"));
    EXPECT_EQ(partial(), std::vector<std::string>{});
    EXPECT_EQ(queue.PendingCount(), 1u);

    // Started again, the queue serves what was left.
    ASSERT_EQ(queue.Start(nullptr), S_OK);
    ASSERT_TRUE(Eventually([&] { return queue.PeekFinished(cookie, path) == TRUE; }));
    // Cookie 2 comes first, which confirms that the restarted queue did not retry big.bmp.
    EXPECT_EQ(cookie, 2u);
}

}  // namespace
