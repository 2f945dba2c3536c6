/*
 * Answers tab name questions from the tab table at each call, keeping no list of its own.
 */
#include "mainwindow/TabNames.h"

#include "mainwindow/TabTable.h"

namespace TabNames {

QStringList all()
{
    QStringList titles;
    for (const TabSpec &tabRow : TabTable::standard())
        titles << tabRow.title;
    return titles;
}

bool isTab(const QString &title)
{
    return TabTable::find(TabTable::standard(), title) != nullptr;
}

QString tabForSpokenName(const QString &spoken)
{
    // Only the spoken text is lowercased, so a table entry must be lower case to match.
    const QString lower = spoken.toLower();
    // Keeps empty speech from matching a tab whose spoken name is empty.
    if (lower.isEmpty())
        return {};
    for (const TabSpec &tabRow : TabTable::standard()) {
        if (tabRow.spokenName == lower)
            return tabRow.title;
    }
    return {};
}

} // namespace TabNames
