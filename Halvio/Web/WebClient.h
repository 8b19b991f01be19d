// The front end that dialogs embed for their transfers, and the process-wide queue of
// downloads served one after another.
#pragma once

#include "Halvio/Web/WebContainer.h"

#include "Halvio/Web/LockedQueue.h"

class CWebClient {
public:
    CWebClient() = default;
    virtual ~CWebClient();

    HRESULT SetNotifyWindow(HWND window);
    void Reset();
    HRESULT DownloadFile(const char* remotePath, const char* localPath, std::time_t knownFileTime,
                         std::uint32_t expectedSize);
    HRESULT DownloadZipTable(const char* zip, const char* localPath, std::time_t knownFileTime,
                             std::function<bool(const std::string&)> accept = {});
    // A station table: text, at most maxSize bytes, and passing `accept` when given, or it
    // fails with WEB_E_BAD_FILE and the file at localPath stays as it was.
    HRESULT DownloadTable(const char* remotePath, const char* localPath, std::time_t knownFileTime,
                          std::uint64_t maxSize, std::function<bool(const std::string&)> accept = {});
    HRESULT UploadRegistration(const CUserInfo& info);
    HRESULT UploadTechSupport(const CTechSupportRequest& request);

    CWebContainer& Container() { return m_container; }

private:
    CWebRequest NewRequest() const;

    HWND m_window = nullptr;
    CWebContainer m_container;
};

class CWebCommandQue {
public:
    CWebCommandQue() = default;
    virtual ~CWebCommandQue();

    HRESULT Start(HWND window);
    void Stop();
    void QueueDownload(std::uintptr_t cookie, const char* remotePath, const char* localPath);
    // The bitmap name is reduced to one safe file name before it names anything.
    void QueueBitmap(std::uintptr_t cookie, const char* bitmapName, const char* localPath);
    BOOL PeekFinished(std::uintptr_t& cookie, std::string& localPath);
    void RemoveFinished();
    size_t PendingCount();

private:
    void ThreadMain();

    HWND m_window = nullptr;
    CWebContainer m_container;
    Thread m_thread;
    LockedQueue<CWebRequest> m_pending;
    LockedQueue<CWebRequest> m_finished;
};
