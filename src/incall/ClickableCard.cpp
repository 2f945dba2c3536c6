#include "incall/ClickableCard.h"

#include <QKeyEvent>
#include <QMouseEvent>

ClickableCard::ClickableCard(QWidget *parent) : QWidget(parent)
{
    AccessibleControls::markPressable(this, this);
    // A click leaves the keyboard where it was (a search field typed into keeps it).
    setFocusPolicy(Qt::TabFocus);
}

void ClickableCard::click()
{
    if (!onClick)
        return;
    // The handler may rebuild the list this card is in: it runs from a copy.
    const std::function<void()> handler = onClick;
    handler();
}

void ClickableCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    pressedChanged();
}

void ClickableCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    pressedChanged();
    if (rect().contains(event->position().toPoint()))
        click();
}

void ClickableCard::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (onClick && !event->isAutoRepeat()) {
            click();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}
