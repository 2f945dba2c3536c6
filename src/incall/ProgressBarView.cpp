#include "incall/ProgressBarView.h"

#include "incall/ProfileRowPaint.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

ProgressBarView::ProgressBarView(double value, const QColor &barColor, QWidget *parent)
    : QWidget(parent), m_value(value), m_barColor(barColor)
{
}

double ProgressBarView::fillWidth() const
{
    const double w = width() * m_value;
    return std::isfinite(w) ? std::clamp(w, 0.0, double(width())) : 0.0;
}

void ProgressBarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath track;
    track.addRoundedRect(bounds, 4, 4);
    p.fillPath(track, ProfileRowPaint::white(0.9));
    const double w = fillWidth();
    if (w <= 0)
        return;
    const QRectF fill(bounds.left(), bounds.top(), w, bounds.height());
    if (w < 8) {
        p.setClipPath(track);
        p.fillRect(fill, m_barColor);
        return;
    }
    QPainterPath fillPath;
    fillPath.addRoundedRect(fill, 4, 4);
    p.fillPath(fillPath, m_barColor);
}
