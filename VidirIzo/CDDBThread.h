// The CD lookup worker: the owner queues lookup strings, the worker looks one up at a time
// into its one result record and raises the result flag; the owner uses the record and
// acknowledges it, and only then is the next request taken.
#pragma once

#include "Argv.h"
#include "Thread.h"
#include "VidirIzo/CDDBContainer.h"
#include "VidirIzo/CDDBDiscInfo.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class CThreadCDDB {
public:
    CThreadCDDB() = default;
    ~CThreadCDDB() { Stop(); }
    CThreadCDDB(const CThreadCDDB&) = delete;
    CThreadCDDB& operator=(const CThreadCDDB&) = delete;

    // Creates the control and starts the worker; E_FAIL, with nothing running, when the
    // control cannot be created.
    HRESULT Start(const char* programFolder, HWND owner, int useFirstMatch);
    void Stop();
    BOOL IsActive() const;
    // E_FAIL when the same text is already queued.
    HRESULT AddRequest(const char* toc);
    // The record while a result waits, else nullptr.
    CDiscInfo* GetResult();
    LONG AcknowledgeResult();
    BOOL IsIdle() const;

private:
    void Reset();
    void ThreadMain();
    bool Wait();

    CCDDBContainer m_container;
    CDiscInfo m_discInfo;
    std::atomic<LONG> m_resultReady{0};
    Thread m_thread;
    mutable std::mutex m_requestsLock;
    std::condition_variable m_wake;
    strargv m_requests;
};
