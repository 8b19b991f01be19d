/*
 * Puts two front ends on CWebContainer, which runs one transfer at a time. CWebClient fills a
 * request with its notify window and starts it at once, so a new transfer ends the one before it.
 * CWebCommandQue keeps requests in a pending queue, and its worker starts each one, waits for it
 * to end and moves the successful ones to the finished queue, where the caller collects them with
 * PeekFinished and RemoveFinished.
 */
#include "Halvio/Web/WebClient.h"

#include <chrono>
#include <thread>
#include <utility>

CWebClient::~CWebClient() { m_container.Reset(); }

HRESULT CWebClient::SetNotifyWindow(HWND window)
{
    // A running transfer holds its own copy of the old window handle and would go on posting to
    // it, so it ends first.
    m_container.Reset();
    m_window = window;
    return S_OK;
}

void CWebClient::Reset() { m_container.Reset(); }

CWebRequest CWebClient::NewRequest() const
{
    // The constructor copies the current server, login and proxy settings, so each transfer uses
    // those in force when its request is made.
    CWebRequest request;
    request.notifyWindow = m_window;
    return request;
}

HRESULT CWebClient::DownloadFile(const char* remotePath, const char* localPath, std::time_t knownFileTime,
                                 std::uint32_t expectedSize)
{
    CWebRequest request = NewRequest();
    request.sourcePath = remotePath ? remotePath : "";
    request.destinationPath = localPath ? localPath : "";
    request.expectedSize = expectedSize;
    request.isDownload = 1;
    request.knownFileTime = static_cast<std::int32_t>(knownFileTime);
    return m_container.Start(request);
}

HRESULT CWebClient::DownloadZipTable(const char* zip, const char* localPath, std::time_t knownFileTime,
                                     std::function<bool(const std::string&)> accept)
{
    // With test mode off, "60601" becomes "ReadOnly/Zips/60601.tbl"; slashes in the text turn into
    // '_' and cannot add folders.
    std::string remote = MakeReadOnlyPath("Zips") + "/" + SafeFileName(zip ? zip : "") + ".tbl";
    return DownloadTable(remote.c_str(), localPath, knownFileTime, kMaxZipTableBytes, std::move(accept));
}

HRESULT CWebClient::DownloadTable(const char* remotePath, const char* localPath, std::time_t knownFileTime,
                                  std::uint64_t maxSize, std::function<bool(const std::string&)> accept)
{
    CWebRequest request = NewRequest();
    request.sourcePath = remotePath ? remotePath : "";
    request.destinationPath = localPath ? localPath : "";
    request.maxSize = maxSize;
    request.textTable = true;
    request.accept = std::move(accept);
    request.isDownload = 1;
    request.knownFileTime = static_cast<std::int32_t>(knownFileTime);
    return m_container.Start(request);
}

HRESULT CWebClient::UploadRegistration(const CUserInfo& info) { return m_container.UploadRegistration(info, NewRequest()); }

HRESULT CWebClient::UploadTechSupport(const CTechSupportRequest& request)
{
    return m_container.UploadTechSupport(request, NewRequest());
}

CWebCommandQue::~CWebCommandQue() { Stop(); }

HRESULT CWebCommandQue::Start(HWND window)
{
    // Cancel makes the container refuse new transfers while the old worker is being stopped. Reset
    // lifts that refusal, so it must follow the end of the worker, or the new one could start
    // nothing.
    m_container.Cancel();
    m_thread.stop();
    m_container.Reset();
    m_window = window;
    m_thread.start([this] { ThreadMain(); }, "CWebCommandQue::ThreadMain");
    return S_OK;
}

void CWebCommandQue::Stop()
{
    // Breaks off the current transfer, so that the worker leaves its polling loop soon and the
    // wait below is short.
    m_container.Cancel();
    m_thread.requestStop();
    m_pending.Wake();
    m_thread.waitForEnd();
    m_container.Reset();
    m_window = nullptr;
}

void CWebCommandQue::QueueDownload(std::uintptr_t cookie, const char* remotePath, const char* localPath)
{
    CWebRequest request;
    // Window and settings are taken now, not when the worker reaches the request.
    request.notifyWindow = m_window;
    request.cookie = cookie;
    request.sourcePath = remotePath ? remotePath : "";
    request.destinationPath = localPath ? localPath : "";
    request.isDownload = 1;
    m_pending.PushBack(std::move(request));
}

void CWebCommandQue::QueueBitmap(std::uintptr_t cookie, const char* bitmapName, const char* localPath)
{
    std::string remote = MakeReadOnlyPath("Bitmaps") + "/" + SafeFileName(bitmapName ? bitmapName : "");
    QueueDownload(cookie, remote.c_str(), localPath);
}

BOOL CWebCommandQue::PeekFinished(std::uintptr_t& cookie, std::string& localPath)
{
    return m_finished.PeekFirst([&](const CWebRequest& r) {
        cookie = r.cookie;
        localPath = r.destinationPath;
    });
}

void CWebCommandQue::RemoveFinished()
{
    m_finished.RemoveFirst();
}

size_t CWebCommandQue::PendingCount()
{
    return m_pending.Count();
}

void CWebCommandQue::ThreadMain()
{
    while (!m_thread.stopRequested()) {
        CWebRequest request;
        // Woken by a new request or by Stop; the time limit keeps the stop test going.
        if (!m_pending.TakeFirst(request, std::chrono::milliseconds(250))) continue;
        // Start fails only after Cancel, so this branch belongs to Stop and to a restart, not to a
        // transfer that went wrong.
        if (FAILED(m_container.Start(request))) {
            // The queue is being stopped: the request stays for the next start.
            m_pending.PushFront(std::move(request));
            continue;
        }
        while (m_container.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(55));
        // Failed and cancelled transfers are dropped without a retry; the window learns of them
        // through the notices alone.
        if (m_container.Result() >= 0) m_finished.PushBack(std::move(request));
    }
}
