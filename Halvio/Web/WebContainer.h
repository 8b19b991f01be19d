// One file transfer with the update server, carried out on a worker thread of its own;
// progress and the outcome reach a window as WM_WEB_NOTIFY, and the final code stays in
// Result() for callers that poll.
#pragma once

#include "Thread.h"
#include "platform/core/Types.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

class CUserInfo;
class CTechSupportRequest;

constexpr UINT WM_WEB_NOTIFY = 0x541;

constexpr HRESULT WEB_S_REQUEST_CREATED = 0x011E0001;
constexpr HRESULT WEB_S_CONNECTED = 0x011E0002;
constexpr HRESULT WEB_S_PROGRESS = 0x011E0003;
constexpr HRESULT WEB_S_COMPLETE = 0x011E0004;
constexpr HRESULT WEB_S_FILE_TIME = 0x011E0005;
constexpr HRESULT WEB_S_THREAD_DONE = 0x011E0006;
constexpr HRESULT WEB_E_GENERAL = static_cast<HRESULT>(0x811E0000u);
constexpr HRESULT WEB_E_INIT = static_cast<HRESULT>(0x811E0001u);
constexpr HRESULT WEB_E_CONNECT = static_cast<HRESULT>(0x811E0002u);
constexpr HRESULT WEB_E_REMOTE_FILE = static_cast<HRESULT>(0x811E0004u);
constexpr HRESULT WEB_E_LOCAL_FILE = static_cast<HRESULT>(0x811E0005u);
constexpr HRESULT WEB_E_TIMEOUT = static_cast<HRESULT>(0x811E0006u);
constexpr HRESULT WEB_E_READ_TIMEOUT = static_cast<HRESULT>(0x811E0007u);
constexpr HRESULT WEB_E_WRITE_TIMEOUT = static_cast<HRESULT>(0x811E0008u);
constexpr HRESULT WEB_E_CANCELLED = static_cast<HRESULT>(0x811E0009u);
constexpr HRESULT WEB_E_NOT_NEWER = static_cast<HRESULT>(0x811E000Au);
constexpr HRESULT WEB_E_ACCESS_DENIED = static_cast<HRESULT>(0x811E000Bu);
// A downloaded program whose checksum or signature does not verify.
constexpr HRESULT WEB_E_INTEGRITY = static_cast<HRESULT>(0x811E000Cu);
// A downloaded file that cannot be what was asked for: larger than its kind can be, empty, or
// (for a table) not text.
constexpr HRESULT WEB_E_BAD_FILE = static_cast<HRESULT>(0x811E000Du);
// A download that ended before the whole file had come (shorter than the server said).
constexpr HRESULT WEB_E_INCOMPLETE = static_cast<HRESULT>(0x811E000Eu);

// The largest station tables there are, with room to spare: a ZIP code's AM/FM table is a
// few hundred lines, the web-station table some ten thousand.
constexpr std::uint64_t kMaxZipTableBytes = 4u << 20;
constexpr std::uint64_t kMaxWebTableBytes = 32u << 20;

struct CWebRequest {
    CWebRequest();

    std::uintptr_t cookie = 0;
    std::string agentName = "Halvio";
    HWND notifyWindow = nullptr;
    std::string proxyHost;
    std::uint16_t proxyPort = 0;
    std::string userName;
    std::string ftpPass;
    std::string hostName;  // may carry ":port"; 21 otherwise
    std::string sourcePath;
    std::string destinationPath;
    std::uint32_t expectedSize = 0;
    // A download larger than this (0: no bound) is stopped and fails with WEB_E_BAD_FILE.
    std::uint64_t maxSize = 0;
    // A download that must be a text table: any byte of another kind, or no byte at all,
    // fails it with WEB_E_BAD_FILE.
    bool textTable = false;
    // A check of the whole downloaded file, run on the transfer's thread before the file
    // takes the destination's place; false fails the download with WEB_E_BAD_FILE.
    std::function<bool(const std::string& path)> accept;
    BOOL isDownload = 0;
    std::int32_t knownFileTime = 0;
    BOOL deleteSourceAfter = 0;
    std::uint32_t timeoutMs = 0;
    // How long a read or write may move no data before it ends (0x811E0007 / 0x811E0008).
    std::uint32_t stallMs = 60000;
};

// Process-wide settings read by the request's defaults. LoadWebSettings reads them from the
// profile: Internet/WebServerIP (server), Internet/WebServerUser (login, empty = anonymous),
// UserInfo/EMail (password), Internet/ProxyServer ("ftp=host:port;http=host:port" or
// "host:port"), Internet/Test (read area "TestReadOnly/"). Logins are never traced.
void LoadWebSettings(const std::string& profilePath);
void SetWebServer(const std::string& host);
void SetWebLogin(const std::string& user, const std::string& password);
void SetWebProxySetting(const std::string& text);
void SetWebTestMode(bool test);
std::string WebServer();
std::string WebUser();
std::string WebPassword();
constexpr const char* kDefaultWebServer = "update.velk.example";
constexpr const char* kDefaultWebPassword = "kelvorne";
constexpr const char* kWriteArea = "WriteOnly/";

// The read-area prefix followed by subPath; buffer holds 256 characters or more.
char* MakeReadOnlyPath(char* buffer, const char* subPath);
std::string MakeReadOnlyPath(const std::string& subPath);

BOOL IsInternetConnected();
BOOL AttemptInternetConnect();
// The proxy of the setting for a scheme prefix such as "ftp=" or "http=".
HRESULT GetProxyForScheme(std::string& host, std::uint16_t& port, const char* schemePrefix);
// The rules behind it, on a given setting text.
HRESULT ParseProxySetting(const std::string& text, const char* schemePrefix, std::string& host,
                          std::uint16_t& port);
const char* GetWebErrorText(HRESULT code);

// Fields of a list split at `separator`; double quotes group, and are dropped.
std::vector<std::string> SplitQuotedFields(const std::string& text, char separator);

// Outside text made into one safe file name: no '/', no control characters, never "." or
// ".."; empty stays empty.
std::string SafeFileName(const std::string& name);

// A new, empty temporary file for an upload in the private folder "uploads" of the runtime
// folder: a random name made with O_EXCL (mode 0600), so no planted file or link is followed
// and a read-only current folder does not matter. Empty when none can be made.
std::string MakeUploadTempFile();

class CWebContainer {
public:
    CWebContainer();
    virtual ~CWebContainer();
    CWebContainer(const CWebContainer&) = delete;
    CWebContainer& operator=(const CWebContainer&) = delete;

    HRESULT Start(const CWebRequest& request);
    void Reset();
    void Cancel();
    bool IsRunning() const { return m_thread.isRunning(); }
    // Waits, without stopping it, until the running transfer has ended.
    void WaitForEnd() { m_thread.waitForEnd(); }
    HRESULT Result() const { return m_result.load(); }
    // The deadline's length that Start fixed for the last transfer.
    std::uint32_t TimeoutMs() const { return m_timeoutMs; }

    HRESULT DownloadBitmap(const std::string& name, CWebRequest request);
    HRESULT UploadRegistration(const CUserInfo& info, CWebRequest request);
    HRESULT UploadTechSupport(const CTechSupportRequest& support, CWebRequest request);

private:
    void Run();

    std::atomic<bool> m_cancelled{false};
    CWebRequest m_request;
    std::uint64_t m_deadlineMs = 0;
    std::uint32_t m_timeoutMs = 0;
    std::atomic<HRESULT> m_result{E_FAIL};
    Thread m_thread;
};
