#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>

namespace Blur {
// Blurs an ARGB32 (premultiplied) image in place, approximating a Gaussian of sigma radius / 2 with
// three box passes.
void blur(QImage &image, qreal radius);

// The soft shadow of a shape: the path filled with colour, blurred by radius. The image is padded
// by `padding` on every side (the path's coordinates start at the padding).
QImage shadowImage(const QPainterPath &shape, const QSizeF &size, const QColor &color, qreal radius, int *padding);
}
