/*
 * Passes an accepted close on to onClose; a refused close is not reported.
 */
#include "runtime/SetupWindow.h"

#include <QCloseEvent>

SetupWindow::SetupWindow(QWidget *parent)
    : QWidget(parent)
{
}

void SetupWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && onClose)
        onClose();
}
