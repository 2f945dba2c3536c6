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
    // "/tts": the reply body and status of each test; by default a failure with an "error" message.
    void ttsReply(FakeReply reply);
    // A "/tts" reply carrying these audio bytes as the agent sends them ("success" true, base64).
    static FakeReply ttsAudio(const QByteArray &audio, int status = 200);
    QList<CapturedRequest> ttsRequests() const { return m_peer.requests(QStringLiteral("/tts")); }
    QList<CapturedRequest> researchRequests() const { return m_peer.requests(QStringLiteral("/research/stream")); }

    // "/process/stream" answered by the transcript: the reply of the first entry whose text the
    // transcript starts with, else `otherwise`. Takes over the stream route.
    void streamRepliesByTranscript(const QList<QPair<QString, FakeReply>> &replies, FakeReply otherwise);
    // "/weather" and "/triggers/evaluate": scripted bodies, statuses and delays; 404 until set.
    void weatherReply(FakeReply reply);
    void triggersReply(FakeReply reply);
    QList<CapturedRequest> weatherRequests() const { return m_peer.requests(QStringLiteral("/weather")); }
    QList<CapturedRequest> triggerRequests() const { return m_peer.requests(QStringLiteral("/triggers/evaluate")); }

    // "/research/start" and "/research/<id>/status": scripted replies per id (the last repeating),
    // with delays so polls can overlap; the captured target keeps the path as sent.
    void researchStartReply(FakeReply reply);
    void researchStatusReplies(const QString &id, QList<FakeReply> replies);
    QList<CapturedRequest> researchStartRequests() const { return m_peer.requests(QStringLiteral("/research/start")); }
    // Every status request, in order of arrival.
    QList<CapturedRequest> researchStatusRequests() const;

    QList<CapturedRequest> streamRequests() const { return m_peer.requests(QStringLiteral("/process/stream")); }
    QList<CapturedRequest> processRequests() const { return m_peer.requests(QStringLiteral("/process")); }

private:
    FakeHttpPeer m_peer;
    QByteArray m_previousUrl;
    bool m_hadUrl = false;
};
