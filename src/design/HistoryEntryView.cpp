/*
 * Changes a history row's background and its expand button's colours as the pointer comes and
 * goes, and turns a press on that button's area into a click. The enter and leave handlers share
 * m_hovered, which is set only on entry into an active window and tells the leave handler whether
 * a look has to be taken back.
 */
#include "design/HistoryEntryView.h"

#include "design/DesignColors.h"
#include "design/HoverSupport.h"
#include "design/Layer.h"
#include "design/Symbols.h"

#include <QMouseEvent>

void HistoryEntryView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (!hoverActive(this))
        return;
    m_hovered = true;
    if (Layer *layer = Layer::of(this))
        AnimationContext::runAnimationGroup(0.15, [&] { layer->setBackgroundColor(QColor::fromRgbF(0.96f, 0.96f, 0.96f)); });
    if (expandButton) {
        QColor bg = DesignColors::primary();
        bg.setAlphaF(0.1f);
        // The button changes at once, while the row behind it fades over 0.15 s.
        if (Layer *b = Layer::of(expandButton))
            AnimationContext::performWithoutAnimation([&] { b->setBackgroundColor(bg); });
        Symbols::setTint(expandButton, DesignColors::primary());
    }
}

void HistoryEntryView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // A lit row is reset even if its window has since become inactive; only an unlit row in an
    // inactive window is skipped.
    if (!m_hovered && !hoverActive(this))
        return;
    m_hovered = false;
    if (Layer *layer = Layer::of(this))
        AnimationContext::runAnimationGroup(0.15, [&] { layer->setBackgroundColor(QColor::fromRgbF(0.98f, 0.98f, 0.98f)); });
    if (expandButton) {
        if (Layer *b = Layer::of(expandButton))
            AnimationContext::performWithoutAnimation([&] { b->setBackgroundColor(Qt::transparent); });
        Symbols::setTint(expandButton, DesignColors::textMuted());
    }
}

void HistoryEntryView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Both sides are in the row's coordinates because the button is a direct child. A disabled
    // button ignores click().
    if (expandButton && expandButton->geometry().contains(event->position().toPoint()))
        expandButton->click();
}
