/*
 * Switches the field's layer border between two looks as focus comes and goes, after QLineEdit has
 * handled the event.
 */
#include "design/FocusTextField.h"

#include "design/DesignColors.h"
#include "design/Layer.h"

FocusTextField::FocusTextField(QWidget *parent)
    : QLineEdit(parent)
    , focusBorderColor(DesignColors::primary())
{
}

void FocusTextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    animateFocus(true);
}

void FocusTextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    animateFocus(false);
}

// Colours and widths are read at each focus change, so a newly set value shows from the next one.
void FocusTextField::animateFocus(bool focused)
{
    Layer *layer = Layer::of(this);
    if (!layer)
        return;
    AnimationContext::runAnimationGroup(0.2, [&] {
        layer->setBorderColor(focused ? focusBorderColor : normalBorderColor);
        layer->setBorderWidth(focused ? focusBorderWidth : normalBorderWidth);
    });
}
