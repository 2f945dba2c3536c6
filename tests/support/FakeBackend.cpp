#include "support/FakeBackend.h"

#include <QJsonArray>

FakeBackend::FakeBackend()
{
    m_hadUrl = qEnvironmentVariableIsSet("QUOVELL_BACKEND_URL");
    m_previousUrl = qgetenv("QUOVELL_BACKEND_URL");
    qputenv("QUOVELL_BACKEND_URL", m_peer.baseUrl().toString().toUtf8());
    const FakeReply ok = FakeReply::json({{"success", true}});
    m_peer.route("POST", QStringLiteral("/log-transcription"), ok);
    m_peer.route("POST", QStringLiteral("/update-voice-profile"), ok);
    classifyReply(FakeReply::json({{"success", true}, {"archetype", archetypeJson()}}));
    personalityReply(FakeReply::json({{"success", true}, {"personality", "Direct and warm."}}));
    m_peer.routePrefix("GET", QStringLiteral("/voice-profile/"),
                       FakeReply::json({{"success", true},
                                        {"profile", QJsonObject{{"sampleCount", 3}, {"emotion", QJsonArray{}}}}}));
    researchSaveReply(ok);
    researchHistoryReply(FakeReply::json({{"sessions", QJsonArray{}}}));
    researchDeleteReply(ok);
    googleCalendarEvents({});
    statsReply(FakeReply::json({{"stats", QJsonObject{{"totalWords", 0}, {"averageWPM", 0}, {"streak", 0},
                                                       {"transcriptionCount", 0}}}}));
    historyItems(QJsonArray{});
    m_rellumoStart = FakeReply::json({{"sessionId", "session-1"}});
    m_rellumoHistory = FakeReply::json({{"sessions", QJsonArray{}}});
    m_rellumoTranscripts = FakeReply::json({{"transcripts", QJsonArray{}}});
    m_rellumoSession = ok;
    m_rellumoDeliver = ok;
    m_peer.routePrefix("*", QStringLiteral("/rellumo/"), [this](const CapturedRequest &r) { return rellumoReply(r); });
    liveContextReply(ok);
    driveFilesReply(FakeReply::json({{"success", true}, {"files", QJsonArray{}}}));
    driveFileReply(FakeReply::json({{"success", false}}));
    contactContextReply(ok);
}

FakeReply FakeBackend::rellumoReply(const CapturedRequest &r) const
{
    std::lock_guard lock(m_rellumoMutex);
    const QString &p = r.path;
    if (r.method == "POST") {
        if (p == QStringLiteral("/rellumo/session/start"))
            return m_rellumoStart;
        if (p == QStringLiteral("/rellumo/session/end") || p == QStringLiteral("/rellumo/transcript")
            || p == QStringLiteral("/rellumo/session/update"))
            return FakeReply::json({{"success", true}});
        if (p.startsWith(QStringLiteral("/rellumo/session/")) && p.endsWith(QStringLiteral("/deliver")))
            return m_rellumoDeliver;
    } else if (r.method == "GET") {
        if (p.startsWith(QStringLiteral("/rellumo/sessions/")))
            return m_rellumoHistory;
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

FakeBackend::~FakeBackend()
{
    m_peer.stop();
    if (m_hadUrl)
        qputenv("QUOVELL_BACKEND_URL", m_previousUrl);
    else
        qunsetenv("QUOVELL_BACKEND_URL");
}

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

FakeReply FakeBackend::htmlErrorPage(int status)
{
    return FakeReply::text("<!DOCTYPE html><html><head><title>Not Found</title></head><body><h1>404</h1>"
                           "<p>The requested URL was not found on this server.</p></body></html>",
                           status, "text/html");
}

void FakeBackend::keepResearchSessions()
{
    struct Store {
        std::mutex mutex;
        QList<QJsonObject> sessions;
    };
    auto store = std::make_shared<Store>();
    m_peer.route("POST", QStringLiteral("/research/save"), [store](const CapturedRequest &r) {
        const QJsonObject session = r.json();
        if (!session.value("id").isString())
            return FakeReply::json({{"error", "bad session"}}, 400);
        std::lock_guard lock(store->mutex);
        store->sessions.removeIf([&](const QJsonObject &s) { return s.value("id") == session.value("id"); });
        store->sessions.append(session);
        return FakeReply::json({{"success", true}});
    });
    m_peer.routePrefix("GET", QStringLiteral("/research/history/"), [store](const CapturedRequest &r) {
        const QString user = r.path.mid(QStringLiteral("/research/history/").size());
        QJsonArray list;
        std::lock_guard lock(store->mutex);
        for (const QJsonObject &s : std::as_const(store->sessions))
            if (s.value("userId").toString() == user)
                list.append(s);
        return FakeReply::json({{"sessions", list}});
    });
    m_peer.routePrefix("DELETE", QStringLiteral("/research/"), [store](const CapturedRequest &r) {
        const QString id = r.path.mid(QStringLiteral("/research/").size());
        std::lock_guard lock(store->mutex);
        const auto removed = store->sessions.removeIf([&](const QJsonObject &s) { return s.value("id") == id; });
        return removed ? FakeReply::json({{"success", true}}) : FakeReply::json({{"error", "not found"}}, 404);
    });
}
