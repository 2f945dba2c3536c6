#include "core/Dispatch.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <future>

void Dispatch::main(std::function<void()> fn)
{
    // Once the application has been torn down (closingDown() stays true after that) there is no main
    // queue any more: the work is dropped rather than run on the calling thread among freed objects.
    if (QCoreApplication::closingDown()) {
        qDebug("Dispatch: work for the main queue dropped, the application is shutting down");
        return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void Dispatch::mainSync(const std::function<void()> &fn)
{
    if (QCoreApplication::closingDown() && !isMainThread()) {
        qDebug("Dispatch: work for the main queue dropped, the application is shutting down");
        return;
    }
    if (isMainThread() || !QCoreApplication::instance()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

void Dispatch::global(std::function<void()> fn)
{
    // Once the application is being torn down the pool may already be gone: work posted then (here
    // and on the main queue) is dropped with a debug line.
    QThreadPool *pool = QCoreApplication::closingDown() ? nullptr : QThreadPool::globalInstance();
    if (!pool) {
        qDebug("Dispatch: work for the global queue dropped, the application is shutting down");
        return;
    }
    pool->start(std::move(fn));
}

namespace {
// Never destroyed: a block still waiting at exit must not find its pool gone.
QThreadPool *waitingPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(64);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}
} // namespace

void Dispatch::waiting(std::function<void()> fn)
{
    waitingPool()->start(std::move(fn));
}

bool Dispatch::waitForWaitingWork(int msecs)
{
    return waitingPool()->waitForDone(msecs);
}

bool Dispatch::isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
    , m_state(std::make_shared<State>())
    , m_thread([state = m_state] { run(state); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->cv.notify_all();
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
        std::lock_guard lock(m_state->mutex);
        m_state->blocks.push_back(std::move(fn));
    }
    m_state->cv.notify_one();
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
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [this] { return m_state->blocks.empty() && !m_state->busy; });
}

void SerialQueue::run(const std::shared_ptr<State> &state)
{
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(state->mutex);
            state->cv.wait(lock, [&] { return state->stop || !state->blocks.empty(); });
            if (state->blocks.empty()) {
                state->idle.notify_all();
                return;
            }
            block = std::move(state->blocks.front());
            state->blocks.pop_front();
            state->busy = true;
        }
        block();
        // Drop the block before touching the state again: it may own the queue object itself.
        block = nullptr;
        {
            std::lock_guard lock(state->mutex);
            state->busy = false;
            if (state->blocks.empty())
                state->idle.notify_all();
        }
    }
}
