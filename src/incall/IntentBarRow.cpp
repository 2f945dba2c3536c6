#include "incall/IntentBarRow.h"

#include "design/DesignTypography.h"
#include "incall/ProfileRowPaint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

using namespace ProfileRowPaint;

namespace {
constexpr double rankX = 4, rankW = 20, labelX = rankX + rankW + 2, labelW = 80, trackX = labelX + labelW + 6;
constexpr double percentW = 32, percentTrailing = 4, trackGap = 6;

QFont labelFont()
{
    return DesignTypography::systemFont(10, QFont::Medium);
}
}

IntentBarRow::IntentBarRow(int rank, const QString &intentKey, const QString &displayLabel, double weight,
                           std::optional<double> comparisonWeight, const QColor &accentColor, QWidget *parent)
    : QWidget(parent), m_rank(rank), m_intentKey(intentKey), m_displayLabel(displayLabel), m_weight(weight),
      m_comparisonWeight(comparisonWeight), m_accentColor(accentColor)
{
    setFixedHeight(22);
    setAttribute(Qt::WA_Hover);
    // The key as it came from the peer, for a look on hover.
    setToolTip(m_intentKey.toHtmlEscaped());
}

QString IntentBarRow::rankText() const
{
    return QStringLiteral("#") + QString::number(m_rank);
}

QString IntentBarRow::shownLabel() const
{
    return QFontMetricsF(labelFont()).elidedText(m_displayLabel, Qt::ElideRight, labelW);
}

QRectF IntentBarRow::trackRect() const
{
    const double right = width() - percentTrailing - percentW - trackGap;
    return QRectF(trackX, height() / 2.0 - 2.5, std::max(0.0, right - trackX), 5.0);
}

QRectF IntentBarRow::fillRect() const
{
    const QRectF track = trackRect();
    return QRectF(track.left(), track.top(), track.width() * std::clamp(m_weight, 0.0, 1.0), track.height());
}

QString IntentBarRow::percentText() const
{
    return percent(m_weight);
}

void IntentBarRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovered) {
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(bg, white(0.955));
    }
    const double h = height();
    p.setFont(DesignTypography::monospacedSystemFont(9, QFont::Bold));
    p.setPen(white(0.55));
    p.drawText(QRectF(rankX, 0, rankW, h), Qt::AlignLeft | Qt::AlignVCenter, rankText());
    p.setFont(labelFont());
    p.setPen(white(0.25));
    p.drawText(QRectF(labelX, 0, labelW, h), Qt::AlignLeft | Qt::AlignVCenter, shownLabel());

    QPainterPath track;
    track.addRoundedRect(trackRect(), 2.5, 2.5);
    p.fillPath(track, white(0.93));
    const QRectF fill = fillRect();
    if (fill.width() > 0) {
        QPainterPath fillPath;
        fillPath.addRoundedRect(fill, std::min(2.5, fill.width() / 2), 2.5);
        p.fillPath(fillPath, withAlpha(m_accentColor, 0.65));
    }
    p.setFont(DesignTypography::monospacedSystemFont(9, QFont::DemiBold));
    p.setPen(white(0.4));
    p.drawText(QRectF(width() - percentTrailing - percentW, 0, percentW, h), Qt::AlignRight | Qt::AlignVCenter,
               percentText());
}

void IntentBarRow::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void IntentBarRow::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}
