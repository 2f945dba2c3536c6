/*
 * Holds the chat's rows as a flat list and tells attached views about each change. Rows come in at
 * the end through append and leave together through clear, so a row's index stays the same until
 * the chat is cleared.
 */
#include "incall/RellumoChatModel.h"

int RellumoChatModel::rowCount(const QModelIndex &parent) const
{
    // List items have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RellumoChatModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // A valid index has a row of zero or more, so the upper bound is the one left to check.
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.text;
    case Qt::SizeHintRole:
        return QSize(r.bubbleSize.width(), r.height);
    case KindRole:
        return r.notice ? QStringLiteral("notice") : QStringLiteral("message");
    case IdRole:
        return r.id;
    case ChannelRole:
        // A notice still holds the default channel, which must not be shown as its side.
        return r.notice ? QString() : rawValue(r.channel);
    case MetadataLabelRole:
        return r.metadataLabel;
    case TimeRole:
        return r.time;
    default:
        return {};
    }
}

QHash<int, QByteArray> RellumoChatModel::roleNames() const
{
    // Starts from the base names, so the standard roles stay reachable by name too.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(IdRole, "id");
    names.insert(ChannelRole, "channel");
    names.insert(MetadataLabelRole, "metadataLabel");
    names.insert(TimeRole, "time");
    return names;
}

// The row is copied in and must already be measured, since the view may ask for its size as soon
// as the insertion ends.
void RellumoChatModel::append(const Row &row)
{
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    m_rows.append(row);
    endInsertRows();
}

void RellumoChatModel::clear()
{
    // Skips the reset when there is nothing to remove, which spares the views a needless rebuild.
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}
