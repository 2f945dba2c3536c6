/*
 * Builds the requests for streamed research and for saving, listing and deleting sessions, and
 * runs the backend ones through ResearchTransfer. Stream requests are built here but not sent. A
 * backend builder gives nothing when its address is unusable, and the exchange then ends before
 * anything is sent. Otherwise a handler receives the whole reply and turns transport errors,
 * statuses and refusals in the body into one result for the caller. The class keeps no state:
 * identity and token are read from the shared services for each request that needs them.
 */
#include "research/ResearchService.h"

#include "accounts/FirebaseAuthService.h"
#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Logger.h"
#include "core/Scheduler.h"
#include "core/UsageCounters.h"
#include "core/UserDefaults.h"
#include "research/ResearchTransfer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {
// Given to ResearchTransfer for saves and deletes, 65536 bytes in all; loadHistory leaves the
// argument out, since its reply grows with the number of sessions.
constexpr qsizetype maxSmallReplyBytes = 64 * 1024;

// Keeps an id within one path segment: "a/b" becomes "a%2Fb", so its slash cannot split the path.
// The encoded text is plain ASCII, so reading it as Latin-1 loses nothing.
QString pathSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

NetworkRequest backendRequest(const QUrl &url, const QByteArray &method)
{
    NetworkRequest request(url, method, ResearchService::backendTimeout);
    // Without an account, or with an empty token, the request goes out with no Authorization
    // header rather than an empty "Bearer ".
    if (const auto user = FirebaseAuthService::shared().currentUser(); user && !user->idToken.isEmpty())
        request.setHeader("Authorization", "Bearer " + user->idToken.toUtf8());
    return request;
}

// Backend exchanges pass 0 as the idle limit and put the request's own timeout, 60 s, on the whole
// exchange. The page's stream fills in both limits instead.
TransferDeadlines::Limits limitsOf(const NetworkRequest &request)
{
    return {0, request.timeout};
}
} // namespace

void ResearchService::log(const QString &line)
{
    Logger::shared().log(QStringLiteral("Research"), LogLevel::info, line);
}

QString ResearchService::researchIdentity()
{
    // An account with an empty id does not fall back to the device id, so savePageSession and
    // loadHistory test the result before they send.
    if (const auto user = FirebaseAuthService::shared().currentUser())
        return user->localId;
    return DeviceIdManager::shared().deviceId();
}

QByteArray ResearchService::streamBody(const QString &query, const std::optional<QString> &context,
                                       const QString &userId, int maxSources)
{
    QJsonObject body{{"query", query}, {"user_id", userId}, {"max_sources", maxSources}};
    // No context leaves the key out, while an empty text still sends "context": "".
    if (context)
        body.insert(QStringLiteral("context"), *context);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Does not go through backendRequest, so the account's token is not sent to the agent; the body's
// user_id alone says who asks. ResearchStreamDelegate later reads the timeout stored here as its
// idle limit.
NetworkRequest ResearchService::streamRequest(const QString &query, const std::optional<QString> &context,
                                              int maxSources, double timeout)
{
    NetworkRequest request(Config::join(Config::agentURL(), QStringLiteral("/research/stream")), "POST", timeout);
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Accept", "text/event-stream");
    request.body = streamBody(query, context, researchIdentity(), maxSources);
    return request;
}

// Up to 8 sources and 180 s of idle time. The page's body has a context key even when the text is
// empty.
NetworkRequest ResearchService::pageStreamRequest(const QString &query, const QString &context)
{
    return streamRequest(query, context, pageMaxSources, pageIdleTimeout);
}

// Up to 5 sources and 120 s of idle time, and no context key at all.
NetworkRequest ResearchService::panelStreamRequest(const QString &query)
{
    return streamRequest(query, std::nullopt, panelMaxSources, panelIdleTimeout);
}

bool ResearchService::isUsableURL(const QUrl &url)
{
    // QUrl counts a relative address such as "/research/save" as valid, so the scheme and host
    // must be tested as well.
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

QString ResearchService::joinQueries(const QStringList &userQueries)
{
    // "first" and "second" are saved as "first → second"; a single query stays as it is.
    return userQueries.join(QStringLiteral(" \u2192 "));
}

QString ResearchService::joinContext(const QStringList &resultTexts)
{
    return resultTexts.join(QStringLiteral("\n\n"));
}

QString ResearchService::currentTimestamp()
{
    // toUTC() makes the ISO text end in "Z". Setting the time again from hour, minute and second
    // drops the milliseconds, so 09:05:00.750 becomes 09:05:00.
    QDateTime now = Scheduler::shared().now().toUTC();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now.toString(Qt::ISODate);
}

std::optional<NetworkRequest> ResearchService::saveRequest(const ResearchSession &session)
{
    const QUrl url = Config::join(Config::backendURL(), QStringLiteral("/research/save"));
    if (!isUsableURL(url))
        return std::nullopt;
    NetworkRequest request = backendRequest(url, "POST");
    request.setHeader("Content-Type", "application/json");
    request.body = session.toCompactJson();
    return request;
}

std::optional<NetworkRequest> ResearchService::historyRequest(const QString &identity)
{
    const QUrl url = Config::join(Config::backendURL(), "/research/history/" + pathSegment(identity));
    if (!isUsableURL(url))
        return std::nullopt;
    return backendRequest(url, "GET");
}

std::optional<NetworkRequest> ResearchService::deleteRequest(const QString &sessionId)
{
    const QUrl url = Config::join(Config::backendURL(), "/research/" + pathSegment(sessionId));
    if (!isUsableURL(url))
        return std::nullopt;
    return backendRequest(url, "DELETE");
}

// Decodes all or nothing: one member that is not an array, or one incomplete session under any
// key, fails the whole reply. {"error": "x"} therefore fails with a message naming "error", while
// {} and {"sessions": []} both give an empty list, which callers must tell apart from no list.
std::optional<QList<ResearchSession>> ResearchService::decodeHistory(const QByteArray &body, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<QList<ResearchSession>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(parseError.errorString());
    if (!doc.isObject())
        return fail(QStringLiteral("the reply is not an object"));
    const QJsonObject root = doc.object();
    QList<ResearchSession> sessions;
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.value().isArray())
            return fail(QStringLiteral("member \"%1\" is not an array").arg(it.key()));
        QList<ResearchSession> list;
        const QJsonArray array = it.value().toArray();
        // The index goes into the message and counts from 0, so "session 2" is the third in its
        // array.
        for (qsizetype i = 0; i < array.size(); ++i) {
            const auto session = array.at(i).isObject() ? ResearchSession::fromJson(array.at(i).toObject())
                                                        : std::nullopt;
            if (!session)
                return fail(QStringLiteral("session %1 of \"%2\" is incomplete").arg(i).arg(it.key()));
            list.append(*session);
        }
        // Lists under other keys have been checked by now but are not kept.
        if (it.key() == u"sessions")
            sessions = list;
    }
    return sessions;
}

void ResearchService::savePageSession(const QString &sessionId, const QStringList &userQueries, const QString &summary,
                                      const QList<ResearchSession::ResearchSource> &sources,
                                      std::function<void(bool saved, const QString &failure)> done)
{
    // Wraps done so that each way out below can report, even when the caller passed no callback.
    auto finish = [done](bool saved, const QString &failure) {
        if (done)
            done(saved, failure);
    };
    ResearchSession session;
    session.userId = researchIdentity();
    // Identity and session id are tested before the request is built, so a session that could not
    // be found again is not sent.
    if (session.userId.isEmpty()) {
        log(QStringLiteral("⚠️ No user ID for saving"));
        return finish(false, QStringLiteral("no account or device id to save it for"));
    }
    if (sessionId.isEmpty()) {
        log(QStringLiteral("⚠️ No session ID for saving"));
        return finish(false, QStringLiteral("the research has no session id"));
    }
    session.id = sessionId;
    session.query = joinQueries(userQueries);
    session.summary = summary;
    session.sources = sources;
    session.createdAt = currentTimestamp();
    const auto request = saveRequest(session);
    if (!request) {
        log(QStringLiteral("⚠️ Invalid save URL"));
        return finish(false, QStringLiteral("the backend address is not valid"));
    }
    log(QStringLiteral("💾 Saving research session: ") + session.id);
    // The empty first member leaves onData unset, because a save needs only the finished reply.
    // The lambda copies finish, and with it done, so both outlive this call.
    ResearchTransfer::start(*request, limitsOf(*request), {{}, [finish](const NetworkResult &r) {
        // A transport error has no status worth judging, so it is reported before the status is
        // read.
        if (r.error && !r.error->isHttpStatus()) {
            log(QStringLiteral("❌ Save error: ") + r.error->description);
            return finish(false, r.error->reason());
        }
        const int status = r.response.statusCode;
        log(QStringLiteral("📝 Save response status: %1").arg(status));
        // The log names the status, never the reply's words.
        const std::optional<QString> refusal = r.writeRefusal();
        // A refusal without an error means that the status was accepted but the body reports a
        // failure.
        if (refusal && !r.error) {
            log(QStringLiteral("❌ Save failed: status %1, the reply says it failed").arg(status));
            return finish(false, *refusal);
        }
        // Stricter than the panel save and the delete, which go by writeRefusal() alone: a 204
        // without a refusal still fails here, as "HTTP 204".
        if (refusal || (status != 200 && status != 201)) {
            log(QStringLiteral("❌ Save failed: status %1").arg(status));
            return finish(false, refusal.value_or(QStringLiteral("HTTP %1").arg(status)));
        }
        log(QStringLiteral("✅ Research saved successfully"));
        finish(true, QString());
    }}, maxSmallReplyBytes);
}

void ResearchService::loadHistory(std::function<void(std::optional<QList<ResearchSession>>)> done)
{
    // The lambda takes two arguments, which selects the other overload instead of calling this one
    // again. The reason for a failure is dropped, so the caller sees only that there is no list.
    loadHistory([done = std::move(done)](std::optional<QList<ResearchSession>> list, const QString &) {
        if (done)
            done(std::move(list));
    });
}

void ResearchService::loadHistory(
    std::function<void(std::optional<QList<ResearchSession>>, const QString &failure)> done)
{
    auto finish = [done](std::optional<QList<ResearchSession>> list, const QString &failure) {
        if (done)
            done(std::move(list), failure);
    };
    const QString identity = researchIdentity();
    // An empty identity would ask for "/research/history/" with no user in it, so the load stops
    // here.
    if (identity.isEmpty()) {
        log(QStringLiteral("⚠️ No user ID for loading history"));
        return finish(std::nullopt, QStringLiteral("no account or device id to load it for"));
    }
    const auto request = historyRequest(identity);
    if (!request) {
        log(QStringLiteral("⚠️ Invalid URL for history"));
        return finish(std::nullopt, QStringLiteral("the backend address is not valid"));
    }
    log(QStringLiteral("📚 Loading research history from: ") + request->url.toString(QUrl::FullyEncoded));
    ResearchTransfer::start(*request, limitsOf(*request), {{}, [finish](const NetworkResult &r) {
        // The body decides; an error status only names the failure of a body that does not decode.
        const bool httpFailed = r.error && r.error->isHttpStatus();
        if (r.error && !httpFailed) {
            log(QStringLiteral("❌ History load error: ") + r.error->description);
            return finish(std::nullopt, r.error->reason());
        }
        // With an empty body there is nothing to decode, so the HTTP error is the best reason to
        // give, if there is one.
        if (r.response.body.isEmpty()) {
            log(QStringLiteral("❌ No data received for history"));
            return finish(std::nullopt, httpFailed ? r.error->reason() : QStringLiteral("the reply was empty"));
        }
        QString why;
        // why is filled only on failure, and then serves both the log and the fallback reason.
        auto sessions = decodeHistory(r.response.body, &why);
        if (!sessions) {
            log(QStringLiteral("❌ Failed to decode research history: ") + why);
            // What the reply says ({"success": false, "error": …}) before how it failed to decode.
            return finish(std::nullopt, r.failureReason(why));
        }
        log(QStringLiteral("✅ Loaded %1 research sessions").arg(sessions->size()));
        finish(std::move(sessions), QString());
    }});
}

void ResearchService::deleteSession(const QString &sessionId,
                                    std::function<void(bool deleted, const QString &outcome)> done)
{
    const auto request = deleteRequest(sessionId);
    if (!request)
        return;
    ResearchTransfer::start(*request, limitsOf(*request), {{}, [done](const NetworkResult &r) {
        if (!done)
            return;
        // writeRefusal() answers for transport errors, bad statuses and replies that say they
        // failed, so no separate error test comes before it.
        if (const auto refusal = r.writeRefusal())
            done(false, *refusal);
        else
            done(true, QString());
    }}, maxSmallReplyBytes);
}

// When the user id is empty or the address unusable, the returned task is empty and done is not
// called. Otherwise the task lets the caller cancel the save.
NetworkTask ResearchService::savePanelSession(const ResearchSession &session, std::function<void(bool saved)> done)
{
    if (session.userId.isEmpty())
        return {};
    const auto request = saveRequest(session);
    if (!request)
        return {};
    return ResearchTransfer::start(*request, limitsOf(*request), {{}, [done](const NetworkResult &r) {
        const auto refusal = r.writeRefusal();
        const bool saved = !refusal;
        // The tests run from the most specific cause down: a bad status, then a transport error.
        // The last branch is left for a reply with no error whose body refuses the save.
        if (saved)
            log(QStringLiteral("✅ Research session saved"));
        else if (r.error && r.error->isHttpStatus())
            log(QStringLiteral("❌ Failed to save research: status %1").arg(r.response.statusCode));
        else if (r.error)
            log(QStringLiteral("❌ Failed to save research: ") + r.error->description);
        else
            log(QStringLiteral("❌ Failed to save research: status %1, the reply says it failed")
                    .arg(r.response.statusCode));
        if (done)
            done(saved);
    }}, maxSmallReplyBytes);
}

void ResearchService::countCompletedResearch()
{
    // No save calls this, so the count does not depend on whether a session reached the backend.
    UsageCounters::increment(UsageCounters::totalResearchSessionsKey);
}
