/*
 * Fetches a user's usage counters and transcription history from the backend and hands the parsed
 * results to a completion. Both requests build their address with the same helper, add a bearer
 * token obtained at that moment, and send the outcome of the reply back through the main queue.
 * They differ in failure: stats fall back to zeros, whereas history falls back to the last reply
 * kept in LocalCache and can report why. A history reply is cached only once it has parsed.
 */
#include "notes/StatsService.h"

#include "accounts/FirebaseAuthService.h"
#include "core/BearerAuthorization.h"
#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/LocalCache.h"
#include "core/NetworkSession.h"
#include "core/ConsoleLine.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

qint64 wholeNumber(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    // toInteger() returns its default for a number with a fraction, so 62.0 gives 62 but 62.5
    // gives 0. A missing key or a quoted "62" gives 0 as well.
    return v.isDouble() ? v.toInteger(0) : 0;
}

// The backend address for a path and one percent-encoded user id; none when it is no usable URL.
std::optional<QUrl> backendAddress(const QString &route, const QString &userId, const QString &query = {})
{
    const QUrl base = Config::backendURL();
    // Encoding keeps the id inside one path segment: "a/b" becomes "a%2Fb", and a "?" in it cannot
    // start a query. The query is appended as it is, so the caller must pass it ready for use,
    // with its leading "?".
    const QUrl url(Config::join(base, route).toString() + QString::fromLatin1(QUrl::toPercentEncoding(userId)) + query);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool isUtf8(const QByteArray &bytes)
{
    return bytes.isValidUtf8();
}

// A transport failure; a reply with any status is a reply.
bool transportFailed(const NetworkResult &result)
{
    // An error status such as 500 gives false here, so the callers go on to look at the body that
    // came with it.
    return result.error && !result.error->isHttpStatus();
}

} // namespace

StatsService::StatsService()
{
    // The current user is looked up each time a request is built, so a later sign-in or a renewed
    // token is picked up without touching the service. Signed out, it gives no token.
    idToken = []() -> std::optional<QString> {
        if (const auto user = FirebaseAuthService::shared().currentUser())
            return user->idToken;
        return std::nullopt;
    };
}

StatsService &StatsService::shared()
{
    static StatsService service;
    return service;
}

std::optional<UserStats> StatsService::parseStats(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // Only the "stats" object itself is required. {"stats":{"totalWords":120}} parses to 120 words
    // with the other counters 0, while a body without that object gives nothing.
    if (!doc.isObject() || !doc.object().value(QLatin1String("stats")).isObject())
        return std::nullopt;
    const QJsonObject stats = doc.object().value(QLatin1String("stats")).toObject();
    UserStats s;
    s.totalWords = wholeNumber(stats, "totalWords");
    s.averageWPM = wholeNumber(stats, "averageWPM");
    s.streak = wholeNumber(stats, "streak");
    s.transcriptionCount = wholeNumber(stats, "transcriptionCount");
    return s;
}

std::optional<QList<QJsonObject>> StatsService::parseHistory(const QByteArray &body)
{
    return historyItems(QJsonDocument::fromJson(body));
}

std::optional<QList<QJsonObject>> StatsService::historyItems(const QJsonDocument &doc)
{
    // object() on a null or array document yields an empty object, so this lookup is harmless
    // before the isObject() check below.
    const QJsonValue history = doc.object().value(QLatin1String("history"));
    if (!doc.isObject() || !history.isArray())
        return std::nullopt;
    const QJsonArray array = history.toArray();
    QList<QJsonObject> items;
    items.reserve(array.size());
    for (const QJsonValue &v : array) {
        // A single entry that is not an object rejects the whole list, so callers never see a
        // shortened history. An empty array is still a valid result and differs from nothing.
        if (!v.isObject())
            return std::nullopt;
        items.append(v.toObject());
    }
    return items;
}

std::optional<QList<QJsonObject>> StatsService::readCachedHistory()
{
    const std::optional<QJsonDocument> doc = LocalCache::loadHistoryResponse();
    if (!doc)
        return std::nullopt;
    // The cache holds a reply body as it was received, so it goes through the same checks as a
    // fresh one.
    return historyItems(*doc);
}

void StatsService::fetchStats(const QString &userId, StatsCompletion completion)
{
    const QUrl base = Config::backendURL();
    printLine("📊 Fetching stats from: " + Config::join(base, "/user-stats/").toString()
              + QString::fromLatin1(QUrl::toPercentEncoding(userId)));
    const std::optional<QUrl> url = backendAddress(QStringLiteral("/user-stats/"), userId);
    if (!url) {
        printLine(QStringLiteral("❌ Invalid stats URL"));
        // Here the completion runs directly, before fetchStats() returns; once a request has been
        // sent, it runs through Dispatch::main instead.
        completion(UserStats{});
        return;
    }
    NetworkRequest request(*url, "GET", statsTimeout);
    request.maxReplyBytes = maxStatsReplyBytes;
    setBearerAuthorization(request, idToken ? idToken() : std::nullopt);
    NetworkSession::shared().send(request, [completion = std::move(completion)](const NetworkResult &result) {
        // The completion and the stats are copied into the posted closure because it may run after
        // this reply handler and its locals are gone.
        auto finish = [completion](const UserStats &stats) { Dispatch::main([completion, stats] { completion(stats); }); };
        if (transportFailed(result)) {
            printLine("❌ Stats fetch error: " + result.error->description);
            finish(UserStats{});
            return;
        }
        printLine("📊 Stats response status: " + QString::number(result.response.statusCode));
        const QByteArray &body = result.response.body;
        if (body.isEmpty()) {
            printLine(QStringLiteral("❌ No data received"));
            finish(UserStats{});
            return;
        }
        // The body itself is the user's data: only its size is printed.
        if (isUtf8(body))
            printLine("📊 Stats response: " + QString::number(body.size()) + " bytes");
        const std::optional<UserStats> stats = parseStats(body);
        if (!stats) {
            printLine(QStringLiteral("❌ Failed to parse stats JSON"));
            finish(UserStats{});
            return;
        }
        printLine("✅ Stats loaded: " + QString::number(stats->totalWords) + " words, "
                  + QString::number(stats->averageWPM) + " WPM, " + QString::number(stats->streak) + " day streak");
        finish(*stats);
    });
}

void StatsService::fetchHistory(const QString &userId, int limit, HistoryCompletion completion)
{
    // Naming the type selects the overload below. The failure text is dropped, so this caller
    // cannot tell cached items from fresh ones.
    fetchHistory(userId, limit, ReportingHistoryCompletion([completion = std::move(completion)](
                                                               const QList<QJsonObject> &items, const QString &) {
        completion(items);
    }));
}

void StatsService::fetchHistory(const QString &userId, int limit, ReportingHistoryCompletion completion)
{
    const QString query = "?limit=" + QString::number(limit);
    printLine("📜 Fetching history from: " + Config::join(Config::backendURL(), "/history/").toString()
              + QString::fromLatin1(QUrl::toPercentEncoding(userId)) + query);
    const std::optional<QUrl> url = backendAddress(QStringLiteral("/history/"), userId, query);
    if (!url) {
        printLine(QStringLiteral("❌ Invalid history URL"));
        // A bad address reports its reason at once and does not consult the cache.
        completion({}, QStringLiteral("the backend address is not valid"));
        return;
    }
    NetworkRequest request(*url, "GET", historyTimeout);
    request.maxReplyBytes = maxHistoryReplyBytes;
    setBearerAuthorization(request, idToken ? idToken() : std::nullopt);
    NetworkSession::shared().send(request, [completion = std::move(completion)](const NetworkResult &result) {
        auto finish = [completion](const QList<QJsonObject> &items, const QString &failure) {
            Dispatch::main([completion, items, failure] { completion(items, failure); });
        };
        // Cached items travel together with the failure text, so a filled list does not by itself
        // mean success. The cached list is passed on whole, whatever limit was asked for.
        auto finishFromCache = [finish](const QString &failure) {
            if (const auto cached = readCachedHistory()) {
                printLine("🗂️ Using cached history (" + QString::number(cached->size()) + " items)");
                finish(*cached, failure);
            } else {
                finish({}, failure);
            }
        };
        // A reply with an error status says so first; the body's own words follow.
        const bool httpFailed = result.error && result.error->isHttpStatus();
        if (transportFailed(result)) {
            printLine("❌ History fetch error: " + result.error->description);
            finishFromCache(result.error->reason());
            return;
        }
        printLine("📜 History response status: " + QString::number(result.response.statusCode));
        const QByteArray &body = result.response.body;
        if (body.isEmpty()) {
            printLine(QStringLiteral("❌ No history data received"));
            // A 503 without a body is reported by its status, and only a reply without an error
            // status is called empty.
            finishFromCache(httpFailed ? result.error->reason() : QStringLiteral("the reply was empty"));
            return;
        }
        // The body holds the user's transcripts: only its size is printed.
        if (isUtf8(body))
            printLine("📜 History response: " + QString::number(body.size()) + " bytes");
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        const std::optional<QList<QJsonObject>> items = historyItems(doc);
        if (!items) {
            printLine(QStringLiteral("❌ Failed to parse history JSON"));
            // Two cases end here: text that is not JSON brings the parser's message, while valid
            // JSON such as {} has no parse error and brings "no history list".
            finishFromCache(result.failureReason(parseError.error != QJsonParseError::NoError
                                                     ? parseError.errorString()
                                                     : QStringLiteral("no history list")));
            return;
        }
        printLine("📜 Parsed " + QString::number(items->size()) + " history items");
        // Saving comes after the parse check so that an unusable reply cannot replace the copy
        // that finishFromCache relies on. The raw body is stored, not the items, since
        // historyItems() looks for the enclosing "history" key.
        LocalCache::saveHistoryResponseData(body);
        // The empty failure text marks these items as fresh from the backend.
        finish(*items, QString());
    });
}
