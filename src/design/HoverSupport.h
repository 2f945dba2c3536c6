#pragma once

#include <QWidget>

// Pointer looks are shown only while the control's window is the active (key) window.
inline bool hoverActive(const QWidget *w)
{
    const QWidget *win = w ? w->window() : nullptr;
    return win && win->isActiveWindow();
}
