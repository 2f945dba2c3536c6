/*
 * Draws a fixed picture at an opacity set from outside through a Qt property, so an animation can
 * drive the fade.
 */
#include "mainwindow/TabFadeCover.h"

#include <QPainter>

#include <algorithm>

TabFadeCover::TabFadeCover(const QPixmap &picture, QWidget *parent) : QWidget(parent), m_picture(picture)
{
    setObjectName("tab-fade-cover");
    // Clicks reach the new tab under the picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt must not erase the background, or the new tab would not show through.
    setAttribute(Qt::WA_NoSystemBackground);
}

void TabFadeCover::setOpacity(qreal opacity)
{
    // Values outside 0 to 1 are clamped, so 1.2 becomes 1; update() only schedules the repaint.
    m_opacity = std::clamp<qreal>(opacity, 0, 1);
    update();
}

void TabFadeCover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.drawPixmap(0, 0, m_picture);
}
