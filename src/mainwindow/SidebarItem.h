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
    // The rows in display order, read from the tab table: its sidebar sections with a separator
    // between two sections; developer tabs only in developer mode. Home starts selected.
    static QList<SidebarItem> rows(bool debugMode);
};
