// Looks for a newer version of the program on the update server: fetches the server's table
// of contents, asks its window whether to download a newer file, downloads it beside the
// program and reports each step as WM_UPDATE_NOTIFY.
#pragma once

#include "Halvio/Web/WebClient.h"
#include "Thread.h"
#include "platform/core/Types.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

constexpr UINT WM_UPDATE_NOTIFY = 0x855;
constexpr HRESULT UPDATE_E_SERVER_UNAVAILABLE = static_cast<HRESULT>(0x82EC0001u);

enum UpdateCode : WPARAM {
    UPDATE_IDLE = 0,
    UPDATE_CONNECTING = 1,
    UPDATE_TOC = 2,
    UPDATE_DOWNLOADING = 3,
    UPDATE_ABORTING = 4,
    UPDATE_AVAILABLE = 5,  // sent; a non-zero reply means download it
    UPDATE_READY = 6,
    UPDATE_UP_TO_DATE = 7,
    UPDATE_CANCELLED = 8,
    UPDATE_ERROR = 9,
    UPDATE_SERVER_UNAVAILABLE = 10,
    UPDATE_TIMEOUT = 11,
    // The offered program was saved in the program's Download folder and is not run: this
    // installation has no key to check its signature with. SavedPath() names the file.
    UPDATE_SAVED = 12,
};

// The profile value (section Internet) that holds the public Ed25519 key, 64 hexadecimal
// digits, with which a downloaded program must be signed before it runs.
constexpr const char* kUpdateKeySetting = "UpdateSigningKey";

// The rows of the table of contents: name, time, size, flags (bit 0: run the file), server
// path, local name, and the SHA-256 of the file in hexadecimal, which a file to be run must
// carry. Fields are split at ',' with '"' quoting.
class UpdateTocList {
public:
    bool Load(const std::string& path);
    void SetLines(std::vector<std::string> lines) { m_lines = std::move(lines); }
    size_t Count() const { return m_lines.size(); }

    int FindRow(const std::string& name) const;
    HRESULT GetRowFields(int row, std::vector<std::string>& fields) const;
    HRESULT GetName(int row, std::string& out) const;
    HRESULT GetTime(int row, std::uint32_t& out) const;
    HRESULT GetSize(int row, std::uint32_t& out) const;
    HRESULT GetFlags(int row, std::uint32_t& out) const;
    HRESULT GetRemotePath(int row, std::string& out) const;
    HRESULT GetLocalName(int row, std::string& out) const;
    HRESULT GetChecksum(int row, std::string& out) const;

    static std::vector<std::string> SplitRow(const std::string& line);
    // An unsigned number in C notation (decimal, 0x hexadecimal, 0 octal); the digits up to
    // the first one that does not belong, 0 when none.
    static std::uint32_t ParseNumber(const std::string& text);

private:
    HRESULT Field(int row, size_t index, size_t needed, std::string& out) const;
    std::vector<std::string> m_lines;
};

// SHA-256 of a file in lower-case hexadecimal; empty when it cannot be read.
std::string FileSha256(const std::string& path);

// True when `signature` (64 bytes) is a valid Ed25519 signature over the file's bytes made
// with the key whose public half is `publicKeyHex` (64 hexadecimal digits).
bool VerifyFileSignature(const std::string& path, const std::string& signature, const std::string& publicKeyHex);

// The local name of an offered update (its time on the server): "Halvio-update-<time>", with
// the offered name's extension when that is 1-8 letters or digits.
std::string UpdateFileName(std::uint32_t offered, const std::string& offeredName);

// The user's Downloads folder: $XDG_DOWNLOAD_DIR, else ~/Downloads.
std::string UserDownloadFolder();

class CWebUpdate {
public:
    CWebUpdate();
    virtual ~CWebUpdate();
    CWebUpdate(const CWebUpdate&) = delete;
    CWebUpdate& operator=(const CWebUpdate&) = delete;

    HRESULT Start(HWND window, UINT message);
    void Reset();
    BOOL IsRunning() const;
    void Cancel();
    // Read after the run has ended: the downloaded file to run, empty when none.
    std::string RunAfterPath() const;
    // The SHA-256 that the table of contents gave for that file.
    std::string RunAfterChecksum() const;
    // A program saved for the user without being run (UPDATE_SAVED), empty when none.
    std::string SavedPath() const;
    // True while the worker waits for the window's answer to UPDATE_AVAILABLE.
    bool IsAsking() const { return m_asking.load(); }
    HRESULT Result() const { return m_result.load(); }
    // The program file whose time is compared (the running program by default); NewToc.lst
    // and the Download folder sit beside it.
    void SetProgramPath(const std::string& path) { m_programPath = path; }

private:
    void UpdateThrd();
    // The steps of UpdateThrd, in their order; each does nothing once the run has failed.
    bool Ok() const { return m_result.load() >= 0; }
    void FetchToc(const std::string& tocPath, UpdateTocList& toc);
    // True when the server offers a program newer than ours by more than a day.
    bool Offered(const UpdateTocList& toc, std::uint32_t* offered, std::uint32_t* size) const;
    void AskToDownload(std::uint32_t size);
    void DownloadOffer(const UpdateTocList& toc, const std::string& programDir, std::uint32_t offered, std::uint32_t size);
    // The file's checksum, and its signature when the installation carries a key; an empty
    // `sigPath`: no place for the signature.
    bool IntegrityHolds(const std::string& file, const std::string& sigPath, const std::string& remotePath,
                        const std::string& expected, const std::string& key);
    void ReportEnd(bool update);
    // Asks the window (UPDATE_AVAILABLE) through the relay on the window's thread and waits
    // for the answer, or withdraws the question when the run is told to stop; 0 when withdrawn.
    LRESULT Ask(HWND window, UINT message, std::uint32_t size);
    LRESULT OnRelay();
    void Post(WPARAM code, LPARAM lParam);
    bool WaitForTransfer();
    // Downloads a server file into a local one; the container's code, or the start failure.
    HRESULT Fetch(const std::string& remotePath, const std::string& localPath, std::uint32_t size);

    mutable std::mutex m_lock;  // window, message, paths, and the client's container
    HWND m_window = nullptr;
    UINT m_message = 0;
    std::string m_downloadedPath;
    std::string m_runAfterPath;
    std::string m_runAfterChecksum;
    std::string m_savedPath;
    std::string m_programPath;
    std::atomic<bool> m_asking{false};
    // The question in flight: asked by the worker, answered by the relay on the window's
    // thread, withdrawn by a reset. Guarded by m_lock.
    struct Question {
        bool pending = false, taken = false, answered = false, withdrawn = false;
        HWND window = nullptr;
        UINT message = 0;
        std::uint32_t size = 0;
        LRESULT reply = 0;
    } m_question;
    std::condition_variable m_answered;
    HWND m_relay = nullptr;  // a message window on the thread that called Start
    CWebClient m_client;
    std::atomic<HRESULT> m_result{0};
    Thread m_thread;
};
