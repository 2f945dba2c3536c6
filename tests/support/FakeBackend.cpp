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
    callsHistoryReply(FakeReply::json({{"calls", QJsonArray{}}}));
    userProfileReply(FakeReply::json({{"success", false}}));
    appVersionReply(FakeReply::json({{"version", "1.0.0"}}));
}

void FakeBackend::callsHistoryReply(FakeReply reply)
{
    m_peer.routePrefix("GET", QStringLiteral("/calls/history/"), std::move(reply));
}

void FakeBackend::userProfileReply(FakeReply reply)
{
    m_peer.routePrefix("GET", QStringLiteral("/user/profile/"), std::move(reply));
}

void FakeBackend::appVersionReply(FakeReply reply)
{
    m_peer.route("GET", QStringLiteral("/app/version"), std::move(reply));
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
