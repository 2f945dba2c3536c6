#include "platform/QtAttention.h"

#include <QApplication>
#include <QWidget>

void QtAttention::requestAttention()
{
    // Floating panels and banners are tool windows; the main window is the one the user returns to.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowType() == Qt::Window)
            QApplication::alert(w, 0);
    }
}

void QtAttention::beep()
{
    QApplication::beep();
}
