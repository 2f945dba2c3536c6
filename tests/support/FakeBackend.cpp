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
    statsReply(FakeReply::json({{"stats", QJsonObject{{"totalWords", 0}, {"averageWPM", 0}, {"streak", 0},
                                                       {"transcriptionCount", 0}}}}));
    historyItems(QJsonArray{});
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
