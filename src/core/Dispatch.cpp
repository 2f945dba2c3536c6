#include "core/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <future>

void Dispatch::main(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void Dispatch::mainSync(const std::function<void()> &fn)
{
    if (isMainThread() || !QCoreApplication::instance()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

void Dispatch::global(std::function<void()> fn)
{
    QThreadPool::globalInstance()->start(std::move(fn));
}

bool Dispatch::isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
    , m_thread([this] { run(); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) {
        if (isCurrent())
            m_thread.detach();
        else
            m_thread.join();
    }
}

void SerialQueue::async(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_blocks.push_back(std::move(fn));
    }
    m_cv.notify_one();
}

void SerialQueue::sync(const std::function<void()> &fn)
{
    if (isCurrent()) {
        fn();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        fn();
        done.set_value();
    });
    finished.wait();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialQueue::waitIdle()
{
    if (isCurrent())
        return;
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_blocks.empty() && !m_busy; });
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stop || !m_blocks.empty(); });
            if (m_blocks.empty()) {
                m_idle.notify_all();
                return;
            }
            block = std::move(m_blocks.front());
            m_blocks.pop_front();
            m_busy = true;
        }
        block();
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
            if (m_blocks.empty())
                m_idle.notify_all();
        }
    }
}
