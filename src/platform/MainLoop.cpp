#include "platform/MainLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QtGlobal>

void MainLoop::keepOffGlibDefaultContext()
{
    // Read by Qt when it makes the main thread's dispatcher.
    qputenv("QT_NO_GLIB", "1");
}

bool MainLoop::servesGlibDefaultContext()
{
    const auto *app = QCoreApplication::instance();
    QAbstractEventDispatcher *dispatcher = app ? QAbstractEventDispatcher::instance(app->thread()) : nullptr;
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}
