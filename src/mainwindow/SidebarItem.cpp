/*
 * Turns the tab table into sidebar rows in table order, adding a separator where the section
 * number changes between two kept tabs.
 */
#include "mainwindow/SidebarItem.h"

#include "mainwindow/TabTable.h"

QList<SidebarItem> SidebarItem::rows(bool debugMode)
{
    QList<SidebarItem> rows;
    int section = 0;
    for (const TabSpec &tabRow : TabTable::standard()) {
        if (tabRow.sidebarSection == 0 || (tabRow.developerOnly && !debugMode))
            continue;
        // Section is 0 until the first kept tab, so no separator leads the list. Skipped tabs do
        // not change it: sections 1, 2 (all hidden) and 3 give one separator, not two.
        if (section != 0 && tabRow.sidebarSection != section)
            rows.append({QString(), separatorTitle(), false});
        section = tabRow.sidebarSection;
        rows.append({tabRow.symbol, tabRow.title, tabRow.title == QLatin1String("Home")});
    }
    return rows;
}
