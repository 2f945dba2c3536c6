/*
 * Paints one fixed-height row: a title, a 200-pixel track and a signed number to its right.
 * paintEvent() takes its geometry from trackRect(), whose centre stands for zero, and dotRect()
 * and markerRect() shift from that centre by 100 pixels per unit. Positions come from constants
 * and the stored values, not from the widget's width, so a wider row only gains empty space on the
 * right.
 */
#include "incall/VADGaugeRow.h"

#include "design/DesignTypography.h"
#include "incall/ProfileRowPaint.h"

#include <QPainter>
#include <QPainterPath>

using namespace ProfileRowPaint;

namespace {
constexpr double titleX = 4, titleW = 80, trackX = titleX + titleW + 4, trackY = 4, trackH = 10;
}

VADGaugeRow::VADGaugeRow(const QString &label, double value, std::optional<double> comparisonValue,
                         const QString &negativeLabel, const QString &positiveLabel, const QColor &negativeColor,
                         const QColor &positiveColor, QWidget *parent)
    : QWidget(parent), m_label(label), m_value(value), m_comparisonValue(comparisonValue),
      m_negativeLabel(negativeLabel), m_positiveLabel(positiveLabel), m_negativeColor(negativeColor),
      m_positiveColor(positiveColor)
{
    setFixedHeight(42);
    // 88 + 200 + 6 + 40 = 334 pixels: the track's left edge, the track, the gap and room for the
    // number.
    setMinimumWidth(int(trackX + trackWidth + 6 + 40));
}

QRectF VADGaugeRow::trackRect() const
{
    return QRectF(trackX, trackY, trackWidth, trackH);
}

QRectF VADGaugeRow::dotRect() const
{
    const QPointF c = trackRect().center();
    // The factor 100 is half of trackWidth, so both must change together. With the centre at x =
    // 188, a value of 0.5 puts the dot's centre at 238 and its left edge at 233.
    return QRectF(c.x() + m_value * 100.0 - 5, c.y() - 5, 10, 10);
}

QRectF VADGaugeRow::markerRect() const
{
    if (!m_comparisonValue)
        return {};
    const QPointF c = trackRect().center();
    return QRectF(c.x() + *m_comparisonValue * 100.0 - 3, c.y() - 3, 6, 6);
}

QColor VADGaugeRow::dotColor() const
{
    // Zero counts as positive, matching the "+0.00" that valueText() gives for it.
    return m_value >= 0 ? m_positiveColor : m_negativeColor;
}

QString VADGaugeRow::valueText() const
{
    return QString::asprintf("%+.2f", m_value);
}

void VADGaugeRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(DesignTypography::systemFont(11, QFont::DemiBold));
    p.setPen(white(0.25));
    p.drawText(QRectF(titleX, 2, titleW, 14), Qt::AlignLeft | Qt::AlignVCenter, m_label);

    const QRectF track = trackRect();
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, 4, 4);
    p.fillPath(trackPath, white(0.92));
    p.fillRect(QRectF(track.center().x() - 0.5, track.top(), 1, track.height()), white(0.6));
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor());
    p.drawEllipse(dotRect());
    // Drawn after the dot, so the smaller marker stays visible when both values coincide.
    if (m_comparisonValue) {
        p.setBrush(white(0.5, 0.6));
        p.drawEllipse(markerRect());
    }

    p.setFont(DesignTypography::systemFont(8));
    p.setPen(white(0.55));
    const QRectF ends(track.left(), track.bottom() + 1, track.width(), 12);
    p.drawText(ends, Qt::AlignLeft | Qt::AlignTop, m_negativeLabel);
    p.drawText(ends, Qt::AlignRight | Qt::AlignTop, m_positiveLabel);

    p.setFont(DesignTypography::monospacedSystemFont(10, QFont::DemiBold));
    p.setPen(dotColor());
    p.drawText(QRectF(track.right() + 6, track.top() - 4, 60, track.height() + 8), Qt::AlignLeft | Qt::AlignVCenter,
               valueText());
}
