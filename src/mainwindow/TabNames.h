#pragma once

#include <QString>
#include <QStringList>

// Tab titles name the main window's tabs everywhere (current tab, switching, spoken commands);
// all read the tab table.
namespace TabNames {

// Every tab, in table order.
QStringList all();
bool isTab(const QString &title);
// The tab a spoken name stands for (looked up in lower case), or an empty text when none.
QString tabForSpokenName(const QString &spoken);

} // namespace TabNames
