#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

// A plain HTTP server on the loopback address standing in for Docker's download site. Each path gets
// a scripted answer: status, body, a declared length that may differ from the body (a short
// download), and whether the connection then stays open without sending anything more (a stall).
class FakeDockerDownloadSite : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        qint64 declaredLength = -1; // -1: the body's size
        bool stallAfterBody = false; // keep the connection open instead of closing it
    };

    FakeDockerDownloadSite();

    QUrl url() const;
    void serve(const QString &path, const Answer &answer);
    QStringList requestedPaths() const { return m_requested; }

private:
    void handle(QTcpSocket *socket);

    QTcpServer m_server;
    QMap<QString, Answer> m_answers;
    QStringList m_requested;
};
