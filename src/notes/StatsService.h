#pragma once

#include "core/UserStats.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Client of the backend's usage statistics ("/user-stats/<id>") and dictation history
// ("/history/<id>?limit=n"). Never fails towards its caller: every request ends in exactly one
// completion on the main queue, with zeros or an empty list when nothing could be had. The last
// usable history reply is kept in the local cache and served when a history request fails.
class StatsService {
public:
    using StatsCompletion = std::function<void(const UserStats &)>;
    using HistoryCompletion = std::function<void(const QList<QJsonObject> &)>;
    // The items and, when the request failed, why in one readable line (the items are then the
    // cached ones, possibly none); failure is empty when the backend's answer was used.
    using ReportingHistoryCompletion = std::function<void(const QList<QJsonObject> &, const QString &failure)>;

    static constexpr double statsTimeout = 10.0;
    static constexpr double historyTimeout = 15.0;
    static constexpr qint64 maxStatsReplyBytes = 64 * 1024;
    static constexpr qint64 maxHistoryReplyBytes = 8 * 1024 * 1024;

    static StatsService &shared();

    // The signed-in account's token for "Authorization: Bearer"; none while signed out.
    std::function<std::optional<QString>()> idToken;

    void fetchStats(const QString &userId, StatsCompletion completion);
    void fetchHistory(const QString &userId, int limit, HistoryCompletion completion);
    void fetchHistory(const QString &userId, int limit, ReportingHistoryCompletion completion);

    // The "stats" object of a reply read field by field (only whole numbers count); none when the
    // body is not an object holding a "stats" object.
    static std::optional<UserStats> parseStats(const QByteArray &body);
    // The "history" array of a reply when every element is an object; none otherwise.
    static std::optional<QList<QJsonObject>> parseHistory(const QByteArray &body);
    static std::optional<QList<QJsonObject>> historyItems(const QJsonDocument &doc);
    // The cached reply's items under the same rule, whatever limit it was fetched with.
    static std::optional<QList<QJsonObject>> readCachedHistory();

private:
    StatsService();
};
