#pragma once

#include "design/AnimationContext.h"
#include "design/DesignColors.h"
#include "design/Layer.h"

#include <QWidget>

// Pointer looks are shown only while the control's window is the active (key) window.
inline bool hoverActive(const QWidget *w)
{
    const QWidget *win = w ? w->window() : nullptr;
    return win && win->isActiveWindow();
}

// A list row's resting look, faded back in over 0.15 s when the pointer leaves.
inline void fadeRowToRest(QWidget *row)
{
    if (Layer *layer = Layer::of(row)) {
        AnimationContext::runAnimationGroup(0.15, [&] {
            layer->setBackgroundColor(Qt::white);
            layer->setBorderColor(DesignColors::stroke());
        });
    }
}
