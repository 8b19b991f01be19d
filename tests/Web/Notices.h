// A message window that records the transfer notices it receives.
#pragma once

#include "Halvio/Web/WebContainer.h"
#include "platform/core/Sync.h"
#include "platform/core/Window.h"

#include <utility>
#include <vector>

// The window's callback holds a pointer to this object, so the object must stay where it was built
// until the destructor destroys the window.
class NoticeWindow {
public:
    NoticeWindow()
    {
        m_hwnd = CreateMessageWindow([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_WEB_NOTIFY) {
                // The notice is stored before the event is set, so after a successful WaitDone the
                // list already includes the closing one.
                notices.emplace_back(static_cast<HRESULT>(w), l);
                if (static_cast<HRESULT>(w) == WEB_S_THREAD_DONE) m_done.Set();
            }
            return 0;
        });
    }
    ~NoticeWindow() { DestroyWindow(m_hwnd); }
    HWND Handle() const { return m_hwnd; }
    // Waits for the end-of-thread notice, serving the window meanwhile.
    bool WaitDone() { return m_done.Wait(60000, platform::Pump::All); }
    // Arrival order and repeats are kept; only the LPARAM is dropped.
    std::vector<HRESULT> Codes() const
    {
        std::vector<HRESULT> codes;
        for (auto& n : notices) codes.push_back(n.first);
        return codes;
    }
    std::vector<std::pair<HRESULT, LPARAM>> notices;

private:
    HWND m_hwnd = nullptr;
    platform::Event m_done{true};
};
