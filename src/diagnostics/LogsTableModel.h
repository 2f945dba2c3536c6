/*
 * Holds one list of log entries by value and presents it to a Qt view as a table that cannot be
 * edited, since neither flags nor setData is overridden.
 */
#pragma once

#include "core/Logger.h"

#include <QAbstractTableModel>

// The rows of the logs view: time, level, source and message of each entry.
class LogsTableModel : public QAbstractTableModel {
public:
    // columnCount_ stays last, so that it equals the number of real columns before it.
    enum Column { timeColumn, levelColumn, sourceColumn, messageColumn, columnCount_ };

    using QAbstractTableModel::QAbstractTableModel;

    void setEntries(QList<LogEntry> entries);
    const QList<LogEntry> &entries() const { return m_entries; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static QColor levelColor(LogLevel level);

private:
    QList<LogEntry> m_entries;
};
