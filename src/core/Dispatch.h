#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The queues of the application: the main queue is Qt's event loop on the GUI thread, the global
// queue is Qt's thread pool, and serial queues are one worker thread each.
class Dispatch {
public:
    // Runs fn on the main thread from the event loop (never inline).
    static void main(std::function<void()> fn);
    // Runs fn on the main thread and waits for it; inline when already there.
    static void mainSync(const std::function<void()> &fn);
    // Runs fn on a thread of the global pool.
    static void global(std::function<void()> fn);
    static bool isMainThread();
};

class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> fn);
    // Waits for fn; runs it inline when called from this queue's own thread.
    void sync(const std::function<void()> &fn);
    template <typename T> T syncValue(const std::function<T()> &fn)
    {
        T value{};
        sync([&] { value = fn(); });
        return value;
    }
    bool isCurrent() const;
    const QString &label() const { return m_label; }
    // Blocks until every block submitted so far has run.
    void waitIdle();

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_blocks;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};
