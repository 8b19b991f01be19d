#include "platform/net/Http.h"
#include "tests/platform_net/CddbServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include "tests/support/BoundedThread.h"

using namespace platform::net;

namespace {

class HttpTest : public ::testing::Test {
protected:
    cddbtest::CddbServer server;
    HttpRequest Get(const std::string& url)
    {
        HttpRequest r;
        r.url = url;
        return r;
    }
};

}  // namespace

TEST_F(HttpTest, GetReturnsTheBodyAndHttpErrorsTheirStatus)
{
    HttpResult ok = HttpPerform(Get(server.Url() + "?cmd=stat"));
    ASSERT_TRUE(ok.Ok()) << ok.error;
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body.rfind("210 OK", 0), 0u);

    HttpResult failed = HttpPerform(Get(server.Url("error")));
    ASSERT_TRUE(failed.Ok());
    EXPECT_EQ(failed.status, 500);
}

TEST_F(HttpTest, PostSendsBodyAndHeaders)
{
    HttpRequest r = Get(server.SubmitUrl());
    r.method = "POST";
    r.headers = {"Category: rock", "Discid: 0a01fa02", "User-Email: a@b.c", "Submit-Mode: test"};
    r.body = "DTITLE=x / y\n";
    HttpResult result = HttpPerform(r);
    ASSERT_TRUE(result.Ok()) << result.error;
    EXPECT_EQ(result.body.rfind("200 ", 0), 0u);
    EXPECT_EQ(server.Read("submitted/rock/0a01fa02"), "DTITLE=x / y\n");
    EXPECT_EQ(server.CountRequests("mode=test"), 1);
}

TEST_F(HttpTest, RefusedRequestsNeverReachTheNetwork)
{
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://x", "", "127.0.0.1"}) {
        HttpResult r = HttpPerform(Get(url));
        EXPECT_EQ(r.outcome, HttpOutcome::BadRequest) << url;
    }
    HttpRequest header = Get(server.Url());
    header.headers = {"X-Test: a\r\nInjected: b"};
    EXPECT_EQ(HttpPerform(header).outcome, HttpOutcome::BadRequest);
    HttpRequest method = Get(server.Url());
    method.method = "DELETE";
    EXPECT_EQ(HttpPerform(method).outcome, HttpOutcome::BadRequest);
    EXPECT_EQ(server.Requests(), "");
}

TEST_F(HttpTest, BoundsEndBadTransfers)
{
    // Nobody listens on a port the server had and gave back.
    HttpRequest closed = Get("http://127.0.0.1:1/");
    EXPECT_EQ(HttpPerform(closed).outcome, HttpOutcome::ConnectFailed);

    HttpRequest big = Get(server.Url("big"));
    big.maxBodyBytes = 64 * 1024;
    HttpResult tooLarge = HttpPerform(big);
    EXPECT_EQ(tooLarge.outcome, HttpOutcome::TooLarge);
    EXPECT_TRUE(tooLarge.body.empty());

    HttpRequest slow = Get(server.Url("slow"));
    slow.timeoutMs = 300;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpPerform(slow).outcome, HttpOutcome::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(HttpTest, CancelEndsAHangingTransfer)
{
    std::atomic<bool> stop{false};
    HttpRequest slow = Get(server.Url("slow"));
    slow.cancelled = [&] { return stop.load(); };
    HttpResult result;
    testsupport::BoundedThread worker([&] { result = HttpPerform(slow); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.CountRequests("/slow/") == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    EXPECT_GT(server.CountRequests("/slow/"), 0) << "the slow request did not reach the server within 30 s";
    stop = true;
    worker.Join("the cancelled request");
    EXPECT_EQ(result.outcome, HttpOutcome::Cancelled);
}

TEST(FormEncode, KeepsUnreservedAndEscapesTheRest)
{
    EXPECT_EQ(FormEncode("cddb query 0a01fa02 2 150"), "cddb+query+0a01fa02+2+150");
    EXPECT_EQ(FormEncode("a&b=c/d?e+f%"), "a%26b%3Dc%2Fd%3Fe%2Bf%25");
    EXPECT_EQ(FormEncode("Ünï"), "%C3%9Cn%C3%AF");
    EXPECT_EQ(FormEncode("A-z_0.9~"), "A-z_0.9~");
}

TEST(ProxyForScheme, ReadsTheEnvironment)
{
    struct Case {
        const char* value;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"http://proxy.example:8080/", true, "proxy.example", 8080},
        {"proxy.example:3128", true, "proxy.example", 3128},
        {"http://user:secret@proxy.example:81", true, "proxy.example", 81},
        {"proxy.example", true, "proxy.example", 80},
        {"http://[::1]:8000", true, "[::1]", 8000},
        {"proxy.example:99999", false, "", 0},
        {"proxy.example:80x", false, "", 0},
        {"http://:8080", false, "", 0},
    };
    ::unsetenv("FTP_PROXY");
    for (const auto& c : cases) {
        ::setenv("ftp_proxy", c.value, 1);
        std::string host = "stale";
        std::uint16_t port = 1;
        EXPECT_EQ(ProxyForScheme("ftp", host, port), c.ok) << c.value;
        EXPECT_EQ(host, c.host) << c.value;
        EXPECT_EQ(port, c.port) << c.value;
    }
    ::unsetenv("ftp_proxy");
    ::setenv("FTP_PROXY", "upper.example:8081", 1);
    std::string host;
    std::uint16_t port = 0;
    EXPECT_TRUE(ProxyForScheme("ftp", host, port));
    EXPECT_EQ(host, "upper.example");
    ::unsetenv("FTP_PROXY");
    EXPECT_FALSE(ProxyForScheme("ftp", host, port));
    EXPECT_EQ(host, "");
}
