#include "platform/MainLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QtGlobal>

#include "platform/UserEnvironment.h"

void MainLoop::keepOffGlibDefaultContext()
{
    // Read by Qt when it makes the main thread's dispatcher; the programs started for the user keep
    // GLib's (GTK's native dialogs in a Qt application need it).
    UserEnvironment::setForThisProcess("QT_NO_GLIB", "1");
}

bool MainLoop::servesGlibDefaultContext()
{
    const auto *app = QCoreApplication::instance();
    QAbstractEventDispatcher *dispatcher = app ? QAbstractEventDispatcher::instance(app->thread()) : nullptr;
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}
