/*
 * Runs one FTP transfer at a time on a worker thread and reports it to a window by posted
 * messages. The process-wide settings are copied into each CWebRequest as it is constructed; Start
 * stores the request, sets the deadline and launches Run, which connects, calls DownloadFile or
 * UploadFile and maps the session's outcome to a result code. Cancel blocks further starts until
 * Reset. The rest are helpers for proxy settings, remote paths, field splitting, file names and
 * temporary files.
 */
#include "Halvio/Web/WebContainer.h"

#include "Diag.h"
#include "platform/core/Folders.h"
#include "platform/core/Window.h"
#include "platform/net/Ftp.h"
#include "platform/os/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

namespace {

// Shared by the whole process; the functions below hold m while they touch the other fields.
struct WebSettings {
    std::mutex m;
    std::string server;
    std::string user;
    std::string password = kDefaultWebPassword;
    std::string proxy;
    // Ends in a slash because MakeReadOnlyPath appends the sub-path directly.
    std::string readArea = "ReadOnly/";
};

WebSettings& Settings()
{
    static WebSettings s;
    return s;
}

using platform::net::FtpOutcome;

void Notify(HWND window, HRESULT code, LPARAM lParam)
{
    // The step through uint32_t keeps a negative failure code from being sign-extended in a wider
    // WPARAM, so the receiver sees the plain 32-bit code.
    if (window) PostMessage(window, WM_WEB_NOTIFY, static_cast<WPARAM>(static_cast<std::uint32_t>(code)), lParam);
}

// Failure codes of one kind of call, by outcome.
struct CodeMap {
    // Callers fill these by position, so the order must not change.
    HRESULT connect, remote, local, stalled;
};

// Only four outcomes depend on the kind of call; time-out, partial and cancelled have the same
// code for all of them.
HRESULT MapOutcome(FtpOutcome outcome, const CodeMap& map)
{
    switch (outcome) {
    case FtpOutcome::Ok: return S_OK;
    case FtpOutcome::ConnectFailed: return map.connect;
    case FtpOutcome::RemoteFileFailed: return map.remote;
    case FtpOutcome::LocalFailed: return map.local;
    case FtpOutcome::TimedOut: return WEB_E_TIMEOUT;
    case FtpOutcome::Stalled: return map.stalled;
    case FtpOutcome::Partial: return WEB_E_INCOMPLETE;
    case FtpOutcome::Cancelled: return WEB_E_CANCELLED;
    case FtpOutcome::Failed: break;
    }
    return E_FAIL;
}

// length must not be zero, which Block checks first. 512 of 2048 bytes gives 25.
LPARAM Percent(std::uint64_t total, std::uint64_t length)
{
    return static_cast<LPARAM>(static_cast<std::uint32_t>(total * 100 / length));
}

// Progress notices of one transfer: at most one each 100 ms, and always the last block's, so
// that a large file does not flood the window with one notice per block.
class ProgressNotices {
public:
    ProgressNotices(HWND window, std::uint64_t length) : m_window(window), m_length(length) {}
    void Block(std::uint64_t total)
    {
        // Without a known length no percentage exists, so no progress is posted.
        if (!m_length) return;
        std::uint64_t now = platform::net::FtpNowMs();
        bool last = total >= m_length;
        // With blocks at 0, 40 and 120 ms, the first and third are posted. m_posted lets the first
        // one through whatever the clock says.
        if (!last && m_posted && now - m_lastMs < 100) return;
        m_posted = true;
        m_lastMs = now;
        Notify(m_window, WEB_S_PROGRESS, Percent(total, m_length));
    }

private:
    HWND m_window;
    std::uint64_t m_length;
    std::uint64_t m_lastMs = 0;
    bool m_posted = false;
};

}  // namespace

void LoadWebSettings(const std::string& profilePath)
{
    const char* p = profilePath.c_str();
    char buffer[1024];
    GetPrivateProfileString("Internet", "WebServerIP", "", buffer, sizeof buffer, p);
    SetWebServer(buffer);
    std::string server = buffer;
    GetPrivateProfileString("Internet", "WebServerUser", "", buffer, sizeof buffer, p);
    std::string user = buffer;
    GetPrivateProfileString("UserInfo", "EMail", "", buffer, sizeof buffer, p);
    // The user's e-mail serves as the FTP password; when it is empty, SetWebLogin puts the default
    // in its place.
    SetWebLogin(user, buffer);
    GetPrivateProfileString("Internet", "ProxyServer", "", buffer, sizeof buffer, p);
    SetWebProxySetting(buffer);
    SetWebTestMode(GetPrivateProfileInt("Internet", "Test", 0, p) != 0);
}

void SetWebServer(const std::string& host)
{
    std::lock_guard lock(Settings().m);
    // An empty host is stored as it is; WebServer supplies the default on reading.
    Settings().server = host.substr(0, 1023);
}

void SetWebLogin(const std::string& user, const std::string& password)
{
    std::lock_guard lock(Settings().m);
    Settings().user = user;
    Settings().password = password.empty() ? kDefaultWebPassword : password.substr(0, 1023);
}

void SetWebProxySetting(const std::string& text)
{
    std::lock_guard lock(Settings().m);
    Settings().proxy = text;
}

void SetWebTestMode(bool test)
{
    std::lock_guard lock(Settings().m);
    Settings().readArea = test ? "TestReadOnly/" : "ReadOnly/";
}

std::string WebServer()
{
    std::lock_guard lock(Settings().m);
    return Settings().server.empty() ? kDefaultWebServer : Settings().server;
}

std::string WebUser()
{
    std::lock_guard lock(Settings().m);
    return Settings().user;
}

std::string WebPassword()
{
    std::lock_guard lock(Settings().m);
    return Settings().password;
}

// Takes a copy of the settings, so later changes do not reach a request already made. When no
// proxy is found, proxyHost stays empty, which Run takes as a direct connection.
CWebRequest::CWebRequest()
{
    ftpPass = WebPassword();
    hostName = WebServer();
    userName = WebUser();
    GetProxyForScheme(proxyHost, proxyPort, "ftp=");
}

char* MakeReadOnlyPath(char* buffer, const char* subPath)
{
    std::string path = MakeReadOnlyPath(std::string(subPath ? subPath : ""));
    // The buffer must hold 256 bytes; a longer path is cut and still ends in a zero.
    std::snprintf(buffer, 256, "%s", path.c_str());
    return buffer;
}

std::string MakeReadOnlyPath(const std::string& subPath)
{
    std::lock_guard lock(Settings().m);
    return Settings().readArea + subPath;
}

BOOL IsInternetConnected()
{
    // Connected when the route table holds a default route that is up.
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // heading
    while (std::getline(routes, line)) {
        char iface[64] = {};
        unsigned long destination = 1, gateway = 0, flags = 0;
        // The columns are hexadecimal: destination 00000000 with flags 0003 passes, since the low
        // flag bit marks a route that is up.
        if (std::sscanf(line.c_str(), "%63s %lx %lx %lx", iface, &destination, &gateway, &flags) == 4 &&
            destination == 0 && (flags & 1))
            return 1;
    }
    return 0;
}

BOOL AttemptInternetConnect() { return 1; }

// Takes either one "host:port" for every scheme or a list by scheme: "ftp=px:2121;http=px:80" with
// the prefix "ftp=" gives px and 2121. A port is required. On failure host is empty and port is 0.
HRESULT ParseProxySetting(const std::string& text, const char* schemePrefix, std::string& host, std::uint16_t& port)
{
    host.clear();
    port = 0;
    std::vector<std::string> fields = SplitQuotedFields(text, ';');
    std::string chosen;
    if (fields.size() == 1 && fields[0].find('=') == std::string::npos) {
        chosen = fields[0];
    } else {
        std::string prefix = schemePrefix ? schemePrefix : "";
        bool found = false;
        for (const auto& f : fields)
            if (f.compare(0, prefix.size(), prefix) == 0) {
                chosen = f.substr(prefix.size());
                found = true;
                break;
            }
        if (!found) return E_FAIL;
    }
    size_t colon = chosen.rfind(':');
    if (colon == std::string::npos) return E_FAIL;
    unsigned value = 0;
    const char* first = chosen.data() + colon + 1;
    const char* last = chosen.data() + chosen.size();
    auto [end, ec] = std::from_chars(first, last, value);
    // Refuses an empty number, trailing text as in "80x", and values such as 65536 that the cast
    // to 16 bits would turn into another port.
    if (ec != std::errc() || end != last || value > 65535) return E_FAIL;
    host = chosen.substr(0, colon);
    port = static_cast<std::uint16_t>(value);
    return S_OK;
}

namespace {

// The desktop's proxy for a scheme as the environment gives it to every program started from
// the session: "host:port" or "http://[user@]host:port/"; no port means 80.
HRESULT EnvironmentProxy(const char* schemePrefix, std::string& host, std::uint16_t& port)
{
    // Any prefix other than "ftp=" is served from the HTTP variables.
    const bool ftp = schemePrefix && std::string(schemePrefix) == "ftp=";
    static constexpr const char* kFtp[] = {"ftp_proxy", "FTP_PROXY"};
    static constexpr const char* kHttp[] = {"http_proxy", "HTTP_PROXY"};
    const char* text = nullptr;
    const char* const* names = ftp ? kFtp : kHttp;
    // The lower-case name wins; a variable that is set but empty is passed over.
    for (int i = 0; i < 2; ++i)
        if ((text = std::getenv(names[i])) && *text) break;
    if (!text || !*text) return E_FAIL;
    std::string value = text;
    if (const size_t scheme = value.find("://"); scheme != std::string::npos) value.erase(0, scheme + 3);
    if (const size_t slash = value.find('/'); slash != std::string::npos) value.erase(slash);
    if (const size_t at = value.rfind('@'); at != std::string::npos) value.erase(0, at + 1);
    if (value.empty()) return E_FAIL;
    if (value.find(':') == std::string::npos) value += ":80";
    return ParseProxySetting(value, schemePrefix, host, port) == S_OK && !host.empty() ? S_OK : E_FAIL;
}

}  // namespace

HRESULT GetProxyForScheme(std::string& host, std::uint16_t& port, const char* schemePrefix)
{
    std::string text;
    {
        std::lock_guard lock(Settings().m);
        // Copied under the lock, so that parsing runs without holding it.
        text = Settings().proxy;
    }
    // A setting that is present decides alone: if it names no proxy for this scheme, the
    // environment is not asked.
    if (!text.empty()) return ParseProxySetting(text, schemePrefix, host, port);
    host.clear();
    port = 0;
    if (EnvironmentProxy(schemePrefix, host, port) == S_OK) return S_OK;
    // A value such as ":80" fails only after the port has been stored, so both are cleared again.
    host.clear();
    port = 0;
    return E_FAIL;
}

const char* GetWebErrorText(HRESULT code)
{
    switch (static_cast<std::uint32_t>(code)) {
    case 0: return "No Error.";
    case 0x011E0001u: return "Internet request has been created.";
    case 0x011E0002u: return "A connection to the server has been established.";
    case 0x011E0003u: return "File transfer in progress.";
    case 0x011E0004u: return "File transfer complete.";
    case 0x011E0005u: return "New file time established.";
    case 0x011E0006u: return "Internet thread completed.";
    case 0x811E0000u: return "General Internet error.";
    case 0x811E0001u: return "Unable to initialize Internet functions.";
    case 0x811E0002u: return "Unable to connect to the server.";
    case 0x811E0004u: return "Unable to open a file on the server.";
    case 0x811E0005u: return "Unable to open a local file.";
    case 0x811E0007u: return "The connection timed out reading a file.";
    case 0x811E0008u: return "The connection timed out writing a file.";
    case 0x811E0009u: return "The operation was cancelled.";
    case 0x811E000Au: return "The file on the server is older than the current file.";
    case 0x811E000Bu: return "Access is denied to the resource on the server.";
    case 0x811E000Cu: return "The downloaded file failed its integrity check.";
    case 0x811E000Du: return "The downloaded file is not usable.";
    case 0x811E000Eu: return "The downloaded file arrived incomplete.";
    default: return "Unknown error";
    }
}

// Quotes switch separation off and on and are dropped from the fields: a,"b,c" split at commas
// gives a and b,c. Empty fields are kept, and empty text gives one empty field.
std::vector<std::string> SplitQuotedFields(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        else if (c == separator && !quoted) {
            fields.push_back(field);
            field.clear();
        } else field += c;
    }
    fields.push_back(field);
    return fields;
}

// Makes a single path component: "../x" becomes ".._x". Bytes from 0x80 up pass unchanged, so
// UTF-8 names survive; an empty name stays empty.
std::string SafeFileName(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) out += (c < 0x20 || c == 0x7f || c == '/' || c == '\\') ? '_' : static_cast<char>(c);
    if (out == "." || out == "..") out = "_";
    return out;
}

// Returns the path of a new empty file, or an empty string on failure. The caller must see that
// the file is deleted.
std::string MakeUploadTempFile()
{
    std::string runtime = platform::RuntimeDir();
    if (runtime.empty()) return {};
    std::string folder = runtime + "/uploads";
    if (!platform::MakeDirs(folder, 0700)) return {};
    std::string pattern = folder + "/upload-XXXXXX";
    // mkstemp replaces the X's in the string itself, so pattern holds the real name afterwards.
    int fd = mkstemp(pattern.data());
    if (fd < 0) return {};
    close(fd);
    return pattern;
}

CWebContainer::CWebContainer() = default;

// Ends the worker before the members it uses are destroyed.
CWebContainer::~CWebContainer() { Reset(); }

HRESULT CWebContainer::Start(const CWebRequest& request)
{
    // After Cancel every start is refused until Reset.
    if (m_cancelled) return E_ABORT;
    // Run reads m_request without a lock, so the previous run must end before the request is
    // replaced.
    m_thread.stop();
    m_request = request;
    std::uint32_t timeout = request.timeoutMs;
    if (timeout == 0) {
        // One millisecond per expected byte, but at least 250000: 1000000 bytes get 1000000 ms,
        // 100000 bytes get 250000 ms.
        if (request.isDownload && request.expectedSize) timeout = request.expectedSize;
        if (timeout < 250000) timeout = 250000;
    }
    m_timeoutMs = timeout;
    m_deadlineMs = platform::net::FtpNowMs() + timeout;
    // Set before the thread starts, or it could overwrite the result of a quick run.
    m_result = E_FAIL;
    m_thread.start([this] { Run(); }, "CWebContainer::WebThrd");
    return S_OK;
}

void CWebContainer::Reset()
{
    m_cancelled = false;
    m_thread.stop();
}

void CWebContainer::Cancel()
{
    // The flag goes up before the stop, so that a Start coming after it is refused instead of
    // beginning another transfer.
    m_cancelled = true;
    m_thread.stop();
}

namespace {

// Looks the file up, receives it into a temporary file, checks it, and then renames it over the
// destination. The steps share code: once it is no longer S_OK, the later ones are skipped and the
// temporary file is removed.
HRESULT DownloadFile(platform::net::FtpSession& session, const CWebRequest& r, Thread& thread)
{
    CommentPrintf("Finding file %s\n", r.sourcePath.c_str());
    platform::net::FtpFileInfo info;
    FtpOutcome found = session.Find(r.sourcePath, info);
    CommentPrintf("Find done\n");
    HRESULT code = S_OK;
    if (found == FtpOutcome::Cancelled) code = WEB_E_CANCELLED;
    else if (found == FtpOutcome::TimedOut) code = WEB_E_TIMEOUT;
    // Other lookup failures are not fatal: the download is still tried, without the server's time
    // and size to check against.
    std::time_t serverTime = found == FtpOutcome::Ok ? info.modified : 0;
    // Equal times count as not newer. A zero on either side means unknown and switches the test
    // off.
    if (code == S_OK && r.knownFileTime != 0 && serverTime != 0 && r.knownFileTime >= serverTime)
        code = WEB_E_NOT_NEWER;
    // The bytes go to a file of this run's own beside the destination, which takes the
    // destination's name only when whole: a failed download never costs the file there.
    std::string temp;
    if (code == S_OK) {
        // mkostemp changes its template in place, so it needs a writable copy with a terminating
        // zero.
        std::vector<char> name(r.destinationPath.begin(), r.destinationPath.end());
        const std::string tail = ".dl-XXXXXX";
        name.insert(name.end(), tail.begin(), tail.end());
        name.push_back('\0');
        const int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            temp = name.data();
            ::fchmod(fd, 0644);
        }
        std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        // When fdopen fails the descriptor still belongs to this function.
        if (fd >= 0 && !file) ::close(fd);
        if (!file) {
            code = WEB_E_LOCAL_FILE;
        } else if (r.maxSize && found == FtpOutcome::Ok && info.size > 0 &&
                   static_cast<std::uint64_t>(info.size) > r.maxSize) {
            // The announced size is already over the limit, so no content is fetched.
            CommentPrintf("CWebContainer::DownloadFile %s: %lld bytes, more than %llu: refused\n", r.sourcePath.c_str(),
                          static_cast<long long>(info.size), static_cast<unsigned long long>(r.maxSize));
            std::fclose(file);
            code = WEB_E_BAD_FILE;
        } else {
            // The caller's size is preferred, but for progress only; the completeness test below
            // uses the server's size.
            std::uint64_t length = r.expectedSize;
            if (length == 0 && found == FtpOutcome::Ok && info.size > 0) length = static_cast<std::uint64_t>(info.size);
            CommentPrintf("FileLen = %ld\n", static_cast<long>(length));
            std::uint64_t total = 0;
            bool writeFailed = false, unusable = false;
            ProgressNotices progress(r.notifyWindow, length);
            // Returning false ends the transfer; writeFailed and unusable record why, since the
            // session's outcome alone cannot tell.
            auto sink = [&](const char* data, std::size_t n) {
                if (thread.stopRequested()) return false;
                // Stopped at the first byte that shows it is not what was asked for, never
                // written to the end.
                if (r.maxSize && total + n > r.maxSize) unusable = true;
                // In a table, control bytes other than tab, CR, LF and 0x1A mean that it is not
                // text; bytes from 0x20 up pass.
                for (std::size_t i = 0; r.textTable && !unusable && i < n; ++i) {
                    const auto c = static_cast<unsigned char>(data[i]);
                    unusable = c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1A;
                }
                if (unusable) return false;
                if (std::fwrite(data, 1, n, file) != n) {
                    writeFailed = true;
                    return false;
                }
                total += n;
                progress.Block(total);
                return true;
            };
            FtpOutcome outcome = session.Download(r.sourcePath, sink);
            // The sink also refuses data on a stop request, so LocalFailed without a write error
            // is read as a cancellation.
            if (outcome == FtpOutcome::LocalFailed && !writeFailed) outcome = FtpOutcome::Cancelled;
            code = MapOutcome(outcome, {WEB_E_REMOTE_FILE, WEB_E_REMOTE_FILE, WEB_E_LOCAL_FILE, WEB_E_READ_TIMEOUT});
            // Cut short: fewer bytes than the server said.
            const bool shortened = found == FtpOutcome::Ok && info.size > 0 && total != static_cast<std::uint64_t>(info.size);
            if (!unusable && code == S_OK && shortened) {
                CommentPrintf("CWebContainer::DownloadFile %s: incomplete after %llu of %lld bytes\n", r.sourcePath.c_str(),
                              static_cast<unsigned long long>(total), static_cast<long long>(info.size));
                code = WEB_E_INCOMPLETE;
            }
            // A table of none is no table.
            if (unusable || (code == S_OK && r.textTable && total == 0)) {
                CommentPrintf("CWebContainer::DownloadFile %s: not usable after %llu bytes\n", r.sourcePath.c_str(),
                              static_cast<unsigned long long>(total));
                // Replaces the cancelled code that a refusal of unusable data has left by now.
                code = WEB_E_BAD_FILE;
            }
            CommentPrintf("CWebContainer::DownloadFile Closing source handle.\n");
            // Closed before accept runs, because accept opens the file by name and must find the
            // buffered bytes in it.
            if (std::fclose(file) != 0 && code == S_OK) code = WEB_E_LOCAL_FILE;
            if (code == S_OK && r.accept && !r.accept(temp)) {
                CommentPrintf("CWebContainer::DownloadFile %s: its content is not usable\n", r.sourcePath.c_str());
                code = WEB_E_BAD_FILE;
            }
        }
    }
    // The file takes the server's time before the rename, so it never stands at the destination
    // with the time of the download.
    if (code == S_OK && serverTime != 0) {
        struct timespec times[2] = {{serverTime, 0}, {serverTime, 0}};
        utimensat(AT_FDCWD, temp.c_str(), times, 0);
    }
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // replaces the old file in one step.
    if (code == S_OK && std::rename(temp.c_str(), r.destinationPath.c_str()) != 0) code = WEB_E_LOCAL_FILE;
    if (FAILED(code)) {
        CommentPrintf("CWebContainer::DownloadFile Deleting the partial file.\n");
        if (!temp.empty()) ::unlink(temp.c_str());
        return code;
    }
    // Posted after the rename, so the time refers to the file now in place.
    if (serverTime != 0) Notify(r.notifyWindow, WEB_S_FILE_TIME, static_cast<LPARAM>(serverTime));
    return code;
}

HRESULT UploadFile(platform::net::FtpSession& session, const CWebRequest& r, Thread& thread)
{
    std::FILE* file = std::fopen(r.sourcePath.c_str(), "rb");
    if (!file) return WEB_E_LOCAL_FILE;
    struct stat st {};
    // A failed fstat gives length 0, and then no progress is posted.
    std::uint64_t length = fstat(fileno(file), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    std::uint64_t total = 0;
    bool stopped = false;
    ProgressNotices progress(r.notifyWindow, length);
    // Returns the number of bytes supplied, 0 at the end of the file and -1 to break off.
    auto source = [&](char* data, std::size_t room) -> long {
        if (thread.stopRequested()) {
            stopped = true;
            return -1;
        }
        std::size_t n = std::fread(data, 1, std::min<std::size_t>(room, 4096), file);
        if (n == 0 && std::ferror(file)) return -1;
        total += n;
        if (n) progress.Block(total);
        return static_cast<long>(n);
    };
    FtpOutcome outcome = session.Upload(r.destinationPath, static_cast<std::int64_t>(length), source);
    // A read error also returns -1, so the flag is what tells a stop from a local failure.
    if (stopped) outcome = FtpOutcome::Cancelled;
    std::fclose(file);
    return MapOutcome(outcome, {WEB_E_REMOTE_FILE, WEB_E_REMOTE_FILE, WEB_E_LOCAL_FILE, WEB_E_WRITE_TIMEOUT});
}

}  // namespace

// The worker's body. The reference to m_request stays good because Start ends this thread before
// it assigns a new request.
void CWebContainer::Run()
{
    const CWebRequest& r = m_request;
    platform::net::FtpLogin login;
    login.agent = r.agentName;
    login.user = r.userName.empty() ? "anonymous" : r.userName;
    login.password = r.ftpPass;
    login.host = r.hostName;
    if (!r.proxyHost.empty()) {
        // The proxy's own port when the setting names one.
        login.host = r.proxyHost;
        login.port = r.proxyPort ? r.proxyPort : 21;
        // The proxy learns the real server from the user name: "anonymous" becomes "anonymous@"
        // followed by the host name.
        login.user += "@" + r.hostName;
    }
    platform::net::FtpControl control;
    control.cancelled = [this] { return m_thread.stopRequested(); };
    control.deadlineMs = m_deadlineMs;
    // Whole seconds, at least one: 1500 ms gives 1, and 400 ms would give 0 and is raised to 1.
    control.stallSeconds = std::max<long>(1, static_cast<long>(r.stallMs / 1000));
    platform::net::FtpSession session(login, control);

    HRESULT code = MapOutcome(session.Connect(), {WEB_E_CONNECT, WEB_E_CONNECT, WEB_E_CONNECT, WEB_E_TIMEOUT});
    if (code == S_OK) {
        Notify(r.notifyWindow, WEB_S_CONNECTED, 0);
        code = r.isDownload ? DownloadFile(session, r, m_thread) : UploadFile(session, r, m_thread);
    }
    if (FAILED(code)) CommentPrintf("SRWEB> Error code = %d (%s)\n", static_cast<int>(code), session.LastError().c_str());
    // Every success ends as one code, so Result is non-negative exactly when the transfer worked.
    if (!FAILED(code)) code = WEB_S_COMPLETE;

    Notify(r.notifyWindow, code, 0);
    // Stored before the last notice, so a window that handles WEB_S_THREAD_DONE can already read
    // it.
    m_result = code;
    // Runs after failures too, even a failed connection, so the flag suits only a source file made
    // for this transfer.
    if (r.deleteSourceAfter) {
        CommentPrintf("Deleting the temporary file %s\n", r.sourcePath.c_str());
        std::remove(r.sourcePath.c_str());
    }
    Notify(r.notifyWindow, WEB_S_THREAD_DONE, static_cast<LPARAM>(code));
    CommentPrintf("CWebContainer::WebThrd Done.\n");
}

// Fills in the remote side only; destinationPath and the notify window must already be set in the
// request.
HRESULT CWebContainer::DownloadBitmap(const std::string& name, CWebRequest request)
{
    request.sourcePath = MakeReadOnlyPath("Bitmaps") + "/" + name;
    request.isDownload = 1;
    return Start(request);
}
