/*
 * Runs the FTP transfer code against a local server and checks the files left on disk, the result
 * code and the notices posted to a window. The fixture keeps the server's folder and the client's
 * folder apart; a test starts a server, places files, starts a transfer, and then pumps messages
 * or waits for the thread to end before it reads any result. The later tests cover rules that need
 * no server: timeouts, proxy texts, file names, the registration and support file formats, and the
 * settings profile. Login, server, proxy and test mode are set through free functions and outlive
 * the request that uses them.
 */
#include "Halvio/Web/Registration.h"
#include "Halvio/Web/TechSupportRequest.h"
#include "Halvio/Web/WebClient.h"
#include "Halvio/Web/WebContainer.h"
#include "Notices.h"
#include "Servers.h"
#include "platform/os/Profile.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;

namespace {

// Creates the parent folders first, so a test can name a nested path under a fresh root. The
// stream is a temporary that closes at the end of its statement; the time has to be set after
// that, because a later flush would move it again. An mtime of 0 leaves the time of writing.
void WriteAll(const fs::path& path, const std::string& data, std::time_t mtime = 0)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
    if (mtime) {
        struct utimbuf times {mtime, mtime};
        utime(path.c_str(), &times);
    }
}

// Repeatable bytes for comparing a transfer. The i / 251 term keeps the sequence from repeating
// every 256 bytes: index 0 gives 0, while index 256 gives (1792 + 1) & 0xff = 1, so a lost or
// swapped block shows up. The first byte is NUL, which makes the data binary from its start.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return data;
}

class FtpTest : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros need a void function. A failed assertion ends this
    // helper, not the test that called it.
    void StartServer(bool slow = false)
    {
        server = StartFtpServer(root, slow);
        ASSERT_GT(server->Port(), 0);
    }
    // The server is left to the tests, because they need different kinds: plain, slow, stalling,
    // or with an option. The two upload folders must exist before a client stores anything in
    // them.
    void SetUp() override
    {
        root = MakeTempDir("ftp");
        local = MakeTempDir("local");
        fs::create_directories(root / "WriteOnly/RegFiles");
        fs::create_directories(root / "WriteOnly/TechSup");
    }
    // The server stops before its root is deleted, so it is no longer serving from a folder that
    // is going away.
    void TearDown() override
    {
        server.reset();
        fs::remove_all(root);
        fs::remove_all(local);
    }
    // root is what the server serves and local is the client's side. As nothing else writes to
    // local, a listing of it shows exactly what a transfer left behind.
    fs::path root, local;
    std::unique_ptr<LocalServer> server;
};

TEST_F(FtpTest, DownloadReportsProgressSetsServerTimeAndCompletes)
{
    StartServer();
    std::string data;
    // The loop is bounded by size and not by row count; i only varies the rows. The second field
    // runs from 530 to 530 + 99 * 10 = 1520 and starts over every 100 rows.
    for (int i = 0; data.size() < 100000; ++i) data += "12345," + std::to_string(530 + i % 100 * 10) + ",\"W" + std::to_string(i) + "\",\"News\",5\r\n";
    // This server time is later than the 1400000000 given to the download as the known time, so
    // the transfer goes ahead. The same value must then appear on the local file and in the
    // WEB_S_FILE_TIME notice.
    WriteAll(root / "ReadOnly/Zips/12345.tbl", data, 1500000000);
    NoticeWindow window;
    CWebClient client;
    client.SetNotifyWindow(window.Handle());
    fs::path target = local / "12345.tbl";
    ASSERT_EQ(client.DownloadZipTable("12345", target.c_str(), 1400000000), S_OK);
    ASSERT_TRUE(window.WaitDone());
    EXPECT_EQ(client.Container().Result(), WEB_S_COMPLETE);
    EXPECT_EQ(ReadFileBytes(target), data);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1500000000);

    auto& n = window.notices;
    // Five is the least a complete download can post: connected, one progress, file time,
    // complete, thread done. The check must be fatal, since the unsigned n.size() - 4 below would
    // wrap on a shorter list.
    ASSERT_GE(n.size(), 5u);
    EXPECT_EQ(n.front().first, WEB_S_CONNECTED);
    EXPECT_EQ(n[n.size() - 3], std::make_pair(WEB_S_FILE_TIME, LPARAM(1500000000)));
    EXPECT_EQ(n[n.size() - 2], std::make_pair(WEB_S_COMPLETE, LPARAM(0)));
    EXPECT_EQ(n.back(), std::make_pair(WEB_S_THREAD_DONE, LPARAM(WEB_S_COMPLETE)));
    EXPECT_EQ(n[n.size() - 4], std::make_pair(WEB_S_PROGRESS, LPARAM(100)));
    // Everything between the first notice and the last three must be progress. Writing i + 3 <
    // n.size() avoids an unsigned subtraction.
    for (size_t i = 1; i + 3 < n.size(); ++i) EXPECT_EQ(n[i].first, WEB_S_PROGRESS);
}

// A known time equal to the server's already counts as not newer, as the first row shows. The
// missing file is asked for with a known time of 0 and fails with a code of its own.
TEST_F(FtpTest, DownloadNotNewerOrMissingKeepsThePreviousFileAndLeavesNoOther)
{
    StartServer();
    WriteAll(root / "ReadOnly/Webtable.tbl", "table", 1500000000);
    struct Case {
        const char* remote;
        std::time_t known;
        HRESULT code;
    } cases[] = {
        {"ReadOnly/Webtable.tbl", 1500000000, WEB_E_NOT_NEWER},
        {"ReadOnly/Webtable.tbl", 1600000000, WEB_E_NOT_NEWER},
        {"ReadOnly/NoSuchFile.tbl", 0, WEB_E_REMOTE_FILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        fs::path target = local / "old copy";
        WriteAll(target, "stale");
        NoticeWindow window;
        CWebClient client;
        client.SetNotifyWindow(window.Handle());
        ASSERT_EQ(client.DownloadFile(c.remote, target.c_str(), c.known, 0), S_OK);
        ASSERT_TRUE(window.WaitDone());
        EXPECT_EQ(client.Container().Result(), c.code);
        // A failed download never costs the file that was there, and leaves nothing beside it.
        EXPECT_EQ(testsupport::ReadFileBytes(target), "stale");
        // Listing the folder finds a leftover temporary file whatever its name is.
        std::vector<std::string> left;
        for (auto& e : fs::directory_iterator(local)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"old copy"});
        // The whole sequence is compared, so a progress or file time notice from a refused
        // download would fail here.
        std::vector<HRESULT> expected{WEB_S_CONNECTED, c.code, WEB_S_THREAD_DONE};
        EXPECT_EQ(window.Codes(), expected);
        EXPECT_EQ(window.notices.back().second, LPARAM(c.code));
    }
}

// A station table that cannot be one (binary, larger than any table is, empty) fails as such:
// the table already there stays, and nothing is left beside it.
TEST_F(FtpTest, AnUnusableStationTableFailsAndKeepsTheOneThere)
{
    StartServer();
    std::string huge;
    // Room for the last row, so the string does not reallocate on the way. A row has 27 bytes and
    // the loop stops at the first size above the limit, so the text ends at most 27 bytes over it.
    // Its rows are all well formed, which leaves the size as the only reason to refuse it.
    huge.reserve(kMaxZipTableBytes + 64);
    while (huge.size() <= kMaxZipTableBytes) huge += "12345,1010,\"WXYZ\",\"News\",5\n";
    // The binary content opens with one good row, so a look at the first line alone would accept
    // it; the bytes after that row are what must be noticed.
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"binary", "12345,1010,\"WXYZ\",\"News\",5\n" + Pattern(5000)},
        {"larger than any table", huge},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(root / "ReadOnly/Zips/12345.tbl", c.content);
        fs::path target = local / "12345.tbl";
        WriteAll(target, "the table there");
        NoticeWindow window;
        CWebClient client;
        client.SetNotifyWindow(window.Handle());
        ASSERT_EQ(client.DownloadZipTable("12345", target.c_str(), 0), S_OK);
        ASSERT_TRUE(window.WaitDone());
        EXPECT_EQ(client.Container().Result(), WEB_E_BAD_FILE);
        EXPECT_EQ(window.notices.back(), std::make_pair(WEB_S_THREAD_DONE, LPARAM(WEB_E_BAD_FILE)));
        EXPECT_EQ(ReadFileBytes(target), "the table there");
        std::vector<std::string> left;
        for (auto& e : fs::directory_iterator(local)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"12345.tbl"});
    }
    // Other files keep their bytes whatever they are.
    WriteAll(root / "ReadOnly/Bitmaps/logo.bmp", Pattern(5000));
    NoticeWindow window;
    CWebClient client;
    client.SetNotifyWindow(window.Handle());
    // The same 5000 bytes that spoil a table above pass here, because the check belongs to
    // DownloadZipTable and not to the general download.
    ASSERT_EQ(client.DownloadFile("ReadOnly/Bitmaps/logo.bmp", (local / "logo.bmp").c_str(), 0, 0), S_OK);
    ASSERT_TRUE(window.WaitDone());
    EXPECT_EQ(client.Container().Result(), WEB_S_COMPLETE);
    EXPECT_EQ(ReadFileBytes(local / "logo.bmp"), Pattern(5000));
}

// A table cut off on its way (half of it sent, then the server says the transfer is complete)
// fails as incomplete, and a server that does not know the size command still gives its
// table at once: in both the table already there stays until a whole one has come.
TEST_F(FtpTest, ACutTableFailsAsIncompleteAndAServerWithoutSizesIsNotWaitedFor)
{
    std::string data;
    for (int i = 0; data.size() < 20000; ++i) data += "0,Station " + std::to_string(i) + ",Springfield,,2,12345,1010,KS,0,News,\r\n";
    WriteAll(root / "ReadOnly/Zips/12345.tbl", data);
    // result is what the target must hold afterwards: the previous text when the transfer was cut,
    // the complete new table when just the size was unknown.
    struct Case {
        const char* option;
        HRESULT code;
        std::string result;
    } cases[] = {{"cut", WEB_E_INCOMPLETE, "the table there"}, {"nosize", WEB_S_COMPLETE, data}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // The option is fixed when a server starts, so each case runs its own server and stops it
        // at the end of the loop.
        server = StartFtpServerWith(root, {c.option});
        ASSERT_GT(server->Port(), 0);
        fs::path target = local / "12345.tbl";
        WriteAll(target, "the table there");
        NoticeWindow window;
        CWebClient client;
        client.SetNotifyWindow(window.Handle());
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(client.DownloadZipTable("12345", target.c_str(), 0), S_OK);
        ASSERT_TRUE(window.WaitDone());
        // Guards against a client that waits out its timeout when it cannot learn the size.
        // TimeoutRule below shows 250000 ms for a small download, far beyond this limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(client.Container().Result(), c.code);
        EXPECT_EQ(window.notices.back(), std::make_pair(WEB_S_THREAD_DONE, LPARAM(c.code)));
        EXPECT_EQ(ReadFileBytes(target), c.result);
        std::vector<std::string> left;
        for (auto& e : fs::directory_iterator(local)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"12345.tbl"});
        server.reset();
    }
}

TEST_F(FtpTest, LoginFailuresAndRefusedWritesHaveTheirCodes)
{
    StartServer();
    WriteAll(local / "up.bin", "payload");
    // An empty host leaves the one the request already has. A refused write gives
    // WEB_E_REMOTE_FILE, the same code as a missing file on download, while a wrong password and
    // an unreachable server both give WEB_E_CONNECT.
    struct Case {
        const char* name;
        std::string user, password, host, remote;
        HRESULT code;
    } cases[] = {
        {"wrong password", "halvio", "wrong", "", "WriteOnly/x.bin", WEB_E_CONNECT},
        {"no server", "", "", "127.0.0.1:1", "WriteOnly/x.bin", WEB_E_CONNECT},
        {"read area", "", "", "", "ReadOnly/x.bin", WEB_E_REMOTE_FILE},
        {"named account", "halvio", "right-password", "", "WriteOnly/named.bin", WEB_S_COMPLETE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the request is built, because a CWebRequest takes up the current
        // settings at that moment; ReadFromTheProfileWithTheirDefaults below checks this for its
        // host, password and proxy.
        SetWebLogin(c.user, c.password);
        CWebRequest request;
        if (!c.host.empty()) request.hostName = c.host;
        request.sourcePath = (local / "up.bin").string();
        request.destinationPath = c.remote;
        CWebContainer container;
        ASSERT_EQ(container.Start(request), S_OK);
        // The request has no notify window, so the end is awaited on the container and not through
        // notices.
        container.WaitForEnd();
        EXPECT_EQ(container.Result(), c.code);
    }
    EXPECT_EQ(ReadFileBytes(root / "WriteOnly/named.bin"), "payload");
    EXPECT_FALSE(fs::exists(root / "ReadOnly/x.bin"));
}

TEST_F(FtpTest, ProxyLoginCarriesTheServerName)
{
    StartServer();
    WriteAll(root / "ReadOnly/Bitmaps/logo.bmp", "BMlogo");
    // The http entry leads to a port where no server of this test listens, so taking the wrong
    // entry would fail to connect. The ftp entry leads to the test server, which plays the proxy.
    SetWebProxySetting("http=127.0.0.1:1;ftp=127.0.0.1:" + std::to_string(server->Port()));
    // A name under the reserved .example domain is not expected to resolve. The download can
    // complete only if the client connects to the proxy and passes this name on.
    SetWebServer("upstream.example");
    CWebRequest request;
    EXPECT_EQ(request.proxyHost, "127.0.0.1");
    EXPECT_EQ(request.proxyPort, server->Port());
    request.destinationPath = (local / "logo.bmp").string();
    CWebContainer container;
    // The bare name is enough: DownloadBitmap itself adds the ReadOnly/Bitmaps folder in which the
    // file was placed above.
    ASSERT_EQ(container.DownloadBitmap("logo.bmp", request), S_OK);
    container.WaitForEnd();
    EXPECT_EQ(container.Result(), WEB_S_COMPLETE);
    EXPECT_EQ(ReadFileBytes(local / "logo.bmp"), "BMlogo");
}

TEST_F(FtpTest, CancelDuringReadEndsCancelledAndDeletesThePartialFile)
{
    // The slow server keeps the transfer running long enough for Cancel to arrive in the middle of
    // it.
    StartServer(true);
    WriteAll(root / "ReadOnly/big.bin", Pattern(1 << 20));
    CWebContainer container;
    NoticeWindow window;
    CWebRequest request;
    request.notifyWindow = window.Handle();
    request.isDownload = 1;
    request.sourcePath = "ReadOnly/big.bin";
    request.destinationPath = (local / "big.bin").string();
    ASSERT_EQ(container.Start(request), S_OK);
    // Nothing sets this event; waiting on it pumps messages for 50 ms at a time, which is how
    // posted notices reach the window. The loop ends at the first progress notice, or after 600 *
    // 50 ms = 30 seconds.
    platform::Event progress(true);
    for (int i = 0; i < 600 && std::none_of(window.notices.begin(), window.notices.end(),
                                             [](auto& n) { return n.first == WEB_S_PROGRESS; });
         ++i)
        progress.Wait(50, platform::Pump::All);
    // The result and the deleted file are checked straight afterwards with no further wait, so
    // Cancel may return only when the transfer has ended and cleaned up.
    container.Cancel();
    EXPECT_EQ(container.Result(), WEB_E_CANCELLED);
    EXPECT_FALSE(fs::exists(local / "big.bin"));
    // Cancelling is final for a container: it refuses a later start, even with the same request.
    EXPECT_EQ(container.Start(request), E_ABORT);
    // The last notices are still in the message queue when Cancel returns, so they must be pumped
    // before the list is read.
    ASSERT_TRUE(window.WaitDone());
    EXPECT_EQ(window.notices.back(), std::make_pair(WEB_S_THREAD_DONE, LPARAM(WEB_E_CANCELLED)));
    EXPECT_EQ(window.notices[window.notices.size() - 2].first, WEB_E_CANCELLED);
}

TEST_F(FtpTest, UploadsUsePrivateTemporaryFilesAndLandByteExactUnderTheirServerNames)
{
    StartServer();
    fs::path runtime = MakeTempDir("runtime");
    // Moves the client's temporary upload files under runtime, where the test can inspect the
    // uploads folder.
    setenv("HALVIO_RUNTIME_DIR", runtime.c_str(), 1);
    fs::path before = fs::current_path();
    // The planted links lie in the current folder, so a temporary file written there by its bare
    // name would go through a link and change victim.
    fs::current_path(local);
    CUserInfo info;
    info.m_uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    info.m_firstName = "Test";
    info.m_zip = "12345";
    CTechSupportRequest support;
    support.m_from = "Test User";
    support.m_email = "test@example.com";
    support.m_problem = "It hums.";
    // Links planted in the current folder under the names the uploads once used there.
    WriteAll(local / "victim", "keep");
    std::time_t now = std::time(nullptr);
    // The names contain the second of the upload, which is not known in advance. Links for now to
    // now + 4 cover an upload that starts a little later.
    for (std::time_t t = now; t < now + 5; ++t) {
        fs::create_symlink(local / "victim", local / (info.m_uuid + "_" + std::to_string(t) + ".usr"));
        fs::create_symlink(local / "victim", local / ("Test_User_" + std::to_string(t) + ".tsp"));
    }
    CWebClient client;
    client.SetNotifyWindow(nullptr);
    ASSERT_EQ(client.UploadRegistration(info), S_OK);
    client.Container().WaitForEnd();
    EXPECT_EQ(client.Container().Result(), WEB_S_COMPLETE);
    ASSERT_EQ(client.UploadTechSupport(support), S_OK);
    client.Container().WaitForEnd();
    EXPECT_EQ(client.Container().Result(), WEB_S_COMPLETE);
    // Restored while local still exists, because TearDown deletes that folder.
    fs::current_path(before);
    EXPECT_EQ(ReadFileBytes(local / "victim"), "keep");
    EXPECT_TRUE(fs::is_empty(runtime / "uploads"));
    // perms::all masks away the setuid, setgid and sticky bits, so this asks for mode 0700
    // exactly: no access for group or others.
    EXPECT_EQ(fs::status(runtime / "uploads").permissions() & fs::perms::all, fs::perms::owner_all);

    std::vector<fs::path> reg(fs::directory_iterator(root / "WriteOnly/RegFiles"), {});
    ASSERT_EQ(reg.size(), 1u);
    std::string regName = reg[0].filename().string();
    ASSERT_EQ(regName.rfind(info.m_uuid + "_", 0), 0u);
    // The file holds the time it was made, so the expected copy needs the same second. The name is
    // the 36 character id, an underscore, the time and .usr; substr starts at 37 and atoll stops
    // at the dot.
    std::time_t sent = std::atoll(regName.substr(info.m_uuid.size() + 1).c_str());
    ASSERT_EQ(WriteRegistrationFile(info, (local / "expected.usr").c_str(), sent), S_OK);
    EXPECT_EQ(ReadFileBytes(reg[0]), ReadFileBytes(local / "expected.usr"));
    std::vector<fs::path> sup(fs::directory_iterator(root / "WriteOnly/TechSup"), {});
    ASSERT_EQ(sup.size(), 1u);
    EXPECT_EQ(sup[0].filename().string().rfind("Test_User_", 0), 0u);
    // No time is passed to this format, so the expected file can be written now and compared
    // directly.
    ASSERT_EQ(support.WriteFile((local / "expected.tsp").c_str()), S_OK);
    EXPECT_EQ(ReadFileBytes(sup[0]), ReadFileBytes(local / "expected.tsp"));

    // A failed upload removes its temporary file too.
    SetWebServer("127.0.0.1:1");
    // Reuses the client after two finished uploads: an ended transfer, unlike a cancelled one,
    // does not block the next. The server name set just above applies from this request on.
    ASSERT_EQ(client.UploadRegistration(info), S_OK);
    client.Container().WaitForEnd();
    EXPECT_EQ(client.Container().Result(), WEB_E_CONNECT);
    EXPECT_TRUE(fs::is_empty(runtime / "uploads"));
    unsetenv("HALVIO_RUNTIME_DIR");
    fs::remove_all(runtime);
}

TEST_F(FtpTest, ProgressIsPostedAtMostEvery100MsAndAlwaysForTheLastBlock)
{
    StartServer();
    WriteAll(root / "ReadOnly/big.bin", Pattern(8 << 20));
    NoticeWindow window;
    CWebClient client;
    client.SetNotifyWindow(window.Handle());
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(client.DownloadFile("ReadOnly/big.bin", (local / "big.bin").c_str(), 0, 8 << 20), S_OK);
    ASSERT_TRUE(window.WaitDone());
    // Covers the whole download, connecting included, so it is no shorter than the time in which
    // progress was posted. For 250 ms the limit below comes to 250 / 100 + 2 = 4 notices.
    auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(client.Container().Result(), WEB_S_COMPLETE);
    std::vector<LPARAM> progress;
    for (auto& n : window.notices)
        if (n.first == WEB_S_PROGRESS) progress.push_back(n.second);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // Notices 100 ms apart (the last excepted) cannot outnumber the transfer's time in tenths
    // of a second; one notice per 16 KiB block would be 512.
    EXPECT_LE(static_cast<long long>(progress.size()), elapsedMs / 100 + 2);
}

TEST_F(FtpTest, ServerThatStallsMidDownloadEndsWithTheReadTimeOut)
{
    // The third argument selects the server that stops sending partway.
    server = StartFtpServer(root, false, true);
    ASSERT_GT(server->Port(), 0);
    WriteAll(root / "ReadOnly/stall.bin", Pattern(1 << 20));
    NoticeWindow window;
    CWebContainer container;
    CWebRequest request;
    request.notifyWindow = window.Handle();
    request.isDownload = 1;
    request.sourcePath = "ReadOnly/stall.bin";
    request.destinationPath = (local / "stall.bin").string();
    // A limit of its own for a silent connection, apart from timeoutMs; 2000 ms keeps the test
    // short.
    request.stallMs = 2000;
    ASSERT_EQ(container.Start(request), S_OK);
    ASSERT_TRUE(window.WaitDone());
    EXPECT_EQ(container.Result(), WEB_E_READ_TIMEOUT);
    // Shows that the login worked, so the failure belongs to reading and not to connecting.
    EXPECT_EQ(window.notices.front().first, WEB_S_CONNECTED);
    EXPECT_EQ(window.notices[window.notices.size() - 2], std::make_pair(WEB_E_READ_TIMEOUT, LPARAM(0)));
    EXPECT_EQ(window.notices.back(), std::make_pair(WEB_S_THREAD_DONE, LPARAM(WEB_E_READ_TIMEOUT)));
    EXPECT_FALSE(fs::exists(local / "stall.bin"));
}

TEST(WebContainer, TimeoutRule)
{
    // With no time given, a download gets its expected size as milliseconds but at least 250000:
    // size 1000000 gives 1000000, size 1000 gives 250000. A given time wins over both, here 5000.
    // An upload ignores the size and gets 250000.
    struct Case {
        BOOL download;
        std::uint32_t size, given, expected;
    } cases[] = {{1, 1000000, 0, 1000000}, {1, 1000, 0, 250000}, {1, 1000000, 5000, 5000}, {0, 1000000, 0, 250000}};
    for (const auto& c : cases) {
        CWebRequest request;
        // No server and no usable target are needed. The timeout is settled by Start and read
        // right after it, so the outcome of the transfer is ignored and Cancel ends it.
        request.hostName = "127.0.0.1:1";
        request.isDownload = c.download;
        request.expectedSize = c.size;
        request.timeoutMs = c.given;
        request.destinationPath = "/nonexistent/x";
        CWebContainer container;
        container.Start(request);
        EXPECT_EQ(container.TimeoutMs(), c.expected);
        container.Cancel();
    }
}

TEST(WebContainer, ProxySettingTexts)
{
    // A text without a protocol serves FTP as it stands; in a list only the ftp= entry counts. A
    // port is required. Quotes keep a semicolon from splitting the text, so the last row yields
    // the host a;b.
    struct Case {
        const char* text;
        HRESULT hr;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        {"proxy.lan:8021", S_OK, "proxy.lan", 8021},
        {"http=web.lan:3128;ftp=files.lan:8021", S_OK, "files.lan", 8021},
        {"http=web.lan:3128", E_FAIL, "", 0},
        {"ftp=files.lan", E_FAIL, "", 0},
        {"\"ftp=a;b:21\"", S_OK, "a;b", 21},
    };
    for (const auto& c : cases) {
        // Values that no case expects, so the failing rows prove that host and port are cleared
        // and not just left alone.
        std::string host = "x";
        std::uint16_t port = 1;
        EXPECT_EQ(ParseProxySetting(c.text, "ftp=", host, port), c.hr) << c.text;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(WebContainer, TextsPathsAndNames)
{
    // This code has no text of its own and gets the general one, while 0 has a text and is not
    // treated as unknown.
    EXPECT_STREQ(GetWebErrorText(WEB_E_TIMEOUT), "Unknown error");
    EXPECT_STREQ(GetWebErrorText(WEB_E_CANCELLED), "The operation was cancelled.");
    EXPECT_STREQ(GetWebErrorText(0), "No Error.");
    char buffer[256];
    SetWebTestMode(false);
    // This form fills the caller's buffer and returns text that can be compared at once; the form
    // without a buffer returns a string. Test mode changes just the first folder of the path.
    EXPECT_STREQ(MakeReadOnlyPath(buffer, "Updates/Toc.lst"), "ReadOnly/Updates/Toc.lst");
    SetWebTestMode(true);
    EXPECT_EQ(MakeReadOnlyPath("Updates/Toc.lst"), "TestReadOnly/Updates/Toc.lst");
    // The mode outlives this test, so it is switched back for the ones that follow.
    SetWebTestMode(false);
    // Each separator becomes one underscore and dots stay, so the result is a single name. Dots
    // alone would still mean a folder, hence ".." turns into "_". Carriage return and line feed
    // are replaced one by one, giving two underscores.
    EXPECT_EQ(SafeFileName("../../etc/passwd"), ".._.._etc_passwd");
    EXPECT_EQ(SafeFileName(".."), "_");
    EXPECT_EQ(SafeFileName("a\r\nb"), "a__b");
    EXPECT_EQ(TechSupportFileName("Test User", 1000000000), "Test_User_1000000000.tsp");
}

TEST(RegistrationFile, EveryKeyInOrderEvenWhenEmpty)
{
    fs::path dir = MakeTempDir("reg");
    CUserInfo info;
    info.m_uuid = "id";
    info.m_notifyUpgrade = 1;
    // Longer than a value may be: the expected text below holds 250 of these 400 characters.
    info.m_city = std::string(400, 'c');
    ASSERT_EQ(WriteRegistrationFile(info, (dir / "r.usr").c_str(), 1000000000), S_OK);
    std::string text = ReadFileBytes(dir / "r.usr");
    // The file is compared in two parts, its start and this tail, because the value after GMTTime
    // is left open. Empty fields keep their key, so the number and order of lines do not depend on
    // what the user filled in.
    std::string expectedTail = "GUID=id\r\nFirstName=\r\nLastName=\r\nAddress1=\r\nAddress2=\r\nCity=" +
                               std::string(250, 'c') +
                               "\r\nState=\r\nZip=\r\nPhone=\r\nGender=\r\nAge=\r\nEMail=\r\nNotifyUpgrade=1\r\n"
                               "NotifyEvents=0\r\nCDDBServices=0\r\nAllowCDDBStats=0\r\n**********\r\n";
    EXPECT_EQ(text.rfind("LocalTime=1000000000\r\nGMTTime=", 0), 0u);
    // Must be fatal: with a shorter text the unsigned subtraction in the next check would wrap and
    // substr would throw.
    ASSERT_GE(text.size(), expectedTail.size());
    EXPECT_EQ(text.substr(text.size() - expectedTail.size()), expectedTail);
    // The writer does not create missing folders; it reports failure instead.
    EXPECT_EQ(WriteRegistrationFile(info, (dir / "missing/r.usr").c_str()), E_FAIL);
    fs::remove_all(dir);
}

TEST(SupportFile, FieldsAreFixedWidthAndTheLogComesBeforeTheProblem)
{
    fs::path dir = MakeTempDir("tsp");
    CTechSupportRequest request;
    // Six characters over the 64 byte field. The excess is cut and the field is filled completely,
    // with no terminator, and the next field still starts at offset 64.
    request.m_from = std::string(70, 'n');
    request.m_email = "a@b.c";
    request.m_problem = "problem";
    ASSERT_EQ(request.WriteFile((dir / "a.tsp").c_str(), dir.string()), S_OK);
    std::string a = ReadFileBytes(dir / "a.tsp");
    // 352 bytes of fixed fields, then the 7 bytes of the problem text, which has no fixed width.
    ASSERT_EQ(a.size(), 352u + 7u);
    EXPECT_EQ(a.substr(0, 64), std::string(64, 'n'));
    // The explicit length keeps the NUL in the expected string: five characters and the terminator
    // that follows them.
    EXPECT_EQ(a.substr(64, 6), std::string("a@b.c\0", 6));
    EXPECT_EQ(a.substr(352), "problem");
    // The log is looked up in the folder given as the second argument. Without one, as in the
    // first file, the problem follows the fixed fields directly.
    WriteAll(dir / "Error.log", "LOG");
    ASSERT_EQ(request.WriteFile((dir / "b.tsp").c_str(), dir.string()), S_OK);
    EXPECT_EQ(ReadFileBytes(dir / "b.tsp").substr(352), "LOGproblem");
    EXPECT_EQ(request.WriteFile((dir / "no/c.tsp").c_str(), dir.string()), E_FAIL);
    fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(WebSettings, ReadFromTheProfileWithTheirDefaults)
{
    fs::path dir = MakeTempDir("ini");
    std::string ini = (dir / "Halvio.INI").string();
    // The profile does not exist yet, so this load must produce the defaults.
    LoadWebSettings(ini);
    EXPECT_EQ(WebServer(), kDefaultWebServer);
    EXPECT_EQ(WebPassword(), kDefaultWebPassword);
    EXPECT_EQ(WebUser(), "");
    EXPECT_EQ(MakeReadOnlyPath("x"), "ReadOnly/x");
    CWebRequest plain;
    EXPECT_EQ(plain.proxyHost, "");

    WritePrivateProfileString("Internet", "WebServerIP", "files.example:2121", ini.c_str());
    WritePrivateProfileString("UserInfo", "EMail", "me@example.com", ini.c_str());
    WritePrivateProfileString("Internet", "Test", "1", ini.c_str());
    WritePrivateProfileString("Internet", "ProxyServer", "ftp=gate:8021", ini.c_str());
    LoadWebSettings(ini);
    CWebRequest request;
    EXPECT_EQ(request.hostName, "files.example:2121");
    // The e-mail address from the profile takes the place of the default password, while the user
    // name stays empty.
    EXPECT_EQ(request.ftpPass, "me@example.com");
    EXPECT_EQ(request.userName, "");
    EXPECT_EQ(request.proxyHost, "gate");
    EXPECT_EQ(request.proxyPort, 8021);
    EXPECT_EQ(request.agentName, "Halvio");
    EXPECT_EQ(MakeReadOnlyPath("x"), "TestReadOnly/x");
    // Test mode and proxy were switched on by the profile and would otherwise reach the tests that
    // run later.
    SetWebTestMode(false);
    SetWebProxySetting("");
    fs::remove_all(dir);
}

}  // namespace
