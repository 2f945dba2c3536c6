#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLocalSocket;

// One running instance per user. The first start holds a lock file and listens on a local socket
// next to it (both in the XDG runtime folder, which only the user can enter); a later start finds
// the lock held, asks the running instance to show itself and is then told to exit.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: where the lock and the socket live; empty = the XDG runtime folder.
    explicit SingleInstance(QString folder = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance (it listens from here on). False when
    // another one runs: the request to show it goes out from the event loop and handedOver follows.
    bool claim();

    QString socketPath() const;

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
    QLocalServer m_server;
    QPointer<QLocalSocket> m_socket;
    QTimer m_retry;
    int m_attempts = 0;
    bool m_done = false;
};
