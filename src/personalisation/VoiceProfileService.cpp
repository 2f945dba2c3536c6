/*
 * Fetches a voice profile over HTTP, turns the JSON reply into values ready for drawing and keeps
 * the last result in a single cache entry. A request passes from the cache check to the network
 * session, its reply goes to handleReply, and the outcome is then handed to the completion through
 * Dispatch::main. The profile and its fetch time are shared between threads, so both are read,
 * written and cleared under one mutex.
 */
#include "personalisation/VoiceProfileService.h"

#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "core/Scheduler.h"
#include "personalisation/PersonalisationBackend.h"
#include "core/ConsoleLine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

VoiceProfileService &VoiceProfileService::shared()
{
    static VoiceProfileService instance;
    return instance;
}

void VoiceProfileService::fetchProfile(const QString &userId, bool force, Completion completion)
{
    // Drops the failure text, so callers of this form cannot tell a profile that does not exist
    // yet from a failed fetch.
    fetchProfile(userId, force,
        ReportingCompletion([completion = std::move(completion)](const std::optional<VoiceProfile> &p, const QString &) {
            completion(p);
        }));
}

void VoiceProfileService::fetchProfile(const QString &userId, bool force, ReportingCompletion completion)
{
    if (!force) {
        std::optional<VoiceProfile> cached;
        {
            // The lock covers only the copy. The completion runs after it is released, so it may
            // call back into this service without deadlocking on the non-recursive mutex.
            std::lock_guard lock(m_mutex);
            // The timeout is in seconds and the age in milliseconds: 300 becomes 300000, so an
            // entry aged 299999 ms is served and one aged 300000 ms is fetched again.
            if (m_profile && m_lastFetch &&
                m_lastFetch->msecsTo(Scheduler::shared().now()) < qint64(cacheTimeout * 1000))
                cached = m_profile;
        }
        if (cached) {
            completion(cached, QString());
            return;
        }
    }
    const QUrl url = PersonalisationBackend::url(QStringLiteral("/voice-profile/"), userId);
    // This failure completes at once on the caller's thread, unlike those found in handleReply.
    if (url.isEmpty()) {
        completion(std::nullopt, QStringLiteral("no backend address"));
        return;
    }
    // The id names the device; only its start goes into the log.
    printLine(QStringLiteral("📊 Fetching voice profile for ") + userId.left(12) + QStringLiteral("…"));
    NetworkRequest request = PersonalisationBackend::request(url, "GET", fetchTimeout);
    // The request goes out even without a valid device id; it then simply lacks this header.
    if (const QString id = DeviceIdManager::shared().deviceId(); DeviceIdManager::isValidDeviceId(id))
        request.setHeader("X-Device-Id", id.toUtf8());
    // The callback holds a bare `this`, so the service must outlive the request, as the static
    // instance from shared() does while the process runs.
    NetworkSession::shared().send(request, [this, userId, completion = std::move(completion)](const NetworkResult &r) {
        handleReply(r, userId, completion);
    });
}

void VoiceProfileService::handleReply(const NetworkResult &result, const QString &userId,
    const ReportingCompletion &completion)
{
    // Captures the completion by value because the queued call runs after handleReply, and the
    // reference it was given, may be gone.
    const auto fail = [completion](const QString &why) {
        Dispatch::main([completion, why] { completion(std::nullopt, why); });
    };
    // Used only if the body yields no profile: an empty body gives "status 404" for a 404 but
    // "empty reply" for a 200.
    const QString statusFailure =
        result.response.statusCode >= 400 ? QStringLiteral("status %1").arg(result.response.statusCode) : QString();
    // An error that is only an HTTP status falls through, since its body may still hold a usable
    // reply.
    if (result.error && !result.error->isHttpStatus()) {
        printLine(QStringLiteral("❌ Voice profile fetch error: ") + result.error->description);
        fail(result.error->description);
        return;
    }
    // The body decides, whatever the status.
    const QByteArray &body = result.response.body;
    if (body.isEmpty()) {
        fail(statusFailure.isEmpty() ? QStringLiteral("empty reply") : statusFailure);
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        printLine(QStringLiteral("❌ Voice profile parse error: ") + parseError.errorString());
        fail(statusFailure.isEmpty() ? QStringLiteral("unreadable reply") : statusFailure);
        return;
    }
    const QJsonObject reply = doc.object();
    const QJsonValue success = reply.value(QStringLiteral("success"));
    const QJsonValue profileValue = reply.value(QStringLiteral("profile"));
    // An array at the top level makes doc.object() empty and so ends here too. Below status 400
    // the failure text is empty, which tells the caller that there is no profile rather than an
    // error.
    if (!doc.isObject() || reply.isEmpty() || !success.isBool() || !success.toBool() || !profileValue.isObject()) {
        printLine(QStringLiteral("📊 No voice profile found"));
        fail(statusFailure);
        return;
    }
    const QJsonObject p = profileValue.toObject();
    const auto optionalText = [&p](const char *key) -> std::optional<QString> {
        const QJsonValue v = p.value(QLatin1String(key));
        return v.isString() ? std::optional(v.toString()) : std::nullopt;
    };
    VoiceProfile profile;
    profile.userId = optionalText("userId").value_or(userId);
    const QJsonValue count = p.value(QStringLiteral("sampleCount"));
    // toInteger falls back to 0 for a number that is not whole, so 12.5 counts as 0.
    profile.sampleCount = count.isDouble() ? count.toInteger(0) : 0;
    profile.createdAt = optionalText("createdAt");
    profile.updatedAt = optionalText("updatedAt");
    profile.emotion = parseChartData(p.value(QStringLiteral("emotion")));
    profile.intent = parseChartData(p.value(QStringLiteral("intent")));
    profile.age = parseChartData(p.value(QStringLiteral("age")));
    profile.gender = parseChartData(p.value(QStringLiteral("gender")));
    printLine(QStringLiteral("✅ Voice profile loaded: ") + QString::number(profile.sampleCount) +
              QStringLiteral(" samples"));
    // Storing comes before the completion so that a completion reading the cache finds this
    // result. The entry's age counts from this moment, not from when the request was sent.
    Dispatch::main([this, profile, completion] {
        store(profile, Scheduler::shared().now());
        completion(profile, QString());
    });
}

QList<ChartDataPoint> VoiceProfileService::parseChartData(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    const QJsonArray items = value.toArray();
    if (!std::all_of(items.begin(), items.end(), [](const QJsonValue &v) { return v.isObject(); }))
        return {};
    QList<ChartDataPoint> points;
    for (const QJsonValue &item : items) {
        const QJsonObject o = item.toObject();
        const QJsonValue label = o.value(QStringLiteral("label"));
        const QJsonValue number = o.value(QStringLiteral("value"));
        if (label.isString() && number.isDouble())
            points.append(ChartDataPoint{label.toString(), number.toDouble()});
    }
    // Also covers an empty array, which passes the all_of test; the iterators dereferenced below
    // would otherwise point at the end.
    if (points.isEmpty())
        return {};
    const auto [lo, hi] = std::minmax_element(points.begin(), points.end(),
        [](const ChartDataPoint &a, const ChartDataPoint &b) { return a.value < b.value; });
    // Both numbers are copied out before the loop, because lo and hi point into the list it
    // overwrites.
    const double min = lo->value;
    const double range = hi->value - min;
    // Values 2, 4 and 6 have min 2 and range 4 and become 0.2, 0.55 and 0.9. The 0.5 branch also
    // keeps equal values from dividing by zero.
    for (ChartDataPoint &point : points)
        point.value = range < 0.01 ? 0.5 : 0.2 + 0.7 * (point.value - min) / range;
    return points;
}
std::optional<VoiceProfile> VoiceProfileService::profile() const
{
    std::lock_guard lock(m_mutex);
    return m_profile;
}

std::optional<QDateTime> VoiceProfileService::lastFetch() const
{
    std::lock_guard lock(m_mutex);
    return m_lastFetch;
}

void VoiceProfileService::store(const VoiceProfile &profile, const QDateTime &when)
{
    // One lock for both fields, so the cache check never pairs a new time with an old profile.
    std::lock_guard lock(m_mutex);
    m_profile = profile;
    m_lastFetch = when;
}

void VoiceProfileService::clearCache()
{
    std::lock_guard lock(m_mutex);
    m_profile.reset();
    m_lastFetch.reset();
}
