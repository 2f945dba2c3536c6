#pragma once

#include <QRect>
#include <QRectF>

// The history list and the usage charts are laid out from the bottom up: a frame's y is measured
// from the bottom edge of the view that holds it. This turns such a frame into Qt's top-left one.
inline QRect bottomUpFrame(qreal x, qreal y, qreal width, qreal height, qreal parentHeight)
{
    return QRectF(x, parentHeight - y - height, width, height).toRect();
}
