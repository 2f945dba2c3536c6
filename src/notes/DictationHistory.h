#pragma once

#include "core/HistoryEntry.h"

#include <QList>

#include <functional>

// The dictations of this session, newest first, at most 50; the history page lists them.
class DictationHistory {
public:
    static constexpr int maxEntries = 50;

    static DictationHistory &shared();

    // Main thread.
    void addHistoryEntry(const QString &mode, const QString &input, const QString &output, const QString &appContext);
    const QList<HistoryEntry> &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

    // Called after every change (the history view refreshes itself).
    std::function<void()> onChange;

private:
    QList<HistoryEntry> m_entries;
};
