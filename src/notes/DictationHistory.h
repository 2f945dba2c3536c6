#pragma once

#include "core/HistoryEntry.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

// The dictations the History tab lists: fed by every finished voice request and merged with the
// backend's copy. Newest first, at most 50. Lives outside the tab so nothing is lost before the
// tab is first shown. Main thread only.
class DictationHistory : public QObject {
    Q_OBJECT

public:
    static constexpr int maxEntries = 50;
    static constexpr int serverLimit = 50;
    static constexpr double statsRefreshDelay = 1.5;

    explicit DictationHistory(QObject *parent = nullptr);
    static DictationHistory &shared();

    // A finished dictation: a new entry at the front, and the statistics refreshed 1.5 s later.
    void addHistoryEntry(const QString &mode, const QString &input, const QString &output, const QString &appContext);
    // Fetches the backend's history (50 items) and merges it in.
    void fetchHistoryFromServer();
    // Merges on a later turn of the main queue: backend entries first, de-duplicated by minute and
    // normalised result, newest first, the first 50 kept.
    void mergeHistory(const QList<HistoryEntry> &serverEntries);

    const QList<HistoryEntry> &entries() const { return m_entries; }
    // Why the last fetch of the backend's history failed, in one readable line; empty after one
    // that succeeded and before the first has ended.
    const QString &loadFailure() const { return m_loadFailure; }
    // A fetch is under way and none has ended yet: an empty list is not known to be empty.
    bool awaitsFirstAnswer() const { return m_fetchesRunning > 0 && !m_answered; }
    void clear();

    // A backend item as an entry; `now` stands in for a missing or unreadable timestamp.
    static HistoryEntry entryFromItem(const QJsonObject &item, const QDateTime &now);
    // The result as it enters the de-duplication key: leading status markers removed, the first
    // 80 characters, lower case.
    static QString normalizeForDedup(const QString &text);
    static QString dedupKey(const HistoryEntry &entry);

    // The user id of the backend requests (the device identifier; tests set another).
    std::function<QString()> userId;

signals:
    // After every change of the list (the History tab redraws).
    void changed();
    // 1.5 s after a dictation: the usage statistics are fetched again.
    void statisticsRefreshDue();

private:
    QList<HistoryEntry> m_entries;
    QString m_loadFailure;
    int m_fetchesRunning = 0;
    bool m_answered = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
