#include "incall/HoverTrackingRow.h"

#include "design/DesignColors.h"

#include <QMouseEvent>
#include <QPainter>

HoverTrackingRow::HoverTrackingRow(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void HoverTrackingRow::paintEvent(QPaintEvent *)
{
    if (!m_hovered)
        return;
    QPainter p(this);
    p.fillRect(rect(), RLTheme::bgSecondary());
}

void HoverTrackingRow::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void HoverTrackingRow::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void HoverTrackingRow::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void HoverTrackingRow::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click && onClick)
        onClick();
}
