#pragma once

#include "incall/RellumoChatModel.h"

#include <QCache>
#include <QFont>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTextLayout>

// Lays out and paints the rows of the call chat: a bubble with its avatar for a message (the other
// side on the left, the user on the right), a centred line for a notice. Sizes are measured once,
// when a row is added, and read back from the model.
class RellumoChatBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int sideMargin = 6;
    static constexpr int topMargin = 4; // above the first row
    static constexpr int rowGap = 6;
    static constexpr int avatarSize = 28;
    static constexpr int avatarGap = 6;

    struct Geometry {
        QRect avatar;
        QRect bubble;
        QRect text;
        QRect metadata;
        QRect time;
    };

    explicit RellumoChatBubbleDelegate(const RellumoChatModel *model, QObject *parent = nullptr);

    // Fills the row's sizes for a chat whose list is viewportWidth wide; a message's text is at
    // most (W − 16) × 0.72 − 20 wide.
    static void measure(RellumoChatModel::Row &row, int viewportWidth, bool first);
    // Where the parts of a message row go inside the row's rectangle.
    static Geometry geometry(const RellumoChatModel::Row &row, const QRect &rowRect, bool first);

    static QFont textFont();
    static QFont metadataFont();
    static QFont timeFont();
    static QFont noticeFont();
    static QFont avatarFont();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Drops the laid-out texts kept for painting (the rows were cleared).
    void forgetLayouts();

private:
    struct TextLayout {
        QString text;
        int width = 0;
        QTextLayout layout;
    };
    static QPixmap avatar(bool mine, qreal devicePixelRatio);
    QTextLayout *textLayout(int rowIndex, const RellumoChatModel::Row &row, int width) const;

    const RellumoChatModel *m_model;
    mutable QCache<int, TextLayout> m_layouts{64};
};
