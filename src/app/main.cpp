#include "app/AppDelegate.h"
#include "app/LiveAppServices.h"
#include "core/Dispatch.h"
#include "core/StoredFile.h"
#include "core/SystemLogCapture.h"
#include "design/AccessibleControls.h"
#include "design/KeyboardPress.h"
#include "platform/AtspiAccessibility.h"
#include "platform/DBusUserNotifications.h"
#include "platform/AudioPlayer.h"
#include "platform/MainLoop.h"
#include "platform/PosixProcessRunner.h"
#include "platform/ProcessorWait.h"
#include "platform/ProcessExit.h"
#include "platform/QtClipboard.h"
#include "platform/UserEnvironment.h"
#include "platform/WebEngineSandbox.h"
#include "platform/XInputKeyTap.h"
#include "platform/XTestSyntheticInput.h"
#include "runtime/SingleInstance.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <execinfo.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Qt WebEngine 6.4's own teardown of a page that has loaded (~WebContentsAdapter, inside
// libQt6WebEngineCore) frees an object with another size than it was made with; the address
// sanitizer would end the program on that whenever a page has been shown. A sanitizer build of the
// program passes that one check, however it is started; ASAN_OPTIONS still decides over this.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

namespace {
int g_quitPipe[2] = {-1, -1};

// Where the web engine cannot run its sandbox (as root, without user namespaces) it would end the
// program the first time it starts: it starts without it there, told once in the log by the web
// module. Only this process and the engine's own helpers see the switch.
void chooseWebEngineSandbox()
{
    if (!qEnvironmentVariableIsSet(WebEngineSandbox::offSwitch()) && !WebEngineSandbox::whyItCannotRun().isEmpty())
        UserEnvironment::setForThisProcess(WebEngineSandbox::offSwitch(), "1");
}

void requestQuit(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_quitPipe[1], &byte, 1);
}

// An abort (a fatal error, an uncaught exception, a failed check) ends the process before the log
// capture's threads write on what it printed last: pass that on, with the stack, then die as before.
void reportAbort(int signal)
{
    const int fd = SystemLogCapture::drainAfterCrash();
    static const char header[] = "\n💥 Quovell aborted; stack:\n";
    [[maybe_unused]] ssize_t n = ::write(fd, header, sizeof header - 1);
    void *frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), fd);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// With QUOVELL_MAIN_LOOP_WATCH set, each time the main loop was held up (a 10 ms timer that fired
// more than 20 ms late) is printed with the CLOCK_MONOTONIC time it ended, in nanoseconds, and how
// much of it the main thread only waited for a processor (a busy machine's share, not the program's).
void watchMainLoop(QObject *owner)
{
    if (qEnvironmentVariableIsEmpty("QUOVELL_MAIN_LOOP_WATCH"))
        return;
    auto *timer = new QTimer(owner);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(10);
    struct Watch {
        qint64 last = 0;
        qint64 waitedNs = 0;
        // Made here, on the main thread: it describes the thread that made it.
        ProcessorWait processor;
    };
    auto watch = std::make_shared<Watch>();
    watch->waitedNs = watch->processor.waitedNs();
    QObject::connect(timer, &QTimer::timeout, owner, [watch] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const qint64 now = qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
        const qint64 lateMs = watch->last ? (now - watch->last) / 1000000 - 10 : 0;
        const qint64 waitedNs = watch->processor.waitedNs();
        const qint64 waitedMs = std::clamp<qint64>((waitedNs - watch->waitedNs) / 1000000, 0, std::max<qint64>(lateMs, 0));
        watch->last = now;
        watch->waitedNs = waitedNs;
        if (lateMs > 20) {
            std::printf("⏱️ Main loop held up %lld ms until %lld (%lld ms of it waiting for a processor)\n",
                static_cast<long long>(lateMs), static_cast<long long>(now), static_cast<long long>(waitedMs));
            std::fflush(stdout);
        }
    });
    timer->start();
}

int runApplication(int argc, char **argv)
{
    // What the user started us with, for every program we start, before we set anything of our own.
    UserEnvironment::capture();
    chooseWebEngineSandbox();
    // Qt's messages (the web engine's start-up report among them) reach the log at their own level.
    SystemLogCapture::installQtMessageHandler();
    // No Qt::AA_ShareOpenGLContexts here: it would load the OpenGL driver before the first window.
    // The web module makes the shared context itself the first time a page is shown.
    MainLoop::keepOffGlibDefaultContext();
    // The environment is written only here, before any thread reads it.
    AudioPlayer::selectMediaBackend();
    QApplication app(argc, argv);
    AccessibleControls::install();
    KeyboardPress::install();
    QApplication::setApplicationName("Quovell");
    QApplication::setOrganizationName("Quovell");
    QApplication::setDesktopFileName("com.quovell.vesk");
    // The menu-bar item keeps the application alive while its windows are hidden.
    QApplication::setQuitOnLastWindowClosed(false);

    // The session ends applications with SIGTERM (log-out, shutdown), a closed terminal with SIGHUP:
    // they quit by the road of Quit in the menu, through the event loop, once there is a delegate.
    std::function<void()> quitRoad;
    std::unique_ptr<QSocketNotifier> quitNotifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_quitPipe) == 0) {
        quitNotifier = std::make_unique<QSocketNotifier>(g_quitPipe[0], QSocketNotifier::Read);
        QObject::connect(quitNotifier.get(), &QSocketNotifier::activated, &app, [&quitRoad] {
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(g_quitPipe[0], &byte, 1);
            if (quitRoad)
                quitRoad();
            else
                QApplication::quit();
        });
        struct sigaction action {};
        action.sa_handler = requestQuit;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
    }
    {
        // backtrace() loads its unwinder on first use: do that now, not inside the handler.
        void *frame;
        ::backtrace(&frame, 1);
        ::signal(SIGABRT, reportAbort);
    }
    // A peer or child that has gone away makes a write fail with EPIPE instead of ending us.
    ::signal(SIGPIPE, SIG_IGN);

    // A second start brings the running instance to the front and ends.
    SingleInstance instance;
    if (!instance.claim()) {
        QObject::connect(&instance, &SingleInstance::handedOver, &app,
            [](bool delivered) { QCoreApplication::exit(delivered ? 0 : 1); });
        return app.exec();
    }

    // One instance of each desktop facility, installed as the shared one (the clipboard, the
    // synthetic input) or handed to the live services, before anything posts (the notifications
    // by the live services).
    XInputKeyTap keyTap;
    DBusUserNotifications notifications;
    AtspiAccessibility accessibility;
    // The first press would otherwise connect to the accessibility bus and meet every application
    // on it while its speech waits.
    Dispatch::waiting([] { AtspiAccessibility::warmUp(); });
    QtClipboard clipboard;
    XTestSyntheticInput syntheticInput;
    Clipboard::setShared(&clipboard);
    SyntheticInput::setShared(&syntheticInput);
    // Settings or caches that could not be read or saved: the user hears of it.
    StoredFile::setNoticeHandler([&notifications](const QString &title, const QString &body) {
        UserNotifications::Request request;
        request.identifier = QStringLiteral("stored-state-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        request.title = title;
        request.body = body;
        notifications.add(request);
    });

    LiveAppServices services(notifications, accessibility);
    AppDelegate delegate(services.services(), &keyTap);
    // The web engine starts once a call is on its way, unless QUOVELL_WEB_ENGINE_WARMUP=0.
    delegate.warmup().setWarmWebEngine(qEnvironmentVariable("QUOVELL_WEB_ENGINE_WARMUP") != QLatin1String("0"));
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate,
        [&delegate] { delegate.applicationShouldHandleReopen(); });
    quitRoad = [&delegate] { delegate.quit(); };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] {
        delegate.applicationWillTerminate();
        // The container's stop runs detached; every other child ends with us.
        PosixProcessRunner::shutDown();
    });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    watchMainLoop(&delegate);
    const int code = app.exec();
    quitRoad = {};
    StoredFile::setNoticeHandler({});
    // Children are gone, so the pool's work ends soon; the application object's destructor would
    // wait for it without limit, so whatever still waits on something else gets a short grace.
    if (!QThreadPool::globalInstance()->waitForDone(2000))
        endProcess(code);
    return code;
}
} // namespace

int main(int argc, char **argv)
{
    endProcess(runApplication(argc, argv));
}
