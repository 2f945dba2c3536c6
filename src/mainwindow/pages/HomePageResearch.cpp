/*
 * Runs a research job on the agent and follows it until it ends. The start request yields an id,
 * which becomes the context's active job; a repeating timer then asks for that job's status until
 * it reads complete or error, or until too many polls in a row have failed. The active id steers
 * the rest: clearing it stops the timer at the next tick, and replacing it makes answers about the
 * old job irrelevant. Network callbacks parse the replies and leave page state to the main thread.
 */
#include "mainwindow/pages/HomePage.h"

#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "design/DesignColors.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/home/AgentShortBody.h"
#include "platform/UserNotifications.h"
#include "core/ConsoleLine.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr double kStartTimeout = 15;
constexpr double kPollPeriod = 5;
constexpr int kMaxSources = 5;
// Status polls that may fail in a row before the job counts as failed.
constexpr int kMaxFailedPolls = 3;
const QString kResearchJob = QStringLiteral("research");

// Gives no value for an empty body, malformed text, or valid JSON that is not an object, such as
// an array, so callers need a single test.
std::optional<QJsonObject> jsonObject(const QByteArray &body)
{
    if (body.isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

QUrl HomePage::researchStatusURL(const QString &jobId)
{
    QUrl url = Config::agentURL();
    QString path = url.path();
    if (path.endsWith(u'/'))
        path.chop(1);
    // The id is one path segment, whatever it holds.
    path += QStringLiteral("/research/") + QString::fromLatin1(QUrl::toPercentEncoding(jobId))
        + QStringLiteral("/status");
    // With a base path of "/api/" and the id "a/b" the path becomes "/api/research/a%2Fb/status".
    // Tolerant mode keeps that escape; the default decoded mode would take the percent sign
    // literally and turn it into %252F.
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

void HomePage::startBackgroundResearch(const QString &query)
{
    const QJsonObject body{{QStringLiteral("query"), query},
                           {QStringLiteral("user_id"), AgentShortBody::currentUserId()},
                           {QStringLiteral("max_sources"), kMaxSources}};
    NetworkRequest request(Config::join(Config::agentURL(), QStringLiteral("/research/start")), "POST", kStartTimeout);
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QPointer<HomePage> weak(this);
    context().networkSession().send(request, [weak](const NetworkResult &result) {
        // A reply with an error status is still parsed here; what decides is whether it holds a
        // string research_id.
        const bool transport = result.error && result.response.statusCode == 0;
        const auto json = transport ? std::nullopt : jsonObject(result.response.body);
        const QJsonValue id = json ? json->value(QLatin1String("research_id")) : QJsonValue();
        if (!id.isString()) {
            printLine(QStringLiteral("⚠️ Background research start failed"));
            return;
        }
        Dispatch::main([weak, jobId = id.toString()] {
            if (weak)
                weak->followBackgroundResearch(jobId);
        });
    });
}

void HomePage::followBackgroundResearch(const QString &jobId)
{
    context().setActiveResearchJobId(jobId);
    // Misses counted for a previous job must not bring the new one closer to being given up.
    m_failedResearchPolls = 0;
    context().beginStatusJob(kResearchJob, QStringLiteral("🔬 Researching in the background..."), DesignColors::blue());
    if (researchPollTimer)
        researchPollTimer->invalidate();
    QPointer<HomePage> weak(this);
    researchPollTimer = Scheduler::shared().every(kPollPeriod, [weak] {
        if (weak)
            weak->pollResearchStatus();
    });
}

void HomePage::pollResearchStatus()
{
    const std::optional<QString> jobId = context().activeResearchJobId();
    // The id was cleared while the timer was running, so polling and the status job are wound up
    // without a result message.
    if (!jobId) {
        if (researchPollTimer)
            researchPollTimer->invalidate();
        researchPollTimer.reset();
        context().endStatusJob(kResearchJob);
        return;
    }
    // One status request per job at a time: a slow agent gets no pile of requests.
    if (m_researchStatusInFlight.contains(*jobId))
        return;
    const QUrl url = researchStatusURL(*jobId);
    if (!url.isValid())
        return;
    // Entered only once a request is about to follow, as the answer is what removes it; an id left
    // in the set would block later polls of that job.
    m_researchStatusInFlight.insert(*jobId);
    QPointer<HomePage> weak(this);
    context().networkSession().get(url, [weak, id = *jobId](const NetworkResult &result) {
        const auto json = result.error ? std::nullopt : jsonObject(result.response.body);
        const QJsonValue status = json ? json->value(QLatin1String("status")) : QJsonValue();
        const QJsonValue query = json ? json->value(QLatin1String("query")) : QJsonValue();
        // A poll that got no readable status counts towards giving up on the job.
        const QString failure = result.error ? result.error->reason()
                                : !status.isString() ? NetworkError::unreadableReply(QStringLiteral("no status"))
                                                     : QString();
        Dispatch::main([weak, id, status, query, failure] {
            if (!weak)
                return;
            // Done before the test for the active job, so that late answers also free their entry.
            weak->m_researchStatusInFlight.remove(id);
            // A late answer about a job no longer followed changes nothing.
            if (weak->context().activeResearchJobId() != id)
                return;
            QString state;
            if (failure.isEmpty()) {
                // One readable reply wipes the count: two misses, a reply and another miss leave
                // it at 1.
                weak->m_failedResearchPolls = 0;
                state = status.toString();
                if (state != QLatin1String("complete") && state != QLatin1String("error"))
                    return;
            } else {
                printLine(QStringLiteral("⚠️ Research status poll failed: ") + failure);
                // With the limit of 3 the first two misses return here, and the third is treated
                // like an error status from the agent.
                if (++weak->m_failedResearchPolls < kMaxFailedPolls)
                    return;
                state = QStringLiteral("error");
            }
            if (weak->researchPollTimer)
                weak->researchPollTimer->invalidate();
            weak->researchPollTimer.reset();
            weak->m_failedResearchPolls = 0;
            weak->context().setActiveResearchJobId(std::nullopt);
            weak->context().endStatusJob(kResearchJob);
            if (state == QLatin1String("complete"))
                weak->onBackgroundResearchComplete(id, query.isString() ? query.toString() : QStringLiteral("Research"));
            else
                weak->context().updateStatus(QStringLiteral("⚠️ Research failed — try again"), DesignColors::red());
        });
    });
}

void HomePage::onBackgroundResearchComplete(const QString &jobId, const QString &query)
{
    UserNotifications::Request request;
    request.title = QStringLiteral("Research Complete");
    request.body = query;
    request.sound = true;
    // The id travels with the notification, so that a handler can tell which job finished.
    request.userInfo = {{QStringLiteral("research_id"), jobId}};
    UserNotifications::shared().add(request);
    context().updateStatus(QStringLiteral("✅ Research ready — check Research tab"), DesignColors::green());
}
