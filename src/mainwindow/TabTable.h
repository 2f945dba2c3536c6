#pragma once

#include "mainwindow/TabSpec.h"

#include <QList>

// The main window's tabs, in sidebar order followed by the user-menu tabs. Adding a tab is one
// row here and one page class.
namespace TabTable {

const QList<TabSpec> &standard();
// The row of a title in a table, or nullptr.
const TabSpec *find(const QList<TabSpec> &table, const QString &title);

} // namespace TabTable
