#pragma once

#include "personalisation/VoiceProfile.h"

#include <QDateTime>
#include <QJsonValue>

#include <functional>
#include <mutex>
#include <optional>

struct NetworkResult;

// Keeps the voice profile last fetched from the backend (one five-minute entry for the whole
// process, whatever user id is asked for); the application drops it after each handled voice
// request so the next reader fetches a fresh one.
class VoiceProfileService {
public:
    using Completion = std::function<void(const std::optional<VoiceProfile> &)>;

    static constexpr double cacheTimeout = 300.0;
    static constexpr double fetchTimeout = 60.0;

    static VoiceProfileService &shared();

    // A fresh cache (unless forced) completes at once on the caller's thread; otherwise
    // GET /voice-profile/<id>, and the completion runs on the main thread right after a new
    // profile has been stored. Failures complete with none and leave the cache as it was.
    void fetchProfile(const QString &userId, bool force, Completion completion);
    // The same, also telling why the profile could not be read (empty when the backend has none yet).
    using ReportingCompletion = std::function<void(const std::optional<VoiceProfile> &, const QString &failure)>;
    void fetchProfile(const QString &userId, bool force, ReportingCompletion completion);

    // One distribution of the reply as chart points: every element must be an object; objects
    // with a text "label" and a numeric "value" are kept, in order, and scaled to 0.2 … 0.9
    // (0.5 throughout when the values span less than 0.01).
    static QList<ChartDataPoint> parseChartData(const QJsonValue &value);

    std::optional<VoiceProfile> profile() const;
    std::optional<QDateTime> lastFetch() const;
    void store(const VoiceProfile &profile, const QDateTime &when);
    void clearCache();

private:
    void handleReply(const NetworkResult &result, const QString &userId, const ReportingCompletion &completion);

    mutable std::mutex m_mutex;
    std::optional<VoiceProfile> m_profile;
    std::optional<QDateTime> m_lastFetch;
};
