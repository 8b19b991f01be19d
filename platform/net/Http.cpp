/*
 * Performs one HTTP request per call of HttpPerform, on a fresh libcurl handle, so no connection
 * or option carries over. The request is checked first; then OnData gathers the answer and
 * OnProgress asks the cancel test while curl_easy_perform blocks, both through a Transfer that
 * also records why they stopped it. Those flags and the libcurl code then give the outcome. Apart
 * from that there are text helpers, for form encoding and for reading a proxy's host and port from
 * the environment.
 */
#include "platform/net/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform::net {

namespace {

// HttpAvailable and HttpPerform share this one attempt; a failure is remembered, so later requests
// fail at once.
bool GlobalInit()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

struct Transfer {
    const HttpRequest* request = nullptr;
    std::string body;
    bool tooLarge = false;
    bool cancelled = false;
};

size_t OnData(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    // The limit is tested before appending, so body never grows past it: with a limit of 1048576,
    // an answer of exactly that size passes and one more byte ends the transfer.
    if (t->body.size() + bytes > t->request->maxBodyBytes) {
        t->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    t->body.append(data, bytes);
    return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->request->cancelled && t->request->cancelled()) {
        t->cancelled = true;
        return 1;
    }
    return 0;
}

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

bool HttpAvailable() { return GlobalInit(); }

HttpResult HttpPerform(const HttpRequest& request)
{
    HttpResult result;
    if (!StartsWithNoCase(request.url, "http://") && !StartsWithNoCase(request.url, "https://")) {
        result.outcome = HttpOutcome::BadRequest;
        result.error = "not an HTTP address";
        return result;
    }
    if (request.method != "GET" && request.method != "POST") {
        result.outcome = HttpOutcome::BadRequest;
        result.error = "unknown method " + request.method;
        return result;
    }
    if (!GlobalInit()) {
        result.error = "libcurl could not be initialised";
        return result;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        result.error = "libcurl handle could not be made";
        return result;
    }
    CURL* c = curl.get();
    Transfer transfer;
    transfer.request = &request;
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, request.maxRedirects)));
    // Keeps libcurl from using signals for its time-outs, which do not suit a process with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // At least 1 ms: 0 would mean libcurl's own default here, and no limit at all for the whole
    // transfer below.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, request.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max(1L, request.timeoutMs));
    curl_easy_setopt(c, CURLOPT_PROXY, request.proxy.c_str());  // "" switches proxies off
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // libcurl calls the progress function only when NOPROGRESS is off; without this line the
    // cancel test would never be asked.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps the pointer and makes no copy, so request.body must stay unchanged until
        // the transfer ends. The size is given because the body may hold zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_slist* headers = nullptr;
    for (const auto& h : request.headers) {
        // A header line must stay one line.
        if (h.find_first_of("\r\n") != std::string::npos) {
            curl_slist_free_all(headers);
            result.outcome = HttpOutcome::BadRequest;
            result.error = "header holds a line break";
            return result;
        }
        curl_slist* grown = curl_slist_append(headers, h.c_str());
        if (!grown) break;
        headers = grown;
    }
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

    CURLcode code = curl_easy_perform(c);
    // The handle only borrows the list, so it is freed after the transfer and not before.
    curl_slist_free_all(headers);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);

    // Ok means that an answer came in full, whatever its status: a 404 is Ok with status 404. The
    // body is handed over only here; a failed transfer leaves it empty.
    if (code == CURLE_OK) {
        result.outcome = HttpOutcome::Ok;
        result.body = std::move(transfer.body);
        return result;
    }
    result.error = errorText[0] ? errorText : curl_easy_strerror(code);
    // The flags come before the code: a refusal in OnData arrives here as a plain write error,
    // which would otherwise end as Failed.
    if (transfer.tooLarge)
        result.outcome = HttpOutcome::TooLarge, result.error = "answer larger than allowed";
    else if (transfer.cancelled || code == CURLE_ABORTED_BY_CALLBACK)
        result.outcome = HttpOutcome::Cancelled, result.error = "cancelled";
    else if (code == CURLE_OPERATION_TIMEDOUT)
        result.outcome = HttpOutcome::TimedOut;
    else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
             code == CURLE_COULDNT_RESOLVE_PROXY)
        result.outcome = HttpOutcome::ConnectFailed;
    else if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL)
        result.outcome = HttpOutcome::BadRequest;
    else
        result.outcome = HttpOutcome::Failed;
    return result;
}

std::string FormEncode(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char ch : text) {
        if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            out += static_cast<char>(ch);
        } else if (ch == ' ') {
            out += '+';
        } else {
            // The upper four bits, then the lower: a real '+' (0x2B) becomes %2B and so stays
            // distinct from a blank.
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

bool ProxyForScheme(const std::string& scheme, std::string& host, std::uint16_t& port)
{
    host.clear();
    port = 0;
    std::string lower, upper;
    for (char ch : scheme) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    const char* value = std::getenv((lower + "_proxy").c_str());
    if (!value || !*value) value = std::getenv((upper + "_PROXY").c_str());
    if (!value || !*value) return false;

    std::string_view v(value);
    if (auto scheme_end = v.find("://"); scheme_end != std::string_view::npos) v.remove_prefix(scheme_end + 3);
    if (auto at = v.rfind('@'); at != std::string_view::npos) v.remove_prefix(at + 1);  // no logins kept
    v = v.substr(0, v.find('/'));
    std::string_view hostPart = v;
    unsigned parsedPort = 80;
    if (!v.empty() && v.front() == '[') {  // [ipv6]:port
        auto close = v.find(']');
        if (close == std::string_view::npos) return false;
        // The brackets stay in the host: "[::1]:3128" gives "[::1]" and leaves ":3128" for the
        // port step.
        hostPart = v.substr(0, close + 1);
        v.remove_prefix(close + 1);
        if (!v.empty() && v.front() != ':') return false;
    } else if (auto colon = v.rfind(':'); colon != std::string_view::npos) {
        hostPart = v.substr(0, colon);
        v.remove_prefix(colon);
    } else {
        v = {};
    }
    if (!v.empty()) {  // ":port"
        std::string_view digits = v.substr(1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsedPort);
        // The digits must run to the end of the value and fit a port: "host:", "host:8080x",
        // "host:0" and "host:70000" are all refused.
        if (ec != std::errc() || end != digits.data() + digits.size() || parsedPort == 0 || parsedPort > 65535)
            return false;
    }
    if (hostPart.empty()) return false;
    for (char ch : hostPart)
        if (static_cast<unsigned char>(ch) <= ' ' || ch == 0x7f) return false;
    // The outputs are filled only once the checks have passed, so a refused value leaves them
    // empty and 0.
    host.assign(hostPart);
    port = static_cast<std::uint16_t>(parsedPort);
    return true;
}

}  // namespace platform::net
