/*
 * Computes the largest centred rectangle with the picture's proportions and draws the whole
 * picture into it.
 */
#include "design/ImageView.h"

#include <QPainter>

QRectF ImageView::imageRect() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return QRectF();
    // Sizes are compared in logical units: 200 by 100 pixels at a device pixel ratio of 2 count as
    // 100 by 50. In a 200 by 200 view that scales to 200 by 100, placed at (0, 50).
    const QSizeF logical = m_image.deviceIndependentSize();
    const QSizeF s = logical.scaled(size(), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - s.width()) / 2.0, (height() - s.height()) / 2.0), s);
}

void ImageView::paintEvent(QPaintEvent *)
{
    const QRectF r = imageRect();
    if (r.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(r, m_image, QRectF(m_image.rect()));
}
