/*
 * Paints one emotion as emoji, name, bar and percentage, and shows a floating label while the
 * pointer is over it. The rectangles are worked out afresh from the current width by trackRect(),
 * with the two bars derived from it, so painting and callers of the getters agree after a resize.
 * Hover state and tooltip are dropped together in dropTooltip(), whichever event ends the hover.
 */
#include "incall/EmotionBarRow.h"

#include "design/DesignTypography.h"
#include "incall/ProfileRowPaint.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

using namespace ProfileRowPaint;

namespace {
// Columns run left to right, each starting where the last one ends plus a gap: the name starts at
// 28 and the track at 94. The percentage is placed from the right edge, so only the track
// stretches with the row.
constexpr double emojiX = 4, emojiW = 20, nameX = emojiX + emojiW + 4, nameW = 60;
constexpr double trackX = nameX + nameW + 6, percentW = 36, percentTrailing = 4, trackGap = 8;
}

EmotionBarRow::EmotionBarRow(BehaviorEmotion emotion, double weight, std::optional<double> comparisonWeight,
                             const QColor &barAccentColor, const QColor &compColor, QWidget *parent)
    : QWidget(parent), m_emotion(emotion), m_weight(weight), m_comparisonWeight(comparisonWeight),
      m_barAccentColor(barAccentColor), m_compColor(compColor)
{
    setupRow();
}

void EmotionBarRow::setupRow()
{
    setFixedHeight(m_comparisonWeight ? 32 : 26);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

QRectF EmotionBarRow::trackRect() const
{
    // The right side reserves 4 + 36 + 8 = 48, so a row 242 wide has a track from 94 to 194. Below
    // a width of 142 the track is empty rather than negative.
    const double right = width() - percentTrailing - percentW - trackGap;
    // A row with a comparison is 32 high and its track is raised by 2, to y 11 to 17; without one
    // it is 26 high with the track at 10 to 16.
    const double centre = height() / 2.0 - (m_comparisonWeight ? 2.0 : 0.0);
    return QRectF(trackX, centre - 3.0, std::max(0.0, right - trackX), 6.0);
}

QRectF EmotionBarRow::barRect() const
{
    const QRectF track = trackRect();
    // Clamping keeps a weight outside 0 to 1 within the track. On a track 100 wide, 0.25 fills 25.
    return QRectF(track.left(), track.top(), track.width() * std::clamp(m_weight, 0.0, 1.0), track.height());
}

QRectF EmotionBarRow::compBarRect() const
{
    if (!m_comparisonWeight)
        return {};
    const QRectF track = trackRect();
    // Covers the lower half of the track, y 14 to 17 in a row 32 high, so it overlaps the main
    // bar.
    return QRectF(track.left(), track.bottom() - 3.0, track.width() * std::clamp(*m_comparisonWeight, 0.0, 1.0), 3.0);
}

QString EmotionBarRow::percentText() const
{
    return percent(m_weight);
}

QString EmotionBarRow::tooltipText() const
{
    const BehaviorEmotionInfo &i = info(m_emotion);
    return displayName(m_emotion) + QString::asprintf(": V=%.2f A=%.2f D=%.2f", i.valence, i.arousal, i.dominance);
}

void EmotionBarRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovered) {
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(bg, white(0.96));
    }
    const double h = height();
    p.setFont(DesignTypography::systemFont(14));
    p.setPen(Qt::black);
    p.drawText(QRectF(emojiX, 0, emojiW, h), Qt::AlignCenter, info(m_emotion).emoji);
    p.setFont(DesignTypography::systemFont(11, QFont::Medium));
    p.setPen(white(0.3));
    p.drawText(QRectF(nameX, 0, nameW, h), Qt::AlignVCenter | Qt::AlignLeft, displayName(m_emotion));

    const QRectF track = trackRect();
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, 3, 3);
    p.fillPath(trackPath, white(0.92));
    const QRectF bar = barRect();
    if (bar.width() > 0) {
        QPainterPath barPath;
        // A bar narrower than 6 gets a smaller corner radius, half its width, so the two ends
        // don't overlap: 4 wide gives 2.
        barPath.addRoundedRect(bar, std::min(3.0, bar.width() / 2), 3);
        p.fillPath(barPath, info(m_emotion).color);
    }
    // Drawn after the main bar and translucent, so the main bar still shows through where they
    // overlap.
    const QRectF comp = compBarRect();
    if (comp.width() > 0) {
        QPainterPath compPath;
        compPath.addRoundedRect(comp, std::min(2.0, comp.width() / 2), 1.5);
        p.fillPath(compPath, withAlpha(m_compColor, 0.4));
    }
    p.setFont(DesignTypography::monospacedSystemFont(10, QFont::DemiBold));
    p.setPen(white(0.35));
    p.drawText(QRectF(width() - percentTrailing - percentW, 0, percentW, h), Qt::AlignVCenter | Qt::AlignRight,
               percentText());
}

void EmotionBarRow::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
    // A label that is still up is kept, so repeated enter events don't stack a second one.
    if (m_tooltipLabel)
        return;
    // Drawn above the row, so it belongs to the window rather than the row.
    QWidget *host = window();
    auto *tip = new QLabel(tooltipText(), host);
    tip->setTextFormat(Qt::PlainText);
    tip->setFont(DesignTypography::monospacedSystemFont(9, QFont::Medium));
    tip->setStyleSheet(QStringLiteral("color: white; background: rgba(51, 51, 51, 230); border-radius: 4px; "
                                      "padding: 2px 6px;"));
    tip->adjustSize();
    // Positions are in the window's coordinates: centred on the row, with the label's bottom edge
    // 2 above the row's top.
    const QPoint top = mapTo(host, QPoint(width() / 2, 0));
    tip->move(top.x() - tip->width() / 2, top.y() - 2 - tip->height());
    // Without this the label could take the pointer from the row and set off the leave event that
    // removes it.
    tip->setAttribute(Qt::WA_TransparentForMouseEvents);
    tip->show();
    tip->raise();
    m_tooltipLabel = tip;
}

void EmotionBarRow::leaveEvent(QEvent *)
{
    dropTooltip();
}

void EmotionBarRow::wheelEvent(QWheelEvent *event)
{
    dropTooltip();
    // An ignored wheel event travels on to the parent, which lets an enclosing scroll area scroll.
    event->ignore();
}

void EmotionBarRow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The label is a child of the window, so hiding the row alone would leave it on screen.
    dropTooltip();
}

void EmotionBarRow::dropTooltip()
{
    m_hovered = false;
    update();
    // The window may have deleted its child label first; the QPointer is then null and nothing is
    // deleted twice.
    if (m_tooltipLabel)
        delete m_tooltipLabel.data();
    m_tooltipLabel = nullptr;
}
