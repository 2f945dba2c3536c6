#pragma once

#include "incall/RLChatMessage.h"

#include <QAbstractListModel>
#include <QList>
#include <QSize>

// The rows of the call chat: one per message and one per notice, in the order added. Each row keeps
// the texts it shows and its laid-out size, measured once when the row is added.
class RellumoChatModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "message" or "notice"
        IdRole,                      // the message id; empty for a notice
        ChannelRole,                 // "system" or "microphone"; empty for a notice
        MetadataLabelRole,           // the metadata line as shown
        TimeRole,                    // "HH:mm:ss"
    };

    struct Row {
        bool notice = false;
        QString id;
        QString text; // the message text or the notice
        RLAudioChannel channel = RLAudioChannel::system;
        QString metadataLabel;
        QString time;
        QSize bubbleSize; // the bubble of a message; the line of a notice
        int height = 0;   // the whole row with the gap below it
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void append(const Row &row);
    void clear();
    const Row &row(int index) const { return m_rows.at(index); }

private:
    QList<Row> m_rows;
};
