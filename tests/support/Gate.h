#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Holds the threads that call wait() until the test opens it (at most `limit`, so a test that
// forgets to open it fails instead of hanging).
class Gate {
public:
    void wait(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait_for(lock, limit, [this] { return m_open; });
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};
