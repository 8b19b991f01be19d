/*
 * Runs FTP transfers over one libcurl handle per session. Connect, Find, Download and Upload each
 * make a CallState on the stack and pass it to Run, which sets the options anew, blocks in
 * curl_easy_perform and turns the result code into an FtpOutcome. While it blocks, libcurl calls
 * OnWrite, OnRead and OnProgress with that CallState, and they leave flags in it that Run reads
 * afterwards. A session's calls share the handle and its error buffer, so only one may run at a
 * time.
 */
#include "platform/net/Ftp.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace platform::net {

namespace {

// The first caller initialises libcurl and others wait for it. The result is kept, so a failure is
// not tried again and later sessions get no handle.
bool FtpGlobalInit()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

// What the callbacks need during one Run and what they leave for it. The pointers are borrowed:
// the session and the caller's function objects must outlive the call. A null sink or source means
// the call has none.
struct CallState {
    const FtpControl* control = nullptr;
    const std::function<bool(const char*, std::size_t)>* sink = nullptr;
    const std::function<long(char*, std::size_t)>* source = nullptr;
    bool localFailed = false;
    bool cancelled = false;
};

size_t OnWrite(char* data, size_t size, size_t count, void* user)
{
    auto* s = static_cast<CallState*>(user);
    size_t bytes = size * count;
    // Calls without a sink get the file's facts written as header lines: not wanted.
    if (!s->sink) return bytes;
    if (!(*s->sink)(data, bytes)) {
        // Taking fewer bytes than were offered makes libcurl stop with a write error; the flag
        // lets Run tell that the sink refused.
        s->localFailed = true;
        return 0;
    }
    return bytes;
}

size_t OnRead(char* data, size_t size, size_t count, void* user)
{
    auto* s = static_cast<CallState*>(user);
    long got = s->source ? (*s->source)(data, size * count) : -1;
    if (got < 0) {
        s->localFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(got);
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* s = static_cast<CallState*>(user);
    if (s->control->cancelled && s->control->cancelled()) {
        s->cancelled = true;
        return 1;
    }
    return 0;
}

bool Unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::uint64_t FtpNowMs()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::string FtpEscapePath(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The byte is taken unsigned so that the shift gives an index from 0 to 15 for bytes above 127
    // too: 0xE9 gives hex[14] and hex[9], which is %E9. A blank, 0x20, becomes %20.
    for (unsigned char c : path) {
        if (Unreserved(c) || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

struct FtpSession::Impl {
    CURL* curl = nullptr;
    // libcurl writes into this during a transfer, so it lives beside the handle and not in Run.
    char errorText[CURL_ERROR_SIZE] = {};
    ~Impl()
    {
        if (curl) curl_easy_cleanup(curl);
    }
};

FtpSession::FtpSession(FtpLogin login, FtpControl control)
    : m_impl(std::make_unique<Impl>()), m_login(std::move(login)), m_control(std::move(control))
{
    if (FtpGlobalInit()) m_impl->curl = curl_easy_init();
}

FtpSession::~FtpSession() = default;

namespace {

enum class Kind { Connect, Find, Download, Upload };

}  // namespace

// Shared by all four calls; kind picks the options that differ. The path comes in unescaped, and
// uploadSize is read for Upload only.
static FtpOutcome Run(CURL* c, const FtpLogin& login, const FtpControl& control, Kind kind, const std::string& path,
                      CallState& state, char* errorText, std::string& error, std::int64_t uploadSize = -1)
{
    if (!c) {
        error = "libcurl could not be initialised";
        return FtpOutcome::ConnectFailed;
    }
    long remaining = 0;
    // The deadline is a point in time, but libcurl wants a duration: with the deadline at 50000
    // and the clock at 48500, 1500 ms remain. Without a deadline the value stays 0, which libcurl
    // takes as no limit, so a deadline already reached must return here and not pass 0.
    if (control.deadlineMs) {
        std::uint64_t now = FtpNowMs();
        if (now >= control.deadlineMs) return FtpOutcome::TimedOut;
        remaining = static_cast<long>(std::min<std::uint64_t>(control.deadlineMs - now, 0x7fffffff));
    }
    std::string host = login.host;
    // Host "server" with port 21 becomes "server:21"; "server:2121" is left as it is.
    if (host.find(':') == std::string::npos) host += ":" + std::to_string(login.port);
    std::string url = "ftp://" + host + "/" + FtpEscapePath(path);

    // The reset drops the options of the previous call, such as NOBODY or UPLOAD, but keeps the
    // open connection, so the next call can go on with the same login. The error text is cleared
    // too, or an old message could be reported below.
    curl_easy_reset(c);
    errorText[0] = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_USERAGENT, login.agent.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, login.user.empty() ? "anonymous" : login.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, login.password.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, remaining);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Less than 1 byte a second for this long ends the transfer. At least 1, because 0 would
    // switch the test off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, control.stallSeconds));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    switch (kind) {
    case Kind::Connect:
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        break;
    case Kind::Find:
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
        // The file's time and size are a help, not a need: a server that does not answer
        // for them is not waited for long.
        curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 10L);
        break;
    case Kind::Download:
        // The size was asked for once (Find); a server that never gives it is not asked again.
        curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        break;
    case Kind::Upload:
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, OnRead);
        curl_easy_setopt(c, CURLOPT_READDATA, &state);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(uploadSize));
        break;
    }
    CURLcode rc = curl_easy_perform(c);
    error = errorText[0] ? errorText : curl_easy_strerror(rc);
    if (rc == CURLE_OK) return FtpOutcome::Ok;
    if (state.cancelled || rc == CURLE_ABORTED_BY_CALLBACK) return FtpOutcome::Cancelled;
    if (state.localFailed) return FtpOutcome::LocalFailed;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_URL_MALFORMAT:
        return FtpOutcome::ConnectFailed;
    case CURLE_PARTIAL_FILE:
        return FtpOutcome::Partial;
    case CURLE_OPERATION_TIMEDOUT:
        // One libcurl code covers the deadline, the stall test and the connect and response
        // time-outs, so the clock decides: at or past the deadline is TimedOut, anything earlier
        // is Stalled.
        if (control.deadlineMs && FtpNowMs() >= control.deadlineMs) return FtpOutcome::TimedOut;
        return FtpOutcome::Stalled;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_COULDNT_SET_TYPE:
        // Connect names no file, so the same refusals count against the connection there.
        return kind == Kind::Connect ? FtpOutcome::ConnectFailed : FtpOutcome::RemoteFileFailed;
    default:
        return FtpOutcome::Failed;
    }
}

FtpOutcome FtpSession::Connect()
{
    CallState state;
    state.control = &m_control;
    return Run(m_impl->curl, m_login, m_control, Kind::Connect, "", state, m_impl->errorText, m_error);
}

FtpOutcome FtpSession::Find(const std::string& path, FtpFileInfo& info)
{
    info = {};
    CallState state;
    state.control = &m_control;
    FtpOutcome outcome = Run(m_impl->curl, m_login, m_control, Kind::Find, path, state, m_impl->errorText, m_error);
    if (outcome != FtpOutcome::Ok) return outcome;
    curl_off_t time = -1, size = -1;
    if (curl_easy_getinfo(m_impl->curl, CURLINFO_FILETIME_T, &time) == CURLE_OK && time > 0)
        info.modified = static_cast<std::time_t>(time);
    // Size 0 is a real answer, an empty file; -1 means the server gave none.
    if (curl_easy_getinfo(m_impl->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) == CURLE_OK && size >= 0)
        info.size = size;
    // A directory or a name the server does not know answers neither.
    if (info.modified == 0 && info.size < 0) return FtpOutcome::RemoteFileFailed;
    return FtpOutcome::Ok;
}

FtpOutcome FtpSession::Download(const std::string& path, const std::function<bool(const char*, std::size_t)>& sink)
{
    CallState state;
    state.control = &m_control;
    state.sink = &sink;
    return Run(m_impl->curl, m_login, m_control, Kind::Download, path, state, m_impl->errorText, m_error);
}

FtpOutcome FtpSession::Upload(const std::string& path, std::int64_t totalSize,
                              const std::function<long(char*, std::size_t)>& source)
{
    CallState state;
    state.control = &m_control;
    state.source = &source;
    return Run(m_impl->curl, m_login, m_control, Kind::Upload, path, state, m_impl->errorText, m_error, totalSize);
}

}  // namespace platform::net
