// Looks up the stream address behind a web station's directory page: a queue of lookups
// served by one worker, answers picked up by the main window's timer.
#pragma once

#include "Halvio/Web/LockedQueue.h"
#include "Thread.h"
#include "platform/core/Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CVTunerRequest {
    std::uintptr_t cookie = 0;
    std::string url;
    std::string streamUrl;
    void Clear() { *this = CVTunerRequest(); }
};

class CVTunerWebQue {
public:
    CVTunerWebQue() = default;
    virtual ~CVTunerWebQue();

    HRESULT Start();
    void Stop();
    void QueueLookup(std::uintptr_t cookie, const char* url);
    BOOL PeekResult(std::uintptr_t& cookie, std::string& streamUrl);
    void RemoveResult();

    // The address's page over HTTP, then the stream address in it.
    HRESULT GetStreamURL(const char* url, std::string& result, const char* prefixList);
    HRESULT HttpGet(const char* url, std::string& reply);

    // A stream address worth keeping: http, https or icy, bounded, with no blanks or markup.
    static bool IsPlainStreamUrl(const std::string& url);
    static HRESULT ExtractStreamURL(const std::string& reply, std::string& result, const char* prefixList);
    static HRESULT FindLineWithPrefix(const std::vector<std::string>& lines, std::string& result,
                                      const char* prefixList);

private:
    void ThreadMain();

    Thread m_thread;
    LockedQueue<CVTunerRequest> m_pending;
    LockedQueue<CVTunerRequest> m_results;
};
