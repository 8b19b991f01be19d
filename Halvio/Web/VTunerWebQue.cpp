/*
 * Finds a stream address in a page fetched over HTTP. QueueLookup adds to the pending queue, one
 * worker thread takes requests from it, fetches and parses the page, and puts the answer in the
 * result queue, which the caller empties with PeekResult and RemoveResult. GetStreamURL does the
 * same work directly on the caller's thread, without the queues. Start must run before queued
 * lookups are served.
 */
#include "Halvio/Web/VTunerWebQue.h"

#include "Diag.h"
#include "Halvio/Web/WebContainer.h"
#include "platform/net/Http.h"

#include <cctype>
#include <chrono>

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

CVTunerWebQue::~CVTunerWebQue() { Stop(); }

HRESULT CVTunerWebQue::Start()
{
    // Ends an earlier worker first, so that two never serve the queues together.
    Stop();
    m_thread.start([this] { ThreadMain(); }, "CVTunerWebQue::ThreadMain");
    return S_OK;
}

void CVTunerWebQue::Stop()
{
    m_thread.requestStop();
    // The stop request comes first, so that the woken worker sees it; waiting without the wake
    // could last the full 250 ms.
    m_pending.Wake();
    m_thread.waitForEnd();
}

void CVTunerWebQue::QueueLookup(std::uintptr_t cookie, const char* url)
{
    CVTunerRequest request;
    request.cookie = cookie;
    request.url = url ? url : "";
    m_pending.PushBack(std::move(request));
}

BOOL CVTunerWebQue::PeekResult(std::uintptr_t& cookie, std::string& streamUrl)
{
    return m_results.PeekFirst([&](const CVTunerRequest& r) {
        cookie = r.cookie;
        streamUrl = r.streamUrl;
    });
}

void CVTunerWebQue::RemoveResult()
{
    m_results.RemoveFirst();
}

void CVTunerWebQue::ThreadMain()
{
    while (!m_thread.stopRequested()) {
        CVTunerRequest request;
        if (!m_pending.TakeFirst(request, std::chrono::milliseconds(250))) continue;
        std::string reply;
        // A failed lookup leaves streamUrl empty but is still queued as a result, so the cookie's
        // owner gets an answer.
        if (SUCCEEDED(HttpGet(request.url.c_str(), reply))) ExtractStreamURL(reply, request.streamUrl, nullptr);
        // The answer becomes the station's backup address: an error page's text must not.
        if (!IsPlainStreamUrl(request.streamUrl)) request.streamUrl.clear();
        m_results.PushBack(std::move(request));
    }
}

HRESULT CVTunerWebQue::GetStreamURL(const char* url, std::string& result, const char* prefixList)
{
    std::string reply;
    HRESULT hr = HttpGet(url, reply);
    if (FAILED(hr)) {
        result.clear();
        return hr;
    }
    hr = ExtractStreamURL(reply, result, prefixList);
    // The parser may fall back to the page's first line, whatever that is, so the result is
    // checked again here.
    if (SUCCEEDED(hr) && !IsPlainStreamUrl(result)) {
        result.clear();
        return E_FAIL;
    }
    return hr;
}

bool CVTunerWebQue::IsPlainStreamUrl(const std::string& url)
{
    constexpr size_t kMaxLength = 2048;
    if (url.size() > kMaxLength) return false;
    size_t hostStart = 0;
    for (const char* scheme : {"http://", "https://", "icy://"})
        if (StartsWithNoCase(url, scheme)) hostStart = std::char_traits<char>::length(scheme);
    if (hostStart == 0 || hostStart >= url.size() || url[hostStart] == '/') return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7f || c == '<' || c == '>' || c == '"' || c == '\\') return false;
    return true;
}

HRESULT CVTunerWebQue::HttpGet(const char* url, std::string& reply)
{
    reply.clear();
    platform::net::HttpRequest request;
    request.url = url ? url : "";
    request.userAgent = "Halvio";
    request.timeoutMs = 60000;
    // Lets Stop break off a transfer in progress instead of waiting out the 60 seconds.
    request.cancelled = [this] { return m_thread.stopRequested(); };
    platform::net::HttpResult result = platform::net::HttpPerform(request);
    if (!result.Ok()) {
        CommentPrintf("CVTunerWebQue::HttpGet failed: %s\n", result.error.c_str());
        return E_FAIL;
    }
    if (result.status < 200 || result.status > 299) {
        CommentPrintf("CVTunerWebQue::HttpGet: HTTP status %ld\n", result.status);
        return E_FAIL;
    }
    if (result.body.empty()) return E_FAIL;
    reply = std::move(result.body);
    return S_OK;
}

HRESULT CVTunerWebQue::ExtractStreamURL(const std::string& reply, std::string& result, const char* prefixList)
{
    result.clear();
    // Text ends at the first zero byte, as a C string would.
    std::string text = reply.substr(0, reply.find('\0'));
    // Also covers a reply that begins with a zero byte.
    if (text.empty()) return E_FAIL;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string::npos ? text.size() : lf;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        // A last line without a line feed ends the loop here; a final line feed adds no empty line
        // after it.
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    // With a caller's list a page without a match fails; the fallback to the first line belongs to
    // the built-in list alone.
    if (prefixList && *prefixList) return FindLineWithPrefix(lines, result, prefixList);
    if (SUCCEEDED(FindLineWithPrefix(lines, result, "http://,pnm://,rtsp://"))) return S_OK;
    if (lines.empty()) return E_FAIL;
    result = lines.front();
    return S_OK;
}

HRESULT CVTunerWebQue::FindLineWithPrefix(const std::vector<std::string>& lines, std::string& result,
                                          const char* prefixList)
{
    // Failures here leave result untouched; ExtractStreamURL has cleared it beforehand.
    if (lines.empty()) return E_FAIL;
    if (!prefixList || !*prefixList) {
        result = lines.front();
        return S_OK;
    }
    std::vector<std::string> prefixes = SplitQuotedFields(prefixList, ',');
    for (const auto& line : lines)
        for (const auto& prefix : prefixes)
            if (!prefix.empty() && StartsWithNoCase(line, prefix)) {
                result = line;
                return S_OK;
            }
    return E_FAIL;
}
