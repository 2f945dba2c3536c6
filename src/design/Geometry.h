#pragma once

#include <QPointF>
#include <QRectF>

// Layouts written for a bottom-left origin (y grows upwards) are converted to Qt's top-left
// coordinates here and nowhere else.
inline QRectF flipRect(const QRectF &rect, qreal containerHeight)
{
    return QRectF(rect.x(), containerHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

inline QRectF flipRect(qreal x, qreal y, qreal w, qreal h, qreal containerHeight)
{
    return flipRect(QRectF(x, y, w, h), containerHeight);
}

inline QPointF flipPoint(const QPointF &p, qreal containerHeight)
{
    return QPointF(p.x(), containerHeight - p.y());
}

// Integer frames for widget geometry.
inline QRect flipFrame(qreal x, qreal y, qreal w, qreal h, qreal containerHeight)
{
    return flipRect(x, y, w, h, containerHeight).toAlignedRect();
}

// An offset (shadow, translation) given with y growing upwards, in Qt's downward y.
inline QPointF flipOffset(const QPointF &offset)
{
    return QPointF(offset.x(), -offset.y());
}
