#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLocalSocket;

// One running instance per user and per profile. The first start holds a lock file and listens on
// a local socket next to it (both in the XDG runtime folder, which only the user can enter); a later
// start finds the lock held, asks the running instance to show itself and is then told to exit.
// It also holds a lock in the profile's data folder, where the user's files (the call records
// among them) live: a start with another runtime folder on the same profile finds that one held,
// cannot reach the running instance and ends unserved, so no two programs write the same files.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: where the lock and the socket live; empty = the XDG runtime folder. profileFolder:
    // the data folder the profile's lock lives in; empty = "<XDG data>/Quovell".
    explicit SingleInstance(QString folder = {}, QString profileFolder = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance (it listens from here on). False when
    // another one runs: the request to show it goes out from the event loop and handedOver follows.
    bool claim();

    QString socketPath() const;
    QString lockPath() const;
    QString profileLockPath() const;

signals:
    // A later start asked this instance to come to the front.
    void activationRequested();
    // This start's request reached the running instance (or could not, after a few tries).
    void handedOver(bool delivered);

private:
    void tryHandOver();
    void acceptConnection();

    QString m_folder;
    QLockFile m_lock;
    QString m_profileFolder;
    QLockFile m_profileLock;
    QLocalServer m_server;
    QPointer<QLocalSocket> m_socket;
    QTimer m_retry;
    int m_attempts = 0;
    bool m_done = false;
};
