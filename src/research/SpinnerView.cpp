/*
 * Draws a faint ring and, while animating, an arc on it whose angle comes from an endlessly
 * looping animation that repaints the widget at each change.
 */
#include "research/SpinnerView.h"

#include <QPainter>
#include <QVariantAnimation>

SpinnerView::SpinnerView(QWidget *parent)
    : QWidget(parent)
    , m_turn(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(900);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angle = v.toReal();
        update();
    });
}

void SpinnerView::startAnimation()
{
    m_animating = true;
    if (m_turn->state() != QAbstractAnimation::Running)
        m_turn->start();
    update();
}

void SpinnerView::stopAnimation()
{
    m_animating = false;
    m_turn->stop();
    update();
}

void SpinnerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = std::max(2.0, width() / 8.0);
    // The inset of one pen width keeps the stroke, which straddles its path, inside the widget.
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    p.setPen(QPen(QColor(0, 0, 0, 40), w));
    p.drawEllipse(r);
    if (!m_animating)
        return;
    p.setPen(QPen(QColor(90, 90, 100), w, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counterclockwise, so the minus turns the
    // 100-degree arc clockwise.
    p.drawArc(r, int(-m_angle * 16), 100 * 16);
}
