#pragma once

#include "support/FakeHttpPeer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>
#include <mutex>

// The cloud backend's routes the voice pipeline writes to, on loopback: "/log-transcription",
// "/update-voice-profile", "/classify-archetype/<id>", "/refresh-personality/<id>" and
// "/voice-profile/<id>"; the research store: POST "/research/save", GET "/research/history/<id>"
// and DELETE "/research/<id>"; the usage statistics: GET "/user-stats/<id>" and GET
// "/history/<id>?limit=n"; and "/google/calendar/events" (no events until told). Points
// Config::backendURL() at itself for its lifetime.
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
    // From now on the research routes act as a store: a save adds or replaces the session of its
    // "id", the history lists the stored sessions of that user (oldest save first), a delete
    // removes the session and answers 200 (404 when it is unknown).
    void keepResearchSessions();
    QList<CapturedRequest> researchHistoryRequests() const { return requestsUnder(QStringLiteral("/research/history/")); }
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
    // "/google/calendar/events": {"events": events}, optionally after a delay; or any reply.
    void googleCalendarEvents(const QJsonArray &events, double delay = 0);
    void googleCalendarReply(FakeReply reply);
    QList<CapturedRequest> googleCalendarRequests() const
    {
        return m_peer.requests(QStringLiteral("/google/calendar/events"));
    }
    // An HTML error page, as a proxy in front of the backend answers.
    static FakeReply htmlErrorPage(int status = 404);

    // In-call session record (defaults: start {"sessionId": "session-1"}, {"success": true} for end,
    // transcript and update, {"sessions": []} for the history, {"transcripts": []} for one session's
    // transcripts, {"success": true} for one session's read and its "/deliver").
    void rellumoStartReply(FakeReply reply);
    void rellumoHistoryReply(FakeReply reply);
    void rellumoTranscriptsReply(FakeReply reply);
    // GET "/rellumo/session/<id>" and POST "/rellumo/session/<id>/deliver".
    void rellumoSessionReply(FakeReply reply);
    void rellumoDeliverReply(FakeReply reply);
    QList<CapturedRequest> rellumoStarts() const { return m_peer.requests(QStringLiteral("/rellumo/session/start")); }
    QList<CapturedRequest> rellumoEnds() const { return m_peer.requests(QStringLiteral("/rellumo/session/end")); }
    QList<CapturedRequest> rellumoTranscripts() const { return m_peer.requests(QStringLiteral("/rellumo/transcript")); }
    QList<CapturedRequest> rellumoUpdates() const { return m_peer.requests(QStringLiteral("/rellumo/session/update")); }
    // Live context (default {"success": true}), Drive listing and file (defaults: no files), contact
    // context (default {"success": true}).
    void liveContextReply(FakeReply reply);
    void liveContextReply(FakeHttpPeer::Handler handler);
    QList<CapturedRequest> liveContextRequests() const { return m_peer.requests(QStringLiteral("/memory/live-context")); }
    void driveFilesReply(FakeReply reply);
    void driveFileReply(FakeReply reply);
    void contactContextReply(FakeReply reply);

    // Requests whose path starts with the prefix.
    QList<CapturedRequest> requestsUnder(const QString &prefix) const;

private:
    FakeReply rellumoReply(const CapturedRequest &request) const;

    FakeHttpPeer m_peer;
    mutable std::mutex m_rellumoMutex;
    FakeReply m_rellumoStart;
    FakeReply m_rellumoHistory;
    FakeReply m_rellumoTranscripts;
    FakeReply m_rellumoSession;
    FakeReply m_rellumoDeliver;
    QByteArray m_previousUrl;
    bool m_hadUrl = false;
};
