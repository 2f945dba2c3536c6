/*
 * Draws the busy state as a chunk sliding over a rounded track and leaves a bar with a range to
 * QProgressBar. Show, hide and paint events lead to updateAnimation, which starts and stops the
 * frame timer. Each tick asks for a repaint, and the paint works out the chunk's place from the
 * clock.
 */
#include "runtime/SetupProgressBar.h"

#include <QPainter>
#include <QPainterPath>

SetupProgressBar::SetupProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    m_frames.setInterval(frameIntervalMs);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void SetupProgressBar::updateAnimation()
{
    // Qt counts a minimised window as visible, so that state needs a test of its own.
    const bool run = isBusy() && m_onScreen && isVisible() && !window()->isMinimized();
    if (run && !m_frames.isActive()) {
        m_clock.start();
        m_frames.start();
    } else if (!run && m_frames.isActive()) {
        m_frames.stop();
    }
}

void SetupProgressBar::showEvent(QShowEvent *event)
{
    QProgressBar::showEvent(event);
    m_onScreen = true;
    updateAnimation();
}

// Also sent, spontaneously, when the window is minimised.
void SetupProgressBar::hideEvent(QHideEvent *event)
{
    QProgressBar::hideEvent(event);
    m_onScreen = false;
    updateAnimation();
}

void SetupProgressBar::paintEvent(QPaintEvent *event)
{
    // A range change repaints: start or stop with it.
    updateAnimation();
    if (!isBusy()) {
        QProgressBar::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(r.height() / 2, 3.0);
    QPainterPath track;
    track.addRoundedRect(r, radius, radius);
    p.fillPath(track, palette().color(QPalette::Midlight));
    // A chunk a third of the width that slides across and wraps.
    const qreal phase = m_frames.isActive() ? qreal(m_clock.elapsed() % sweepMs) / sweepMs : 0;
    const qreal chunk = r.width() / 3;
    // With a track 300 wide starting at 0, x runs from -100 to 300: the chunk is outside at both
    // ends, so the wrap is not seen.
    const qreal x = r.left() - chunk + phase * (r.width() + chunk);
    p.setClipPath(track);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(x, r.top(), chunk, r.height()), radius, radius);
    p.fillPath(bar, palette().color(QPalette::Highlight));
}
