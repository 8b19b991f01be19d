// HTTP transfers through libcurl: one blocking request with time-outs, a size limit on the
// answer and a cancel test, so that a worker thread can run it and a stop request ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

struct HttpRequest {
    std::string url;                   // http:// or https:// only
    std::string method = "GET";        // "GET" or "POST"
    std::vector<std::string> headers;  // "Name: value"
    std::string body;                  // sent with POST
    // "host:port" of an HTTP proxy; empty means a direct connection (the environment's
    // proxy variables are not consulted: the caller decides).
    std::string proxy;
    std::string userAgent = "Halvio";
    long connectTimeoutMs = 10000;
    long timeoutMs = 30000;            // the whole transfer
    std::size_t maxBodyBytes = 1u << 20;
    int maxRedirects = 3;
    // Asked while the transfer runs (at least about once a second); true ends it.
    std::function<bool()> cancelled;
};

enum class HttpOutcome { Ok, BadRequest, ConnectFailed, TimedOut, TooLarge, Cancelled, Failed };

struct HttpResult {
    HttpOutcome outcome = HttpOutcome::Failed;
    long status = 0;    // the HTTP status of the last answer, 0 when none came
    std::string body;
    std::string error;  // what went wrong, for traces
    bool Ok() const { return outcome == HttpOutcome::Ok; }
};

HttpResult HttpPerform(const HttpRequest& request);

// Whether libcurl could be initialised in this process.
bool HttpAvailable();

// application/x-www-form-urlencoded: unreserved characters stay, a blank becomes '+', every
// other byte %XX.
std::string FormEncode(std::string_view text);

// The system's proxy for a scheme ("ftp", "http"), from the usual environment variables
// (<scheme>_proxy, then upper case). A value like "http://host:8080/" or "host:8080" gives the
// host and port (port 80 when it names none). False, with host empty and port 0, when no
// proxy is set or the value cannot be read.
bool ProxyForScheme(const std::string& scheme, std::string& host, std::uint16_t& port);

}  // namespace platform::net
