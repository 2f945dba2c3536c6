/*
 * Offers a list of log entries to Qt's views as a flat, read-only table with one row per entry.
 * setEntries() replaces the whole list at once, and data() then answers each cell by role first
 * and column second, reading straight from the stored entries.
 */
#include "diagnostics/LogsTableModel.h"

#include "design/DesignColors.h"

#include <QFont>
#include <QFontDatabase>

namespace {

QFont cellFont(bool semibold)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSize(11);
    f.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return f;
}

} // namespace

void LogsTableModel::setEntries(QList<LogEntry> entries)
{
    // The swap must stay between the begin and end calls: the reset tells views to drop their
    // indexes and read the row count again, and a selection in the view is lost with it.
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int LogsTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children; only the root has rows.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int LogsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QColor LogsTableModel::levelColor(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QColor(0x8e, 0x8e, 0x93);
    case LogLevel::info:
        return QColor(0x00, 0x7a, 0xff);
    case LogLevel::warning:
        return QColor(0xff, 0x95, 0x00);
    case LogLevel::error:
        return QColor(0xff, 0x3b, 0x30);
    }
    // Reached only by a value outside the enumeration; the result is an invalid colour.
    return {};
}

QVariant LogsTableModel::data(const QModelIndex &index, int role) const
{
    // An index kept from a longer list may point past the end, and at() must not be called with
    // it.
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const LogEntry &e = m_entries.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case timeColumn:
            // Converted to the viewer's time zone when read; the stored timestamp is left
            // unchanged.
            return e.timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"));
        case levelColumn:
            return logLevelRawValue(e.level);
        case sourceColumn:
            return e.source;
        case messageColumn:
            return e.message;
        }
        return {};
    case Qt::ForegroundRole:
        switch (column) {
        case timeColumn:
            return DesignColors::textMuted();
        case levelColumn:
            return levelColor(e.level);
        case sourceColumn:
            return DesignColors::textDark();
        case messageColumn:
            return DesignColors::textBody();
        }
        return {};
    case Qt::ToolTipRole:
        // A message longer than its row, or a source wider than its column, shows with "…"; the
        // whole of it is here.
        if (column == messageColumn)
            return e.message;
        if (column == sourceColumn)
            return e.source;
        return {};
    case Qt::FontRole:
        // Only the level column is semibold; the fixed-width font keeps times aligned from row to
        // row.
        return cellFont(column == levelColumn);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

QVariant LogsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The titles must follow the order of the column constants, and columnCount_ must not exceed
    // their number, as it is the only upper bound on the lookup.
    static const char *titles[] = {"Time", "Level", "Source", "Message"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount_)
        return QString::fromLatin1(titles[section]);
    return {};
}
