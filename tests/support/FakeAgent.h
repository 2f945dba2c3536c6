#pragma once

#include "support/FakeHttpPeer.h"

#include <QJsonObject>
#include <QList>

// The local agent on loopback: "/process/stream" as server-sent events, "/process", "/health" and
// "/research/stream". Points Config::agentURL() at itself for its lifetime.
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
    // "/process" modes: never answers (until stop), or succeeds with an empty "processed_text".
    void processHangs();
    void processEmptyText();
    // The agent goes away: every later connection is refused.
    void refuse() { m_peer.stop(); }

    // "/research/stream": scripted lines as the agent writes them; any status, chunking or hang.
    void researchReply(FakeReply reply);
    // Streams these events between the noise an event stream may carry ("event:", "id:", comment
    // and blank lines, a closing non-JSON "data: [DONE]"), cut into writes of chunkSize bytes
    // (0: one write), which splits lines and UTF-8 characters wherever they fall.
    void researchEvents(const QList<QJsonObject> &events, int chunkSize = 0, double chunkInterval = 0.02);
    static QByteArray researchStream(const QList<QJsonObject> &events, bool withNoise = true);
    // body cut into pieces of `size` bytes.
    static QList<QByteArray> cutEvery(const QByteArray &body, int size);
    QList<CapturedRequest> researchRequests() const { return m_peer.requests(QStringLiteral("/research/stream")); }

    QList<CapturedRequest> streamRequests() const { return m_peer.requests(QStringLiteral("/process/stream")); }
    QList<CapturedRequest> processRequests() const { return m_peer.requests(QStringLiteral("/process")); }

private:
    FakeHttpPeer m_peer;
    QByteArray m_previousUrl;
    bool m_hadUrl = false;
};
