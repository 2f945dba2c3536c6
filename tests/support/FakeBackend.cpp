/*
 * Serves canned backend replies from a FakeHttpPeer and lets a test change them while the peer
 * runs. The constructor points the backend address variable at the peer and gives the routes their
 * defaults; the destructor puts the variable back. Many setters simply register a route again,
 * which replaces the earlier answer. Account links, the "/rellumo/" paths and the mail routes
 * instead keep one handler that looks up mutex-guarded state per request, so their setters change
 * that state. The request getters filter what the peer recorded, and the failure helpers build
 * broken replies for these same setters.
 */
#include "support/FakeBackend.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QUrl>

#include <atomic>
#include <map>
#include <optional>

// The peer is built in the initialiser list, so its address is already known when the body exports
// it. Setters called from the body install the defaults, which means a default and a later
// override go through the same code.
FakeBackend::FakeBackend(int port)
    : m_peer(port)
{
    // Kept apart from the value because qgetenv gives an empty array both for an unset variable
    // and for one set to nothing. The destructor needs the difference to choose between restoring
    // and unsetting.
    m_hadUrl = qEnvironmentVariableIsSet("QUOVELL_BACKEND_URL");
    m_previousUrl = qgetenv("QUOVELL_BACKEND_URL");
    qputenv("QUOVELL_BACKEND_URL", m_peer.baseUrl().toString().toUtf8());
    const FakeReply ok = FakeReply::json({{"success", true}});
    m_peer.route("POST", QStringLiteral("/log-transcription"), ok);
    m_peer.route("POST", QStringLiteral("/update-voice-profile"), ok);
    classifyReply(FakeReply::json({{"success", true}, {"archetype", archetypeJson()}}));
    personalityReply(FakeReply::json({{"success", true}, {"personality", "Direct and warm."}}));
    voiceProfileReply(FakeReply::json(
        {{"success", true}, {"profile", QJsonObject{{"sampleCount", 3}, {"emotion", QJsonArray{}}}}}));
    archetypeReply(FakeReply::json({{"success", true}, {"archetype", archetypeJson()}, {"isDefault", false}}));
    personalityTestReply(FakeReply::json(
        {{"success", true}, {"personality", "Direct and warm."}, {"qa_transcript", "Q: Hello? A: Hi."}}));
    healthReply(FakeReply::json({{"status", "ok"}}));
    rootReply(FakeReply::json({{"status", "ok"}}));
    researchSaveReply(ok);
    researchHistoryReply(FakeReply::json({{"sessions", QJsonArray{}}}));
    researchDeleteReply(ok);
    googleCalendarEvents({});
    statsReply(FakeReply::json({{"stats", QJsonObject{{"totalWords", 0}, {"averageWPM", 0}, {"streak", 0},
                                                       {"transcriptionCount", 0}}}}));
    historyItems(QJsonArray{});
    googleExchangeReply(FakeReply::json({{"success", true}, {"email", googleEmail}, {"name", "Ada"}}));
    googleUpdateScopesReply(ok);
    googleUnlinkReply(ok);
    for (const QString &path : {QStringLiteral("/link-quovell-account"), QStringLiteral("/unlink-quovell-account")}) {
        // Holds the shared mutex and account pair by value rather than this object, and reads them
        // on each request, so setAccountToken and setAccountLinkStatus work without routing again.
        m_peer.route("POST", path, [mutex = m_accountMutex, account = m_account](const CapturedRequest &request) {
            std::lock_guard lock(*mutex);
            // An empty token refuses every request, so both link routes answer 401 until
            // setAccountToken has been called. With the token "abc" the header must be exactly
            // "Bearer abc".
            if (account->first.isEmpty() || request.header("Authorization") != "Bearer " + account->first.toUtf8())
                return FakeReply::json({{"error", "unauthorized"}}, 401);
            // The body stays {"success": true} whatever status was set; just the HTTP status
            // changes.
            return FakeReply::json({{"success", true}}, account->second);
        });
    }
    callInitiateReply(FakeReply::json({{"success", true}, {"roomName", "room-1"}}));
    callTokenReply(FakeReply::json({{"token", "token-1"}}));
    m_peer.route("POST", QStringLiteral("/calls/answer"), ok);
    m_peer.route("POST", QStringLiteral("/calls/end"), ok);
    callIncomingReply(FakeReply::json({{"hasIncoming", false}}));
    callHistoryReply(FakeReply::json({{"calls", QJsonArray{}}}));
    callTranscriptReply(FakeReply::json({{"success", true}}));
    notesList(QJsonArray{});
    // The count lives as long as the handler that owns it and starts at zero for each FakeBackend.
    // It is atomic so that saves handled at the same time still get different ids.
    auto saves = std::make_shared<std::atomic<int>>(0);
    m_peer.route("POST", QStringLiteral("/notes/save"), [saves](const CapturedRequest &r) {
        const QJsonObject sent = r.json();
        // The increment comes before the value is used, so the first save is "saved-1" and the
        // second "saved-2". A field absent from the request is an undefined JSON value, which
        // QJsonObject leaves out of the note.
        const QJsonObject note{{"id", QStringLiteral("saved-%1").arg(++*saves)},
                               {"content", sent.value("content")},
                               {"transcript", sent.value("transcript")},
                               {"createdAt", "2026-01-05T09:00:00.000Z"}};
        return FakeReply::json({{"success", true}, {"note", note}});
    });
    m_peer.routePrefix("PUT", QStringLiteral("/notes/"), [](const CapturedRequest &r) {
        const QJsonObject sent = r.json();
        // The id is what follows the prefix, percent-decoded, so a PUT to "/notes/a%20b" answers
        // with the id "a b". Nothing is stored: any id is accepted, even one no save has handed
        // out.
        const QString id = QUrl::fromPercentEncoding(r.path.mid(QStringLiteral("/notes/").size()).toUtf8());
        const QJsonObject note{{"id", id},
                               {"content", sent.value("content")},
                               {"transcript", sent.value("transcript")},
                               {"createdAt", "2026-01-04T09:00:00Z"},
                               {"updatedAt", "2026-01-05T09:00:00Z"}};
        return FakeReply::json({{"success", true}, {"note", note}});
    });
    userProfileReply(FakeReply::json({{"success", false}}));
    appVersionReply(FakeReply::json({{"version", "1.0.0"}}));
    // These five replies are members rather than routes, because rellumoReply chooses among them
    // by path. They are filled before the route that reads them is registered.
    m_rellumoStart = FakeReply::json({{"sessionId", "session-1"}});
    m_rellumoHistory = FakeReply::json({{"sessions", QJsonArray{}}});
    m_rellumoTranscripts = FakeReply::json({{"transcripts", QJsonArray{}}});
    m_rellumoSession = ok;
    m_rellumoDeliver = ok;
    // This handler captures this object, so it must not run once the members are being destroyed;
    // the destructor stops the peer first for that reason.
    m_peer.routePrefix("*", QStringLiteral("/rellumo/"), [this](const CapturedRequest &r) { return rellumoReply(r); });
    liveContextReply(ok);
    driveFilesReply(FakeReply::json({{"success", true}, {"files", QJsonArray{}}}));
    driveFileReply(FakeReply::json({{"success", false}}));
    contactContextReply(ok);
    // Creates m_mail as well as the routes. Until it has run, the mail setters and getters that
    // lock m_mail would dereference a null pointer.
    installMailRoutes();
}

void FakeBackend::googleExchangeReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/google/exchange-token"), std::move(reply));
}

void FakeBackend::googleUpdateScopesReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/google/update-scopes"), std::move(reply));
}

void FakeBackend::googleUnlinkReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/google/unlink"), std::move(reply));
}

// Read by the link handlers on their next request; the routes themselves are left alone. Setting
// an empty token brings back the state in which both routes answer 401.
void FakeBackend::setAccountToken(const QString &idToken)
{
    std::lock_guard lock(*m_accountMutex);
    m_account->first = idToken;
}

// Applies to linking and unlinking alike, and only to requests with the right token, since the
// token check comes first and answers 401.
void FakeBackend::setAccountLinkStatus(int status)
{
    std::lock_guard lock(*m_accountMutex);
    m_account->second = status;
}

void FakeBackend::callInitiateReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/calls/initiate"), std::move(reply));
}

void FakeBackend::callTokenReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/calls/token"), std::move(reply));
}

void FakeBackend::callIncomingReply(FakeReply reply)
{
    m_peer.routePrefix("GET", QStringLiteral("/calls/incoming/"), std::move(reply));
}

void FakeBackend::callHistoryReply(FakeReply reply)
{
    m_peer.routePrefix("GET", QStringLiteral("/calls/history/"), std::move(reply));
}

void FakeBackend::callTranscriptReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/calls/transcript"), std::move(reply));
}

void FakeBackend::callEndReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/calls/end"), std::move(reply));
}

// Replaces the handlers of both routes and keeps the expected header by value. A later
// callEndReply or callTranscriptReply takes its own route back to a fixed answer without a token
// check, while the other route keeps checking.
void FakeBackend::acceptCallRecordsOnlyWith(const QString &idToken)
{
    for (const QString &path : {QStringLiteral("/calls/end"), QStringLiteral("/calls/transcript")})
        m_peer.route("POST", path, [expected = "Bearer " + idToken.toUtf8()](const CapturedRequest &request) {
            return request.header("Authorization") == expected
                ? FakeReply::json({{"success", true}})
                : FakeReply::json({{"detail", "Invalid or expired token"}}, 401);
        });
}

// The call stays on offer for each poll until callIncomingReply sets something else; answering or
// ending a call through the other routes does not clear it.
void FakeBackend::incomingCall(const QString &roomName, const QString &callerId, const QString &callerName)
{
    callIncomingReply(FakeReply::json(
        {{"hasIncoming", true}, {"roomName", roomName}, {"callerId", callerId}, {"callerName", callerName}}));
}

void FakeBackend::notesReply(FakeReply reply)
{
    m_peer.routePrefix("GET", QStringLiteral("/notes/"), std::move(reply));
}

void FakeBackend::notesList(const QJsonArray &notes)
{
    notesReply(FakeReply::json({{"success", true}, {"notes", notes}}));
}

// Drops the constructor's handler, and its count of saved notes with it, so replies no longer echo
// the sent content unless the given reply does.
void FakeBackend::noteSaveReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/notes/save"), std::move(reply));
}

// Takes the place of the echoing handler for all note ids, since the route matches by prefix.
void FakeBackend::noteUpdateReply(FakeReply reply)
{
    m_peer.routePrefix("PUT", QStringLiteral("/notes/"), std::move(reply));
}

// The method has to be tested too: saves are POST and updates PUT under the same "/notes/" prefix,
// and a path filter alone would mix them in.
QList<CapturedRequest> FakeBackend::notesRequests() const
{
    QList<CapturedRequest> out;
    for (const CapturedRequest &r : m_peer.requests())
        if (r.method == "GET" && r.path.startsWith(QStringLiteral("/notes/")))
            out << r;
    return out;
}

QList<CapturedRequest> FakeBackend::noteUpdates() const
{
    QList<CapturedRequest> out;
    for (const CapturedRequest &r : m_peer.requests())
        if (r.method == "PUT" && r.path.startsWith(QStringLiteral("/notes/")))
            out << r;
    return out;
}

void FakeBackend::userProfileReply(FakeReply reply)
{
    m_peer.routePrefix("GET", QStringLiteral("/user/profile/"), std::move(reply));
}

void FakeBackend::appVersionReply(FakeReply reply)
{
    m_peer.route("GET", QStringLiteral("/app/version"), std::move(reply));
}

// Answers everything under "/rellumo/", telling routes apart by method first and path second.
// Other methods and unknown paths end in the 404 at the bottom, so a new route needs a branch
// here.
FakeReply FakeBackend::rellumoReply(const CapturedRequest &r) const
{
    // Held until the reply has been copied into the return value, so a setter cannot change a
    // stored reply halfway through the copy.
    std::lock_guard lock(m_rellumoMutex);
    const QString &p = r.path;
    if (r.method == "POST") {
        if (p == QStringLiteral("/rellumo/session/start"))
            return m_rellumoStart;
        // These three have a fixed answer and no setter.
        if (p == QStringLiteral("/rellumo/session/end") || p == QStringLiteral("/rellumo/transcript")
            || p == QStringLiteral("/rellumo/session/update"))
            return FakeReply::json({{"success", true}});
        // Tested after the exact paths. The id between prefix and suffix is not looked at, so one
        // reply serves all sessions: "/rellumo/session/7/deliver" and "/rellumo/session/8/deliver"
        // get the same.
        if (p.startsWith(QStringLiteral("/rellumo/session/")) && p.endsWith(QStringLiteral("/deliver")))
            return m_rellumoDeliver;
    } else if (r.method == "GET") {
        // The plural path cannot be caught by the test below, because "/rellumo/session/" needs a
        // slash where this one has an "s".
        if (p.startsWith(QStringLiteral("/rellumo/sessions/")))
            return m_rellumoHistory;
        // "/rellumo/session/7/transcripts" gives the transcripts and "/rellumo/session/7" the
        // session itself. Both share the prefix, so the suffix decides.
        if (p.startsWith(QStringLiteral("/rellumo/session/")))
            return p.endsWith(QStringLiteral("/transcripts")) ? m_rellumoTranscripts : m_rellumoSession;
    }
    return FakeReply::text("no route", 404);
}

void FakeBackend::rellumoStartReply(FakeReply reply)
{
    std::lock_guard lock(m_rellumoMutex);
    m_rellumoStart = std::move(reply);
}

void FakeBackend::rellumoHistoryReply(FakeReply reply)
{
    std::lock_guard lock(m_rellumoMutex);
    m_rellumoHistory = std::move(reply);
}

void FakeBackend::rellumoTranscriptsReply(FakeReply reply)
{
    std::lock_guard lock(m_rellumoMutex);
    m_rellumoTranscripts = std::move(reply);
}

void FakeBackend::rellumoSessionReply(FakeReply reply)
{
    std::lock_guard lock(m_rellumoMutex);
    m_rellumoSession = std::move(reply);
}

void FakeBackend::rellumoDeliverReply(FakeReply reply)
{
    std::lock_guard lock(m_rellumoMutex);
    m_rellumoDeliver = std::move(reply);
}

void FakeBackend::liveContextReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/memory/live-context"), std::move(reply));
}

// For answers that depend on the request. It shares its route with the fixed-reply overload, so
// whichever was called last is in force.
void FakeBackend::liveContextReply(FakeHttpPeer::Handler handler)
{
    m_peer.route("POST", QStringLiteral("/memory/live-context"), std::move(handler));
}

void FakeBackend::driveFilesReply(FakeReply reply)
{
    m_peer.route("GET", QStringLiteral("/drive/files"), std::move(reply));
}

void FakeBackend::driveFileReply(FakeReply reply)
{
    m_peer.routePrefix("GET", QStringLiteral("/drive/file/"), std::move(reply));
}

void FakeBackend::contactContextReply(FakeReply reply)
{
    m_peer.route("GET", QStringLiteral("/memory/contact-context"), std::move(reply));
}

void FakeBackend::statsReply(FakeReply reply)
{
    m_peer.routePrefix("GET", QStringLiteral("/user-stats/"), std::move(reply));
}

void FakeBackend::historyReply(FakeReply reply)
{
    m_peer.routePrefix("GET", QStringLiteral("/history/"), std::move(reply));
}

void FakeBackend::historyItems(const QJsonArray &items)
{
    historyReply(FakeReply::json({{"history", items}}));
}

// Stopping comes first: the "/rellumo/" handler uses members that are destroyed before m_peer, as
// they are declared after it. The variable is restored last, and unset when it did not exist
// before, so later tests see the environment they would have had.
FakeBackend::~FakeBackend()
{
    m_peer.stop();
    if (m_hadUrl)
        qputenv("QUOVELL_BACKEND_URL", m_previousUrl);
    else
        qunsetenv("QUOVELL_BACKEND_URL");
}

// Only the id follows the argument; name, traits and the rest stay those of one fixed archetype,
// so tests can compare against constants.
QJsonObject FakeBackend::archetypeJson(const QString &id)
{
    return QJsonObject{{"archetype_id", id},
                       {"name", "The Direct Driver"},
                       {"emoji", "🎯"},
                       {"confidence", 0.82},
                       {"traits", QJsonArray{"decisive", "brief"}},
                       {"style_prompt", "Be brief."}};
}

void FakeBackend::classifyReply(FakeReply reply)
{
    m_peer.routePrefix("POST", QStringLiteral("/classify-archetype/"), std::move(reply));
}

void FakeBackend::personalityReply(FakeReply reply)
{
    m_peer.routePrefix("POST", QStringLiteral("/refresh-personality/"), std::move(reply));
}

void FakeBackend::archetypeReply(FakeReply reply)
{
    m_peer.routePrefix("GET", QStringLiteral("/archetype/"), std::move(reply));
}

void FakeBackend::voiceProfileReply(FakeReply reply)
{
    m_peer.routePrefix("GET", QStringLiteral("/voice-profile/"), std::move(reply));
}

void FakeBackend::personalityTestReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/personality-test"), std::move(reply));
}

void FakeBackend::healthReply(FakeReply reply)
{
    m_peer.route("GET", QStringLiteral("/health"), std::move(reply));
}

void FakeBackend::rootReply(FakeReply reply)
{
    m_peer.route("GET", QStringLiteral("/"), std::move(reply));
}

// A plain string comparison with no regard to method or path segments: "/calls/end" would also
// match "/calls/ended". End the prefix with a slash to stay inside one segment.
QList<CapturedRequest> FakeBackend::requestsUnder(const QString &prefix) const
{
    QList<CapturedRequest> out;
    for (const CapturedRequest &r : m_peer.requests())
        if (r.path.startsWith(prefix))
            out << r;
    return out;
}

void FakeBackend::researchSaveReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/research/save"), std::move(reply));
}

void FakeBackend::researchHistoryReply(FakeReply reply)
{
    m_peer.routePrefix("GET", QStringLiteral("/research/history/"), std::move(reply));
}

void FakeBackend::researchDeleteReply(FakeReply reply)
{
    m_peer.routePrefix("DELETE", QStringLiteral("/research/"), std::move(reply));
}

QList<CapturedRequest> FakeBackend::researchDeletes() const
{
    QList<CapturedRequest> out;
    for (const CapturedRequest &r : m_peer.requests())
        if (r.method == "DELETE" && r.path.startsWith(QStringLiteral("/research/")))
            out << r;
    return out;
}

void FakeBackend::googleCalendarEvents(const QJsonArray &events, double delay)
{
    googleCalendarReply(FakeReply::json({{"events", events}}).withDelay(delay));
}

void FakeBackend::googleCalendarReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/google/calendar/events"), std::move(reply));
}

// The title and heading are fixed whatever the status, so a 502 page still says "Not Found".
// loadFailures depends on that title for its expected text "HTTP 502: Not Found".
FakeReply FakeBackend::htmlErrorPage(int status)
{
    return FakeReply::text("<!DOCTYPE html><html><head><title>Not Found</title></head><body><h1>404</h1>"
                           "<p>The requested URL was not found on this server.</p></body></html>",
                           status, "text/html");
}

FakeReply FakeBackend::serverError(const QString &detail, int status)
{
    return FakeReply::json({{"detail", detail}}, status);
}

// Status 200 and a JSON content type leave the body as the only thing wrong, so the failure has to
// come from parsing.
FakeReply FakeBackend::undecodable()
{
    return FakeReply::text("this is not JSON {", 200, "application/json");
}

// The whole lines and the broken one travel as a single chunk, then the connection closes. The
// argument has to end with its own line break, or the fragment is joined to its last line. With no
// argument the fragment is all that is sent.
FakeReply FakeBackend::cutStream(const QByteArray &wholeLines)
{
    FakeReply reply = FakeReply::events({wholeLines + "data: {\"step_type\": \"thin"});
    reply.closeEarly = true;
    return reply;
}

// Only the address variable changes. The peer keeps running with its routes and recorded requests,
// so a test can go unreachable and back without setting anything up again.
void FakeBackend::setReachable(bool reachable)
{
    if (reachable) {
        qputenv("QUOVELL_BACKEND_URL", m_peer.baseUrl().toString().toUtf8());
        return;
    }
    qputenv("QUOVELL_BACKEND_URL", QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()).toUtf8());
}

int FakeBackend::unusedPort()
{
    // A port the system just handed out and took back: nothing listens there.
    QTcpServer probe;
    // Port 0 asks the system to pick a free port.
    probe.listen(QHostAddress::LocalHost, 0);
    // Must be read before close(), after which the server no longer reports a port.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Each call starts a new, empty store that the three handlers own together; it lives until the
// last of them is replaced. Setting one of the research replies afterwards takes just that route
// out of the store.
void FakeBackend::keepResearchSessions()
{
    struct Store {
        std::mutex mutex;
        QList<QJsonObject> sessions;
    };
    auto store = std::make_shared<Store>();
    m_peer.route("POST", QStringLiteral("/research/save"), [store](const CapturedRequest &r) {
        const QJsonObject session = r.json();
        // A missing or non-string id is refused before the store is touched, since replacing and
        // deleting both go by id.
        if (!session.value("id").isString())
            return FakeReply::json({{"error", "bad session"}}, 400);
        std::lock_guard lock(store->mutex);
        // Removing and then appending moves a session that is saved again to the end: saving A, B
        // and A leaves B, A.
        store->sessions.removeIf([&](const QJsonObject &s) { return s.value("id") == session.value("id"); });
        store->sessions.append(session);
        return FakeReply::json({{"success", true}});
    });
    m_peer.routePrefix("GET", QStringLiteral("/research/history/"), [store](const CapturedRequest &r) {
        const QString user = r.path.mid(QStringLiteral("/research/history/").size());
        QJsonArray list;
        std::lock_guard lock(store->mutex);
        // std::as_const keeps the loop from detaching the list, which would copy it needlessly.
        for (const QJsonObject &s : std::as_const(store->sessions))
            if (s.value("userId").toString() == user)
                list.append(s);
        return FakeReply::json({{"sessions", list}});
    });
    m_peer.routePrefix("DELETE", QStringLiteral("/research/"), [store](const CapturedRequest &r) {
        const QString id = r.path.mid(QStringLiteral("/research/").size());
        std::lock_guard lock(store->mutex);
        // removeIf returns how many entries went. Ids are unique in the store, so this is 1 for a
        // known id and 0, answered with 404, for an unknown one.
        const auto removed = store->sessions.removeIf([&](const QJsonObject &s) { return s.value("id") == id; });
        return removed ? FakeReply::json({{"success", true}}) : FakeReply::json({{"error", "not found"}}, 404);
    });
}

// ---- Mail and contacts ----

struct FakeBackend::MailState {
    // Guards all the fields below; the route handlers and the public mail methods take it.
    std::mutex mutex;
    std::map<MailRoute, FakeHttpPeer::Handler> handlers;
    // Has three states: unset means no check, an empty string means the request must carry no
    // authorization, and "abc" means it must be "Bearer abc".
    std::optional<QString> token;
    int mismatches = 0;
};

namespace {

// The trailing slash carries meaning: installMailRoutes registers such a path as a prefix, for an
// id to follow, and the others as exact matches. No path here is a prefix of another, which lets
// mailRequests filter by it.
QString mailPath(FakeBackend::MailRoute route)
{
    switch (route) {
    case FakeBackend::MailRoute::status: return QStringLiteral("/gmail/status/");
    case FakeBackend::MailRoute::messages: return QStringLiteral("/gmail/messages");
    case FakeBackend::MailRoute::send: return QStringLiteral("/gmail/send");
    case FakeBackend::MailRoute::summary: return QStringLiteral("/gmail/summary");
    case FakeBackend::MailRoute::frequentContacts: return QStringLiteral("/contacts/frequent/");
    case FakeBackend::MailRoute::contactSearch: return QStringLiteral("/contacts/search");
    }
    return {};
}

} // namespace

// Routes are registered once, here, and look up their current handler in the shared state. That
// keeps the token check in front of whatever a test later sets with mailReply. A new MailRoute
// needs a path in mailPath, a default reply, a place in the loop and the right method.
void FakeBackend::installMailRoutes()
{
    m_mail = std::make_shared<MailState>();
    const QJsonObject noContacts{{"contacts", QJsonArray{}}};
    mailReply(MailRoute::status, FakeReply::json({{"hasAccess", false}, {"unreadCount", 0}}));
    mailReply(MailRoute::messages, FakeReply::json({{"messages", QJsonArray{}}}));
    mailReply(MailRoute::send, FakeReply::json({{"success", true}}));
    mailReply(MailRoute::summary, FakeReply::json({{"summary", "No new mail."}}));
    mailReply(MailRoute::frequentContacts, FakeReply::json(noContacts));
    mailReply(MailRoute::contactSearch, FakeReply::json(noContacts));
    for (MailRoute route : {MailRoute::status, MailRoute::messages, MailRoute::send, MailRoute::summary,
                            MailRoute::frequentContacts, MailRoute::contactSearch}) {
        const QString path = mailPath(route);
        const QByteArray method = route == MailRoute::status || route == MailRoute::frequentContacts
                || route == MailRoute::contactSearch ? "GET" : "POST";
        // Shares ownership of the state, so the handler does not depend on this object.
        const auto handle = [state = m_mail, route](const CapturedRequest &r) {
            // The handler is copied out under the lock and called after it is released. A handler
            // may therefore call mailReply or expectMailToken itself without deadlocking, and a
            // slow one does not block other mail routes.
            FakeHttpPeer::Handler handler;
            {
                std::lock_guard lock(state->mutex);
                if (state->token) {
                    const QByteArray expected = state->token->isEmpty() ? QByteArray()
                                                                        : "Bearer " + state->token->toUtf8();
                    if (r.header("Authorization") != expected) {
                        ++state->mismatches;
                        return FakeReply::json({{"error", "unauthorized"}}, 401);
                    }
                }
                // Each route must have an entry by now; operator[] would otherwise insert an empty
                // function, and calling that throws. The defaults above see to it.
                handler = state->handlers[route];
            }
            return handler(r);
        };
        if (path.endsWith(QLatin1Char('/')))
            m_peer.routePrefix(method, path, handle);
        else
            m_peer.route(method, path, handle);
    }
}

void FakeBackend::mailReply(MailRoute route, FakeReply reply)
{
    mailReply(route, [reply](const CapturedRequest &) { return reply; });
}

// Takes effect with the next lookup; a request that has already copied its handler finishes with
// the old one.
void FakeBackend::mailReply(MailRoute route, FakeHttpPeer::Handler handler)
{
    std::lock_guard lock(m_mail->mutex);
    m_mail->handlers[route] = std::move(handler);
}

// Applies to all mail routes at once and leaves the mismatch count as it was. Once called, the
// check stays on: an empty string demands that no authorization is sent rather than turning it
// off.
void FakeBackend::expectMailToken(const QString &idToken)
{
    std::lock_guard lock(m_mail->mutex);
    m_mail->token = idToken;
}

int FakeBackend::mailAuthorizationMismatches() const
{
    std::lock_guard lock(m_mail->mutex);
    return m_mail->mismatches;
}

QList<CapturedRequest> FakeBackend::mailRequests(MailRoute route) const
{
    return requestsUnder(mailPath(route));
}

bool FakeBackend::waitForMailExchanges(MailRoute route, int count) const
{
    return m_peer.waitForExchangesUnder(count, mailPath(route));
}

// The cases capture the callback and the detail by value, so the list can be kept after the call.
// Nothing fails until a case's fail function is run on a backend.
QList<FakeBackend::LoadFailure> FakeBackend::loadFailures(
    const std::function<void(FakeBackend &, FakeReply)> &answer, const QString &detail, double timeout)
{
    // Each reason is only the start of the expected text, which is why one stops at an open
    // bracket. With the detail "quota" the second case expects "HTTP 500: quota". The first case
    // ignores the callback and leaves the backend unreachable until setReachable(true) is called.
    QList<LoadFailure> cases{
        {"backend unreachable", [](FakeBackend &b) { b.setReachable(false); }, QStringLiteral("Connection refused")},
        {"HTTP 500", [answer, detail](FakeBackend &b) { answer(b, serverError(detail)); }, "HTTP 500: " + detail},
        {"HTTP 500 with an error", [answer, detail](FakeBackend &b) { answer(b, FakeReply::json({{"error", detail}}, 500)); },
            "HTTP 500: " + detail},
        {"HTTP 403", [answer, detail](FakeBackend &b) { answer(b, FakeReply::json({{"error", detail}}, 403)); },
            "HTTP 403: " + detail},
        {"HTML error page", [answer](FakeBackend &b) { answer(b, htmlErrorPage(502)); },
            QStringLiteral("HTTP 502: Not Found")},
        {"undecodable reply", [answer](FakeBackend &b) { answer(b, undecodable()); },
            QStringLiteral("the reply could not be read (")},
    };
    // Left out by default, because a request that is never answered ends only through its own
    // time-out. The delay of -1 stands for no answer, and the time-out is passed on as the silence
    // the test must let pass.
    if (timeout > 0)
        cases.append({"no answer", [answer](FakeBackend &b) { answer(b, FakeReply::json({}).withDelay(-1)); },
            QStringLiteral("The request timed out"), timeout});
    return cases;
}
