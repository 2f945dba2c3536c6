#include "notes/DictationHistory.h"

#include "core/Scheduler.h"

DictationHistory &DictationHistory::shared()
{
    static DictationHistory history;
    return history;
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
    if (onChange)
        onChange();
}
