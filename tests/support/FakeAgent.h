#pragma once

#include "support/FakeHttpPeer.h"

#include <QJsonObject>
#include <QList>

// The local agent on loopback: "/process/stream" as server-sent events, "/process" and
// "/health". Points Config::agentURL() at itself for its lifetime.
class FakeAgent {
public:
    FakeAgent();
    ~FakeAgent();

    FakeHttpPeer &peer() { return m_peer; }

    // "data: <json>\n\n" per event.
    static QByteArray eventStream(const QList<QJsonObject> &events);
    // Streams these events, cut into separate writes at the given byte offsets.
    void streamEvents(const QList<QJsonObject> &events, const QList<int> &splitOffsets = {});
    void streamReply(FakeReply reply);
    void processReply(FakeReply reply);

    QList<CapturedRequest> streamRequests() const { return m_peer.requests(QStringLiteral("/process/stream")); }
    QList<CapturedRequest> processRequests() const { return m_peer.requests(QStringLiteral("/process")); }

private:
    FakeHttpPeer m_peer;
    QByteArray m_previousUrl;
    bool m_hadUrl = false;
};
