#pragma once

#include <QList>
#include <QString>

// One row of the main window's sidebar. A row titled "---" is a separator, never a tab.
struct SidebarItem {
    QString icon;   // symbol name, empty for separators
    QString title;
    bool isActive = false;

    bool isSeparator() const { return title == separatorTitle(); }

    static QString separatorTitle() { return QStringLiteral("---"); }
    static const QList<SidebarItem> &baseTable();
    static const QList<SidebarItem> &developerTable();
    // The rows in display order: the base table, then the developer rows in developer mode.
    static QList<SidebarItem> rows(bool debugMode);
};
