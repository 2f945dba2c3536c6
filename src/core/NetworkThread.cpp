#include "core/NetworkThread.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

NetworkThread &NetworkThread::shared()
{
    // Never destroyed: it is stopped through the application's post routine instead, because a
    // running QThread must not be destroyed at static destruction time.
    static NetworkThread *instance = new NetworkThread;
    return *instance;
}

NetworkThread::NetworkThread()
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("com.quovell.network"));
    auto *context = new QObject;
    context->moveToThread(m_thread);
    m_context = context;
    m_thread->start();
    qAddPostRoutine([] { NetworkThread::shared().stop(); });
}

void NetworkThread::stop()
{
    QPointer<QObject> context = m_context;
    if (!context)
        return;
    // Managers are children of the context: deleted on their own thread when it finishes.
    QMetaObject::invokeMethod(
        context, [context] {
            context->deleteLater();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    m_thread->wait();
}

void NetworkThread::post(std::function<void()> fn)
{
    QPointer<QObject> context = m_context;
    if (context)
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

bool NetworkThread::isCurrent() const
{
    return QThread::currentThread() == m_thread;
}

QNetworkAccessManager *NetworkThread::createManager()
{
    Q_ASSERT(isCurrent());
    auto *manager = new QNetworkAccessManager(m_context.data());
    manager->setAutoDeleteReplies(false);
    return manager;
}
