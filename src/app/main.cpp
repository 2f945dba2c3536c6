#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "platform/DBusUserNotifications.h"
#include "platform/XInputKeyTap.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quovell");
    QApplication::setOrganizationName("Quovell");
    QApplication::setDesktopFileName("com.quovell.vesk");
    // The menu-bar item keeps the application alive while its windows are hidden.
    QApplication::setQuitOnLastWindowClosed(false);

    XInputKeyTap keyTap;
    DBusUserNotifications notifications;
    AppDelegate delegate(makeLiveAppServices(), &keyTap, &notifications);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    return app.exec();
}
