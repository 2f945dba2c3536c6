#pragma once

#include "support/FakeHttpPeer.h"

#include <QJsonArray>
#include <QJsonObject>

// The cloud backend's routes the voice pipeline writes to, on loopback: "/log-transcription",
// "/update-voice-profile", "/classify-archetype/<id>", "/refresh-personality/<id>" and
// "/voice-profile/<id>", and the research store: POST "/research/save", GET
// "/research/history/<id>" and DELETE "/research/<id>", and the usage statistics: GET
// "/user-stats/<id>" and GET "/history/<id>?limit=n". Points Config::backendURL() at itself
// for its lifetime.
class FakeBackend {
public:
    FakeBackend();
    ~FakeBackend();

    FakeHttpPeer &peer() { return m_peer; }

    static QJsonObject archetypeJson(const QString &id = QStringLiteral("direct_driver"));
    void classifyReply(FakeReply reply);
    void personalityReply(FakeReply reply);

    // Research store replies (defaults: {"success": true}, {"sessions": []}, {"success": true}).
    void researchSaveReply(FakeReply reply);
    void researchHistoryReply(FakeReply reply);
    void researchDeleteReply(FakeReply reply);
    QList<CapturedRequest> researchSaves() const { return m_peer.requests(QStringLiteral("/research/save")); }
    // The DELETE requests under "/research/".
    QList<CapturedRequest> researchDeletes() const;

    // Usage statistics replies (defaults: all-zero "stats", an empty "history").
    void statsReply(FakeReply reply);
    void historyReply(FakeReply reply);
    // A history reply holding these items.
    void historyItems(const QJsonArray &items);
    QList<CapturedRequest> statsRequests() const { return requestsUnder(QStringLiteral("/user-stats/")); }
    QList<CapturedRequest> historyRequests() const { return requestsUnder(QStringLiteral("/history/")); }

    QList<CapturedRequest> logs() const { return m_peer.requests(QStringLiteral("/log-transcription")); }
    QList<CapturedRequest> profileUpdates() const { return m_peer.requests(QStringLiteral("/update-voice-profile")); }
    // Requests whose path starts with the prefix.
    QList<CapturedRequest> requestsUnder(const QString &prefix) const;

private:
    FakeHttpPeer m_peer;
    QByteArray m_previousUrl;
    bool m_hadUrl = false;
};
