#pragma once

#include "support/FakeHttpPeer.h"

#include <QMap>

// The local speech service on loopback: "/transcribe/pcm", "/transcribe" and the health root.
// Points Config::asrURL() at itself for its lifetime. Replies are scriptable per test.
class FakeSpeechService {
public:
    FakeSpeechService();
    ~FakeSpeechService();

    FakeHttpPeer &peer() { return m_peer; }

    // Both transcription routes answer this object.
    void replyWith(const QJsonObject &reply, int status = 200);
    void replyWith(FakeReply reply);
    void replyTranscript(const QString &transcript);

    QList<CapturedRequest> pcmRequests() const { return m_peer.requests(QStringLiteral("/transcribe/pcm")); }
    QList<CapturedRequest> fileRequests() const { return m_peer.requests(QStringLiteral("/transcribe")); }

    struct Part {
        QByteArray filename;
        QByteArray contentType;
        QByteArray body;
    };
    // The parts of a multipart body by field name.
    static QMap<QString, Part> parts(const CapturedRequest &request);

private:
    FakeHttpPeer m_peer;
    QByteArray m_previousUrl;
    bool m_hadUrl = false;
};
