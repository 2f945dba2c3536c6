#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QNetworkAccessManager;
class QThread;

// The thread with an event loop on which every HTTP exchange of the process runs, so callers may
// be on any thread and the main thread never carries network work. Stopped when the application
// object goes away.
class NetworkThread {
public:
    static NetworkThread &shared();

    // Runs fn on the network thread (queued, never inline). Dropped once the thread has stopped.
    void post(std::function<void()> fn);
    bool isCurrent() const;
    // A new access manager living on the network thread; call on the network thread.
    QNetworkAccessManager *createManager();
    // The parent for objects that live on the network thread and go away when it stops.
    QObject *context() const { return m_context.data(); }

private:
    NetworkThread();
    void stop();

    QThread *m_thread = nullptr;
    QPointer<QObject> m_context;
};
