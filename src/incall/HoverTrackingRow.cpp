/*
 * Fills its background only while the pointer is over it or it holds the keyboard focus; the enter
 * and leave events flip m_hovered and ask for the repaint that shows it.
 */
#include "incall/HoverTrackingRow.h"

#include "design/DesignColors.h"

#include <QPainter>

HoverTrackingRow::HoverTrackingRow(QWidget *parent) : ClickableCard(parent)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void HoverTrackingRow::paintEvent(QPaintEvent *)
{
    // The pointer over it or the keyboard on it.
    if (!m_hovered && !hasFocus())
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
