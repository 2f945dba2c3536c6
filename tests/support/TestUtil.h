#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>

class QObject;

// The variables that make a test binary started again by one of its own tests run every test its
// filter names: a ctest part runs with gtest's sharding variables, which the child would inherit and
// take its own share by.
inline QMap<QString, QString> wholeRunVariables()
{
    return {{QStringLiteral("GTEST_TOTAL_SHARDS"), QStringLiteral("1")}, {QStringLiteral("GTEST_SHARD_INDEX"), QStringLiteral("0")}};
}

// This process's environment for such a child.
inline QProcessEnvironment childTestEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> whole = wholeRunVariables();
    for (auto it = whole.cbegin(); it != whole.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

// Removes a folder (or file) the program keeps, for a test that starts from none: only inside the
// private home this test process made for itself (QUOVELL_TEST_HOME), never anywhere else, however
// the test is run. Anything outside it is left alone and the test fails.
bool removeInsideTestHome(const QString &path);

// Runs the event loop until pred() holds or the wall-clock limit passes; for work on real threads
// and sockets (virtual-time work uses FakeScheduler instead).
inline bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// A 5 ms timer on the main loop while it lives: keepsTurning() holds once it has fired five more
// times, which a main thread that waits on something cannot let it do.
class MainLoopTicker {
public:
    MainLoopTicker()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_ticks; });
        m_timer.start();
    }
    bool keepsTurning(int timeoutMs = 20000)
    {
        const int before = m_ticks;
        return waitUntil([&] { return m_ticks >= before + 5; }, timeoutMs);
    }

private:
    QTimer m_timer;
    int m_ticks = 0;
};

// Lets queued main-thread work run.
inline void drainMainQueue()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Lets what ended exchanges handed on run: the network thread's work posted so far, the shared
// session's completions queued by then, then the main queue's work. False when they did not get
// through in time.
bool runCompletions(int timeoutMs = 20000);

// Whether an animation under root that ends by itself (not a looping one) runs on Qt's own
// animation timer, that is on the wall clock.
bool wallClockAnimationRuns(const QObject *root);

// Until every animation under root that ends by itself (not a looping one) has ended, the tweens
// that run on the program's clock (ClockAnimation) included.
bool waitForAnimations(const QObject *root, int timeoutMs = 10000);
