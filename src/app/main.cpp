#include "app/AppDelegate.h"
#include "app/LiveAppServices.h"
#include "platform/DBusUserNotifications.h"
#include "platform/QtClipboard.h"
#include "platform/XInputKeyTap.h"
#include "platform/XTestSyntheticInput.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_quitPipe[2] = {-1, -1};

void requestQuit(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_quitPipe[1], &byte, 1);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quovell");
    QApplication::setOrganizationName("Quovell");
    QApplication::setDesktopFileName("com.quovell.vesk");
    // The menu-bar item keeps the application alive while its windows are hidden.
    QApplication::setQuitOnLastWindowClosed(false);

    // The session ends applications with SIGTERM (log-out, shutdown): quit through the event loop
    // so the delegate's termination runs, as it does for Quit in the menu.
    std::unique_ptr<QSocketNotifier> quitNotifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_quitPipe) == 0) {
        quitNotifier = std::make_unique<QSocketNotifier>(g_quitPipe[0], QSocketNotifier::Read);
        QObject::connect(quitNotifier.get(), &QSocketNotifier::activated, &app, [] {
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(g_quitPipe[0], &byte, 1);
            QApplication::quit();
        });
        struct sigaction action {};
        action.sa_handler = requestQuit;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }

    // One instance of each desktop facility, installed as the shared one before anything posts
    // (the notifications by the live services).
    XInputKeyTap keyTap;
    DBusUserNotifications notifications;
    QtClipboard clipboard;
    XTestSyntheticInput syntheticInput;
    Clipboard::setShared(&clipboard);
    SyntheticInput::setShared(&syntheticInput);

    LiveAppServices services(notifications);
    AppDelegate delegate(services.services(), &keyTap);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int code = app.exec();
    // Work still on the thread pool (the container's stop) gets a short grace; the application
    // object's destructor would wait for it without limit, and quitting must not wait for the
    // container.
    if (!QThreadPool::globalInstance()->waitForDone(2000)) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
