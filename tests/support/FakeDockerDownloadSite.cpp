/*
 * Answers HTTP requests on a loopback socket from the event loop of the thread it lives in, so
 * that loop must run for a reply to go out. Each connection collects bytes until the request head
 * is complete, gets one answer chosen by path, and is then closed or left open.
 */
#include "support/FakeDockerDownloadSite.h"

#include <QTcpSocket>

FakeDockerDownloadSite::FakeDockerDownloadSite()
{
    // Port 0 lets the system pick a free port, which url() reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { handle(socket); });
        }
    });
}

QUrl FakeDockerDownloadSite::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void FakeDockerDownloadSite::serve(const QString &path, const Answer &answer)
{
    m_answers[path] = answer;
}

void FakeDockerDownloadSite::handle(QTcpSocket *socket)
{
    // The head may arrive in several reads, so its bytes are kept on the socket between calls.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QList<QByteArray> firstLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = firstLine.size() > 1 ? QString::fromUtf8(firstLine[1]) : QString();
    m_requested << path;

    Answer answer;
    if (m_answers.contains(path))
        answer = m_answers.value(path);
    else
        answer.status = 404;
    // A 10-byte body declared as 100 leaves the client 90 bytes short.
    const qint64 length = answer.declaredLength >= 0 ? answer.declaredLength : answer.body.size();
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Fake\r\n";
    reply += "Content-Type: application/octet-stream\r\n";
    reply += "Content-Length: " + QByteArray::number(length) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    reply += answer.body;
    socket->write(reply);
    if (!answer.stallAfterBody) {
        socket->flush();
        socket->disconnectFromHost();
    }
}
