// A first-in first-out list shared by a user-interface thread and a worker: every access
// holds the list's own lock for the one copy, append or removal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

template <class T>
class LockedQueue {
public:
    void PushBack(T item)
    {
        {
            std::lock_guard lock(m_lock);
            m_items.push_back(std::move(item));
        }
        m_wake.notify_all();
    }
    void PushFront(T item)
    {
        std::lock_guard lock(m_lock);
        m_items.push_front(std::move(item));
    }
    // Takes the first item; when there is none, waits up to `wait` for one (or for Wake).
    bool TakeFirst(T& item, std::chrono::milliseconds wait)
    {
        std::unique_lock lock(m_lock);
        if (m_items.empty()) m_wake.wait_for(lock, wait);
        if (m_items.empty()) return false;
        item = std::move(m_items.front());
        m_items.pop_front();
        return true;
    }
    // Hands the first item to `read` and leaves it in place.
    template <class F>
    bool PeekFirst(F read)
    {
        std::lock_guard lock(m_lock);
        if (m_items.empty()) return false;
        read(m_items.front());
        return true;
    }
    void RemoveFirst()
    {
        std::lock_guard lock(m_lock);
        if (!m_items.empty()) m_items.pop_front();
    }
    size_t Count()
    {
        std::lock_guard lock(m_lock);
        return m_items.size();
    }
    void Wake() { m_wake.notify_all(); }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<T> m_items;
};
