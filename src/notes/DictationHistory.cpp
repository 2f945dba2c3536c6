/*
 * Keeps a capped list of dictations that joins entries added on this device with those fetched
 * from the server. New entries go to the front at once; a fetch turns the server's items into
 * entries and merges them on the main queue, dropping duplicates and sorting newest first. Each of
 * these steps emits changed. Callbacks that run later hold a weak reference to m_alive and do
 * nothing once the object is gone.
 */
#include "notes/DictationHistory.h"

#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/GraphemeText.h"
#include "core/Iso8601.h"
#include "core/Scheduler.h"
#include "notes/StatsService.h"
#include "core/ConsoleLine.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

DictationHistory::DictationHistory(QObject *parent) : QObject(parent)
{
    userId = [] { return DeviceIdManager::shared().deviceId(); };
}

DictationHistory &DictationHistory::shared()
{
    // Created on first use and never deleted, so it plays no part in destruction at exit.
    static DictationHistory *history = new DictationHistory;
    return *history;
}

void DictationHistory::clear()
{
    m_entries.clear();
    m_loadFailure.clear();
    // The list starts over: until a fetch answers again it is not known to be empty.
    m_answered = false;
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
    // The newest entry is at the front, so the cap drops entries from the old end.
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
    // The tab shows that the first answer is awaited.
    if (m_fetchesRunning++ == 0 && !m_answered)
        emit changed();
    StatsService::shared().fetchHistory(
        id, serverLimit,
        StatsService::ReportingHistoryCompletion([this, alive](const QList<QJsonObject> &items, const QString &failure) {
            if (!alive.lock())
                return;
            --m_fetchesRunning;
            // Set after a failure too, with m_loadFailure telling the two apart. Both must be in
            // place before mergeHistory, whose changed signal announces them.
            m_answered = true;
            m_loadFailure = failure;
            const QDateTime now = Scheduler::shared().now();
            QList<HistoryEntry> converted;
            converted.reserve(items.size());
            for (const QJsonObject &item : items)
                converted.append(entryFromItem(item, now));
            printLine("📜 Loaded " + QString::number(converted.size()) + " history entries from server");
            mergeHistory(converted);
        }));
}

// A missing or non-string field takes its fallback, and a timestamp that is missing or cannot be
// parsed becomes now.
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

// Each marker is tried once, in this order: "✅ 📝 Hi" becomes "hi", but "📝 ✅ Hi" becomes "✅ hi".
// Texts that differ only in case or after the first 80 characters count as the same.
QString DictationHistory::normalizeForDedup(const QString &text)
{
    QString t = text;
    for (const QString &marker : {QStringLiteral("🔊 "), QStringLiteral("✅ "), QStringLiteral("❌ "), QStringLiteral("📝 ")})
        if (t.startsWith(marker))
            t.remove(0, marker.size());
    return GraphemeText::prefix(t, 80).toLower();
}

namespace {

QString keyAt(qint64 msecs, const HistoryEntry &entry)
{
    // Floor rounds down before 1970 as well: 59999 ms gives 0, 60000 gives 1 and -1 gives -1,
    // where integer division would give 0.
    const qint64 minutes = qint64(std::floor(double(msecs) / 60000.0));
    return QString::number(minutes) + "_" + DictationHistory::normalizeForDedup(entry.output);
}

} // namespace

QString DictationHistory::dedupKey(const HistoryEntry &entry)
{
    return keyAt(entry.timestamp.toMSecsSinceEpoch(), entry);
}

void DictationHistory::mergeHistory(const QList<HistoryEntry> &serverEntries)
{
    std::weak_ptr<int> alive = m_alive;
    Dispatch::main([this, alive, serverEntries] {
        if (!alive.lock())
            return;
        // Points into the two lists instead of copying, so m_entries must stay unchanged until the
        // result has been filled.
        struct Kept {
            qint64 instant;
            const HistoryEntry *entry;
        };
        std::vector<Kept> kept;
        kept.reserve(serverEntries.size() + m_entries.size());
        QSet<QString> seen;
        seen.reserve(serverEntries.size() + m_entries.size());
        // The server's list comes first, so its copy wins over a local duplicate.
        const QList<HistoryEntry> *lists[] = {&serverEntries, &m_entries};
        for (const QList<HistoryEntry> *list : lists) {
            for (const HistoryEntry &entry : *list) {
                // Read once per entry: turning a local date-time into an instant consults the
                // time zone, too slow to repeat in every comparison of the sort.
                const qint64 msecs = entry.timestamp.toMSecsSinceEpoch();
                // Entries without a valid time sort to the end and are the first to fall to the
                // cap.
                const qint64 instant = entry.timestamp.isValid() ? msecs : std::numeric_limits<qint64>::min();
                const QString key = keyAt(msecs, entry);
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                kept.push_back({instant, &entry});
            }
        }
        // Stable, so entries of the same instant keep their order, server before local.
        std::stable_sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) { return a.instant > b.instant; });
        QList<HistoryEntry> result;
        const qsizetype n = std::min<qsizetype>(qsizetype(kept.size()), maxEntries);
        result.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            result.append(*kept[size_t(i)].entry);
        m_entries = result;
        emit changed();
    });
}
