#pragma once

#include "support/FakeHttpPeer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <mutex>

// The cloud backend's routes the voice pipeline writes to, on loopback: "/log-transcription",
// "/update-voice-profile", "/classify-archetype/<id>", "/refresh-personality/<id>" and
// "/voice-profile/<id>"; the personalisation and diagnostics reads: GET "/archetype/<id>",
// POST "/personality-test", GET "/notes/<id>", "/calls/history/<id>", "/health" and "/" (each
// replaced with any reply: body, status, delay, dropped connection); the research store: POST
// "/research/save", GET "/research/history/<id>" and DELETE "/research/<id>"; the usage
// statistics: GET "/user-stats/<id>" and GET "/history/<id>?limit=n"; and
// "/google/calendar/events" (no events until told). Points
// Config::backendURL() at itself for its lifetime.
class FakeBackend {
public:
    // On a free port, or on `port`: a backend that comes up where requests were refused.
    explicit FakeBackend(int port = 0);
    ~FakeBackend();
    // A local port where nothing listens (yet).
    static int unusedPort();

    FakeHttpPeer &peer() { return m_peer; }

    static QJsonObject archetypeJson(const QString &id = QStringLiteral("direct_driver"));
    void classifyReply(FakeReply reply);
    void personalityReply(FakeReply reply);
    // GET "/archetype/<id>" (default: success with archetypeJson(), not default).
    void archetypeReply(FakeReply reply);
    // GET "/voice-profile/<id>" (default: success, 3 samples, empty emotion list).
    void voiceProfileReply(FakeReply reply);
    // POST "/personality-test" (default: success with a personality text and a transcript).
    void personalityTestReply(FakeReply reply);
    // The call history is callHistoryReply; the notes routes are below.
    // GET "/health" and "/" (defaults: status 200).
    void healthReply(FakeReply reply);
    void rootReply(FakeReply reply);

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

    // Voice notes: GET "/notes/<deviceId>" (default {"success": true, "notes": []}), POST
    // "/notes/save" (default: success with the sent content and transcript as note "saved-<n>")
    // and PUT "/notes/<id>" (default: success with the sent content under that id).
    void notesReply(FakeReply reply);
    void notesList(const QJsonArray &notes);
    void noteSaveReply(FakeReply reply);
    void noteUpdateReply(FakeReply reply);
    QList<CapturedRequest> notesRequests() const;
    QList<CapturedRequest> noteSaves() const { return m_peer.requests(QStringLiteral("/notes/save")); }
    QList<CapturedRequest> noteUpdates() const;
    // GET "/user/profile/<id>" (default: no "user") and "/app/version" (default: {"version": "1.0.0"}).
    void userProfileReply(FakeReply reply);
    void appVersionReply(FakeReply reply);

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

    // Failures a route can be made to answer: an error status whose JSON body names the problem
    // in "detail", a 200 reply that is no JSON at all, and a 200 event stream cut off in the
    // middle of a line (the connection dropped after its first bytes).
    static FakeReply serverError(const QString &detail = QStringLiteral("database unavailable"), int status = 500);
    static FakeReply undecodable();
    static FakeReply cutStream(const QByteArray &wholeLines = {});
    // The ways a load fails, each with the start of the reason the user reads: the backend
    // unreachable; 500 naming `detail` in "detail", 500 and 403 naming it in "error"; an HTML error
    // page; a reply that is no JSON; and, given the request's time-out, no answer at all (the test
    // lets `silence` seconds pass on its clock). `answer` routes a failing reply to the route under
    // test.
    struct LoadFailure {
        const char *name;
        std::function<void(FakeBackend &)> fail;
        QString reason;
        double silence = 0;
    };
    static QList<LoadFailure> loadFailures(
        const std::function<void(FakeBackend &, FakeReply)> &answer, const QString &detail, double timeout = 0);
    // While unreachable the program's backend address is a local port where nothing listens, so
    // every request is refused; reachable again, it is this backend's.
    void setReachable(bool reachable);

    // Google linking: "/google/exchange-token", "/google/update-scopes", "/google/unlink"
    // (defaults: {"success": true, "email": googleEmail, "name": "Ada"} and {"success": true}).
    static inline const QString googleEmail = QStringLiteral("ada@gmail.com");
    void googleExchangeReply(FakeReply reply);
    void googleUpdateScopesReply(FakeReply reply);
    void googleUnlinkReply(FakeReply reply);
    QList<CapturedRequest> googleExchanges() const { return m_peer.requests(QStringLiteral("/google/exchange-token")); }
    QList<CapturedRequest> googleScopeUpdates() const { return m_peer.requests(QStringLiteral("/google/update-scopes")); }
    QList<CapturedRequest> googleUnlinks() const { return m_peer.requests(QStringLiteral("/google/unlink")); }

    // The device link: "/link-quovell-account" and "/unlink-quovell-account" answer
    // accountLinkStatus (200 unless told) when the request carries "Authorization: Bearer
    // <accountToken>", else 401.
    void setAccountToken(const QString &idToken);
    void setAccountLinkStatus(int status);
    QList<CapturedRequest> accountLinks() const { return m_peer.requests(QStringLiteral("/link-quovell-account")); }
    QList<CapturedRequest> accountUnlinks() const { return m_peer.requests(QStringLiteral("/unlink-quovell-account")); }

    // Call signalling (defaults: "/calls/initiate" gives the room "room-1", "/calls/token" the token
    // "token-1", answer and end {"success": true}, no incoming call, an empty history).
    void callInitiateReply(FakeReply reply);
    void callTokenReply(FakeReply reply);
    void callIncomingReply(FakeReply reply);
    void callHistoryReply(FakeReply reply);
    // POST "/calls/transcript" and "/calls/end" (default {"success": true}).
    void callTranscriptReply(FakeReply reply);
    void callEndReply(FakeReply reply);
    // From now on "/calls/end" and "/calls/transcript" take a record ({"success": true}) only when
    // it carries "Authorization: Bearer <idToken>", else answer 401 {"detail": "Invalid or expired token"}.
    void acceptCallRecordsOnlyWith(const QString &idToken);
    QList<CapturedRequest> callTranscripts() const { return m_peer.requests(QStringLiteral("/calls/transcript")); }
    // The poll reports this call from now on.
    void incomingCall(const QString &roomName, const QString &callerId, const QString &callerName);
    QList<CapturedRequest> callRequests(const QString &route) const
    {
        return requestsUnder(QStringLiteral("/calls/") + route);
    }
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

    // Mail and contacts: GET "/gmail/status/<id>" (default {"hasAccess": false, "unreadCount": 0}),
    // POST "/gmail/messages" (default {"messages": []}), POST "/gmail/send" (default
    // {"success": true}), POST "/gmail/summary" (default {"summary": "No new mail."}), GET
    // "/contacts/frequent/<id>" and GET "/contacts/search" (default {"contacts": []}). Once a token
    // is expected, a request to these routes whose "Authorization" is not "Bearer <token>" (or,
    // for an empty token, that carries one at all) gets 401 and is counted.
    enum class MailRoute { status, messages, send, summary, frequentContacts, contactSearch };
    void mailReply(MailRoute route, FakeReply reply);
    void mailReply(MailRoute route, FakeHttpPeer::Handler handler);
    void expectMailToken(const QString &idToken);
    int mailAuthorizationMismatches() const;
    QList<CapturedRequest> mailRequests(MailRoute route) const;
    // Waits until `count` exchanges of the route have ended and their completions have run.
    bool waitForMailExchanges(MailRoute route, int count) const;

    // Requests whose path starts with the prefix.
    QList<CapturedRequest> requestsUnder(const QString &prefix) const;

private:
    FakeReply rellumoReply(const CapturedRequest &request) const;
    void installMailRoutes();
    struct MailState;
    std::shared_ptr<MailState> m_mail;

    FakeHttpPeer m_peer;
    std::shared_ptr<std::mutex> m_accountMutex = std::make_shared<std::mutex>();
    std::shared_ptr<QPair<QString, int>> m_account = std::make_shared<QPair<QString, int>>(QString(), 200);
    mutable std::mutex m_rellumoMutex;
    FakeReply m_rellumoStart;
    FakeReply m_rellumoHistory;
    FakeReply m_rellumoTranscripts;
    FakeReply m_rellumoSession;
    FakeReply m_rellumoDeliver;
    QByteArray m_previousUrl;
    bool m_hadUrl = false;
};
