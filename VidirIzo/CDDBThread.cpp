#include "VidirIzo/CDDBThread.h"

#include <chrono>
#include <cstring>

void CDiscInfo::Clear()
{
    m_albumTitle.clear();
    m_albumArtist.clear();
    m_albumComposer.clear();
    m_albumGenre.clear();
    m_tracks.clear();
    m_urls.clear();
    m_status = CDDB_STATUS_ERROR;
}

void CThreadCDDB::Reset()
{
    {
        std::lock_guard lock(m_requestsLock);
        m_thread.requestStop();
    }
    m_wake.notify_all();
    m_thread.stop();
    m_container.Close();
    m_discInfo.Clear();
    m_resultReady = 0;
}

HRESULT CThreadCDDB::Start(const char* programFolder, HWND owner, int useFirstMatch)
{
    Reset();
    // A stop request ends a lookup under way instead of waiting for the server.
    m_container.SetCancelTest([this] { return m_thread.stopRequested(); });
    if (FAILED(m_container.Create(programFolder, owner, useFirstMatch))) {
        Reset();
        return E_FAIL;
    }
    m_thread.start([this] { ThreadMain(); }, "CThreadCDDB::threadMain");
    return S_OK;
}

void CThreadCDDB::Stop() { Reset(); }

BOOL CThreadCDDB::IsActive() const { return m_container.IsCreated() || m_thread.isRunning(); }

HRESULT CThreadCDDB::AddRequest(const char* toc)
{
    const char* text = toc ? toc : "";
    {
        std::lock_guard lock(m_requestsLock);
        for (int i = 0; i < m_requests.argc(); ++i)
            if (std::strcmp(m_requests.argv(i), text) == 0) return E_FAIL;
        m_requests.add(text);
    }
    m_wake.notify_all();
    return S_OK;
}

CDiscInfo* CThreadCDDB::GetResult() { return m_resultReady.load() ? &m_discInfo : nullptr; }

LONG CThreadCDDB::AcknowledgeResult()
{
    if (m_resultReady.load() && m_discInfo.m_status == CDDB_STATUS_SERVICEDOWN) {
        {
            std::lock_guard lock(m_requestsLock);
            m_requests.clear();
        }
        // The worker ended when it found the service down; with its control closed too, the
        // next request starts a new one instead of waiting in a list no one reads.
        Reset();
        return 1;
    }
    LONG old = m_resultReady.exchange(0);
    m_wake.notify_all();
    return old;
}

BOOL CThreadCDDB::IsIdle() const
{
    if (m_resultReady.load()) return 0;
    std::lock_guard lock(m_requestsLock);
    return m_requests.argc() == 0;
}

// Waits up to 100 ms for a request, an acknowledgement or a stop; true while the worker runs on.
bool CThreadCDDB::Wait()
{
    std::unique_lock lock(m_requestsLock);
    m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] {
        return m_thread.stopRequested() || (m_resultReady.load() == 0 && m_requests.argc() > 0);
    });
    return !m_thread.stopRequested();
}

void CThreadCDDB::ThreadMain()
{
    if (!m_container.IsServiceUp()) {
        m_discInfo.m_status = CDDB_STATUS_SERVICEDOWN;
        m_resultReady = 1;
        return;
    }
    while (Wait()) {
        if (m_resultReady.load()) continue;
        std::string toc;
        {
            std::lock_guard lock(m_requestsLock);
            if (m_requests.argc() == 0) continue;
            toc = m_requests.argv(0);
        }
        m_container.LookupDisc(toc.c_str(), m_discInfo);
        if (m_thread.stopRequested()) break;  // cut short by Stop: the request stays queued
        // The flag goes up before the request leaves the list, so the owner never sees the
        // worker idle with a result still to come.
        m_resultReady = 1;
        std::lock_guard lock(m_requestsLock);
        if (m_requests.argc() > 0 && toc == m_requests.argv(0)) m_requests.remove(0);
    }
}
