#include "mainwindow/SidebarItem.h"

#include "mainwindow/TabTable.h"

QList<SidebarItem> SidebarItem::rows(bool debugMode)
{
    QList<SidebarItem> rows;
    int section = 0;
    for (const TabSpec &spec : TabTable::standard()) {
        if (spec.sidebarSection == 0 || (spec.developerOnly && !debugMode))
            continue;
        if (section != 0 && spec.sidebarSection != section)
            rows.append({QString(), separatorTitle(), false});
        section = spec.sidebarSection;
        rows.append({spec.symbol, spec.title, spec.title == QLatin1String("Home")});
    }
    return rows;
}
