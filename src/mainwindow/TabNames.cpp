#include "mainwindow/TabNames.h"

#include <QHash>

namespace TabNames {

const QStringList &all()
{
    static const QStringList titles = {"Home", "Research", "Terminal", "Logs", "Rellumo", "History", "Calendar",
                                       "Notes", "Calls", "Modes", "Settings", "Personality", "Preferences"};
    return titles;
}

bool isTab(const QString &title)
{
    return all().contains(title);
}

QString tabForSpokenName(const QString &spoken)
{
    // Research and history deliberately have no spoken name.
    static const QHash<QString, QString> table = {
        {"notes", "Notes"},       {"calendar", "Calendar"},       {"calls", "Calls"},
        {"home", "Home"},         {"settings", "Settings"},       {"personality", "Personality"},
        {"modes", "Modes"},       {"preferences", "Preferences"},
    };
    return table.value(spoken.toLower());
}

} // namespace TabNames
