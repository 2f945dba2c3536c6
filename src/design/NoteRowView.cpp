/*
 * Highlights a note's row and its expand button while the pointer is over it, and turns a press on
 * the row into a click on that button. Layers are looked up and not created, so a row or button
 * without one skips that part of the look.
 */
#include "design/NoteRowView.h"

#include "design/DesignColors.h"
#include "design/HoverSupport.h"
#include "design/Layer.h"
#include "design/Symbols.h"

#include <QMouseEvent>

void NoteRowView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (!hoverActive(this))
        return;
    m_hovered = true;
    if (Layer *layer = Layer::of(this)) {
        AnimationContext::runAnimationGroup(0.15, [&] {
            layer->setBackgroundColor(QColor::fromRgbF(0.97f, 0.97f, 0.97f));
            QColor border = DesignColors::primary();
            border.setAlphaF(0.3f);
            layer->setBorderColor(border);
        });
    }
    if (expandButton) {
        if (Layer *b = Layer::of(expandButton))
            AnimationContext::performWithoutAnimation([&] { b->setBackgroundColor(DesignColors::stroke()); });
    }
}

void NoteRowView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // A row already marked as hovered is reset even if hoverActive() has since turned false, so no
    // highlight stays behind.
    if (!m_hovered && !hoverActive(this))
        return;
    m_hovered = false;
    fadeRowToRest(this);
    if (expandButton) {
        if (Layer *b = Layer::of(expandButton)) {
            // The page shows an expanded note with the "chevron.up" symbol.
            QColor tint = Qt::transparent;
            // The button of an expanded note rests on a faint tint, any other on transparent.
            if (Symbols::symbolName(expandButton) == QLatin1String("chevron.up")) {
                tint = DesignColors::primary();
                tint.setAlphaF(0.1f);
            }
            AnimationContext::performWithoutAnimation([&] { b->setBackgroundColor(tint); });
        }
    }
}

void NoteRowView::mousePressEvent(QMouseEvent *event)
{
    // Accepting keeps the press from travelling on to the parent widget.
    event->accept();
    if (expandButton)
        expandButton->click();
}
