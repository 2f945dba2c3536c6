/*
 * Decides whether this process becomes the running instance and carries the short talk between it
 * and a later start. claim() takes the locks and opens the local server, or returns false and
 * leaves the outcome to handedOver, which is emitted from the event loop. On the serving side
 * acceptConnection answers a "show" line with "ok" and raises activationRequested; on the asking
 * side tryHandOver sends that line and retries through m_retry. m_done marks the outcome as
 * settled, so late socket signals do not report it again.
 */
#include "runtime/SingleInstance.h"

#include "core/PrivateStorage.h"

#include <QLocalSocket>
#include <QStandardPaths>

#include <cstdio>

namespace {
// Both messages end in a newline because each side waits for canReadLine() before reading; a
// message that arrives in pieces is not taken for a whole one.
const QByteArray kShow = QByteArrayLiteral("show\n");
const QByteArray kShown = QByteArrayLiteral("ok\n");
constexpr int kMaxAttempts = 25;    // the running instance may still be starting up
// Attempts 1 to 24 each schedule another and the 25th gives up, so the pauses add up to 24 × 200
// ms = 4.8 s.
constexpr int kRetryMs = 200;

QString folderOrDefault(const QString &folder)
{
    if (!folder.isEmpty())
        return folder;
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

void print(const QString &line)
{
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}
} // namespace

namespace {
QString profileOrDefault(const QString &folder)
{
    if (!folder.isEmpty())
        return folder;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty location stays empty instead of turning into "/Quovell" at the file system root;
    // claim() then leaves the profile lock out.
    return data.isEmpty() ? QString() : data + QStringLiteral("/Quovell");
}
} // namespace

// Members are initialised in the order the class declares them, and each lock path is built from
// its folder, so each folder must stay declared before its lock.
SingleInstance::SingleInstance(QString folder, QString profileFolder, QObject *parent)
    : QObject(parent)
    , m_folder(folderOrDefault(folder))
    , m_lock(lockPath())
    , m_profileFolder(profileOrDefault(profileFolder))
    , m_profileLock(profileLockPath())
{
    // Only a lock whose holder has died is stale, however old it is.
    m_lock.setStaleLockTime(0);
    m_profileLock.setStaleLockTime(0);
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &SingleInstance::tryHandOver);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
}

SingleInstance::~SingleInstance()
{
    // Closed before the locks are released: the next start may listen on the same path as soon as
    // it has the lock.
    m_server.close();
    if (m_lock.isLocked())
        m_lock.unlock();
    if (m_profileLock.isLocked())
        m_profileLock.unlock();
}

QString SingleInstance::lockPath() const
{
    return m_folder + QStringLiteral("/quovell.lock");
}

QString SingleInstance::profileLockPath() const
{
    return m_profileFolder + QStringLiteral("/quovell-profile.lock");
}

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/quovell.socket");
}

bool SingleInstance::claim()
{
    PrivateStorage::makeFolder(m_folder);
    if (!m_lock.tryLock(0)) {
        if (m_lock.error() == QLockFile::LockFailedError) {
            print(QStringLiteral("🔁 Quovell is already running; asking it to show its window"));
            // Deferred to the event loop, so the caller can still connect to handedOver after
            // claim() has returned.
            QTimer::singleShot(0, this, &SingleInstance::tryHandOver);
            return false;
        }
        // The folder cannot hold a lock: better a second instance than none.
        print(QStringLiteral("⚠️ Could not take the single-instance lock in %1").arg(m_folder));
        return true;
    }
    // The profile's files are one program's: another one on this profile, started with another
    // runtime folder, cannot be reached from here.
    if (!m_profileFolder.isEmpty() && PrivateStorage::makeFolder(m_profileFolder) && !m_profileLock.tryLock(0)
        && m_profileLock.error() == QLockFile::LockFailedError) {
        // Reached only when another process holds the profile lock. The runtime lock is given back
        // because this start will not listen, and later starts in this folder would otherwise wait
        // for an answer on a dead socket.
        m_lock.unlock();
        qint64 pid = 0;
        QString host, app;
        m_profileLock.getLockInfo(&pid, &host, &app);
        print(QStringLiteral("⚠️ Quovell is already running on this profile (process %1) with another runtime "
                             "folder; this start ends")
                  .arg(pid));
        m_done = true;
        QTimer::singleShot(0, this, [this] { emit handedOver(false); });
        return false;
    }
    // The locks are made with the umask's mode; they name this process and its host.
    PrivateStorage::keepPrivate(lockPath());
    if (m_profileLock.isLocked())
        PrivateStorage::keepPrivate(profileLockPath());
    // A socket left by an instance that died is ours to replace now that we hold the lock.
    QLocalServer::removeServer(socketPath());
    // Has to be set before listen(), which creates the socket with these permissions.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(socketPath()))
        print(QStringLiteral("⚠️ Could not listen for later starts: ") + m_server.errorString());
    return true;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // "show\n" has 5 bytes, so more than 5 without a newline cannot become a valid
                // request and the connection is cut. Fewer may still be completed.
                if (socket->bytesAvailable() > kShow.size())
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kShow.size() + 1);
            if (line == kShow) {
                socket->write(kShown);
                // Sent before the signal, so slow work in a connected slot does not hold up the
                // answer.
                socket->flush();
                emit activationRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

void SingleInstance::tryHandOver()
{
    // A replaced socket may still report an error before it is deleted; the comparison with
    // m_socket below ignores it.
    if (m_socket)
        m_socket->deleteLater();
    ++m_attempts;
    auto *socket = new QLocalSocket(this);
    m_socket = socket;
    connect(socket, &QLocalSocket::connected, socket, [socket] { socket->write(kShow); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine())
            return;
        const bool shown = socket->readLine(kShown.size() + 1) == kShown;
        if (m_done)
            return;
        // The other side disconnects after its answer, which can raise errorOccurred here; with
        // m_done set, that neither retries nor reports a failure.
        m_done = true;
        emit handedOver(shown);
    });
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket](QLocalSocket::LocalSocketError) {
        if (socket != m_socket || m_done)
            return;
        if (m_attempts < kMaxAttempts) {
            m_retry.start();
            return;
        }
        print(QStringLiteral("⚠️ The running Quovell did not answer: ") + socket->errorString());
        m_done = true;
        emit handedOver(false);
    });
    // Called last, when the handlers are connected, because connecting can succeed or fail at
    // once.
    socket->connectToServer(socketPath());
}
