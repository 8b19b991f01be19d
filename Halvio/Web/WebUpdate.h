// Looks for a newer version of the program on the update server: fetches the server's table
// of contents, asks its window whether to download a newer file, downloads it beside the
// program and reports each step as WM_UPDATE_NOTIFY.
#pragma once

#include "Halvio/Web/WebClient.h"
#include "Thread.h"
#include "platform/core/Types.h"

#include <atomic>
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
};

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
    HRESULT Result() const { return m_result.load(); }
    // The program file whose time is compared (the running program by default); NewToc.lst
    // and the Download folder sit beside it.
    void SetProgramPath(const std::string& path) { m_programPath = path; }

private:
    void UpdateThrd();
    void Post(WPARAM code, LPARAM lParam);
    bool WaitForTransfer();

    mutable std::mutex m_lock;  // window, message, paths, and the client's container
    HWND m_window = nullptr;
    UINT m_message = 0;
    std::string m_downloadedPath;
    std::string m_runAfterPath;
    std::string m_programPath;
    CWebClient m_client;
    std::atomic<HRESULT> m_result{0};
    Thread m_thread;
};
