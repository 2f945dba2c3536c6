#include "notes/DictationHistory.h"

#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/Iso8601.h"
#include "core/Scheduler.h"
#include "notes/StatsService.h"
#include "voice/ConsoleLine.h"
#include "voice/GraphemeText.h"

#include <QSet>

#include <algorithm>
#include <cmath>

DictationHistory::DictationHistory(QObject *parent) : QObject(parent)
{
    userId = [] { return DeviceIdManager::shared().deviceId(); };
}

DictationHistory &DictationHistory::shared()
{
    static DictationHistory *history = new DictationHistory;
    return *history;
}

void DictationHistory::clear()
{
    m_entries.clear();
    emit changed();
}

void DictationHistory::addHistoryEntry(const QString &mode, const QString &input, const QString &output,
                                       const QString &appContext)
{
    HistoryEntry entry;
    entry.timestamp = Scheduler::shared().now();
    entry.mode = mode;
    entry.input = input;
    entry.output = output;
    entry.appContext = appContext;
    m_entries.prepend(entry);
    while (m_entries.size() > maxEntries)
        m_entries.removeLast();
    emit changed();
    std::weak_ptr<int> alive = m_alive;
    Scheduler::shared().after(statsRefreshDelay, [this, alive] {
        if (alive.lock())
            emit statisticsRefreshDue();
    });
}

void DictationHistory::fetchHistoryFromServer()
{
    const QString id = userId();
    printLine("📜 Fetching history for user: " + id);
    std::weak_ptr<int> alive = m_alive;
    StatsService::shared().fetchHistory(id, serverLimit, [this, alive](const QList<QJsonObject> &items) {
        if (!alive.lock())
            return;
        const QDateTime now = Scheduler::shared().now();
        QList<HistoryEntry> converted;
        converted.reserve(items.size());
        for (const QJsonObject &item : items)
            converted.append(entryFromItem(item, now));
        printLine("📜 Loaded " + QString::number(converted.size()) + " history entries from server");
        mergeHistory(converted);
    });
}

HistoryEntry DictationHistory::entryFromItem(const QJsonObject &item, const QDateTime &now)
{
    auto text = [&item](const char *key, const QString &fallback) {
        const QJsonValue v = item.value(QLatin1String(key));
        return v.isString() ? v.toString() : fallback;
    };
    HistoryEntry entry;
    entry.timestamp = now;
    if (const QJsonValue t = item.value(QLatin1String("timestamp")); t.isString())
        entry.timestamp = Iso8601::parse(t.toString()).value_or(now);
    entry.mode = text("mode", QStringLiteral("plain"));
    entry.input = text("transcript", {});
    entry.output = text("processedText", {});
    entry.appContext = text("appName", {});
    return entry;
}

QString DictationHistory::normalizeForDedup(const QString &text)
{
    QString t = text;
    for (const QString &marker : {QStringLiteral("🔊 "), QStringLiteral("✅ "), QStringLiteral("❌ "), QStringLiteral("📝 ")})
        if (t.startsWith(marker))
            t.remove(0, marker.size());
    return GraphemeText::prefix(t, 80).toLower();
}

QString DictationHistory::dedupKey(const HistoryEntry &entry)
{
    const qint64 minutes = qint64(std::floor(double(entry.timestamp.toMSecsSinceEpoch()) / 60000.0));
    return QString::number(minutes) + "_" + normalizeForDedup(entry.output);
}

void DictationHistory::mergeHistory(const QList<HistoryEntry> &serverEntries)
{
    std::weak_ptr<int> alive = m_alive;
    Dispatch::main([this, alive, serverEntries] {
        if (!alive.lock())
            return;
        QList<HistoryEntry> result;
        QSet<QString> seen;
        const QList<HistoryEntry> *lists[] = {&serverEntries, &m_entries};
        for (const QList<HistoryEntry> *list : lists) {
            for (const HistoryEntry &entry : *list) {
                const QString key = dedupKey(entry);
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                result.append(entry);
            }
        }
        std::stable_sort(result.begin(), result.end(),
                         [](const HistoryEntry &a, const HistoryEntry &b) { return a.timestamp > b.timestamp; });
        if (result.size() > maxEntries)
            result.resize(maxEntries);
        m_entries = result;
        emit changed();
    });
}
