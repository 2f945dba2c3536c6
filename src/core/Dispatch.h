#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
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
    // Runs fn on a thread of the global pool: only for work that never waits.
    static void global(std::function<void()> fn);
    // Runs fn on a thread of a pool kept for work that waits (other threads, devices, peers), so
    // such work never holds up the global pool.
    static void waiting(std::function<void()> fn);
    // Waits up to msecs (-1: without limit) for the work of the waiting pool to end; for tests
    // that tear down what that work uses.
    static bool waitForWaitingWork(int msecs = -1);
    static bool isMainThread();
};

class SerialQueue {
public:
    explicit SerialQueue(QString label);
    // Blocks already submitted still run. Released from one of its own blocks, the queue finishes
    // the remaining blocks on its thread and then ends.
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
    // Shared with the worker thread, so the thread may outlive the queue object.
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::condition_variable idle;
        std::deque<std::function<void()>> blocks;
        bool busy = false;
        bool stop = false;
    };
    static void run(const std::shared_ptr<State> &state);

    QString m_label;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
