#include "mainwindow/SidebarItem.h"

const QList<SidebarItem> &SidebarItem::baseTable()
{
    static const QList<SidebarItem> table = {
        {"house.fill", "Home", true},
        {"brain.head.profile", "Research", false},
        {"waveform.circle.fill", "Rellumo", false},
        {"phone.fill", "Calls", false},
        {"", separatorTitle(), false},
        {"calendar", "Calendar", false},
        {"note.text", "Notes", false},
        {"clock.arrow.circlepath", "History", false},
        {"", separatorTitle(), false},
        {"person.crop.circle", "Personality", false},
    };
    return table;
}

const QList<SidebarItem> &SidebarItem::developerTable()
{
    static const QList<SidebarItem> table = {
        {"", separatorTitle(), false},
        {"terminal.fill", "Terminal", false},
        {"doc.text.fill", "Logs", false},
    };
    return table;
}

QList<SidebarItem> SidebarItem::rows(bool debugMode)
{
    QList<SidebarItem> all = baseTable();
    if (debugMode)
        all += developerTable();
    return all;
}
