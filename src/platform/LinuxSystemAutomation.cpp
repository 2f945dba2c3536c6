/*
 * Carries out desktop actions and reads browser state through helper programs, X11, D-Bus and the
 * accessibility tree. Volume, mute and appearance work is put on the serial queue, where run waits
 * for the program, and the completion is then posted to the main thread. The other methods work on
 * the calling thread and return their result directly. Applications are matched to windows by
 * applicationIdentities and windowsOf, browsers by the fixed lists of browserWindowClasses. Each
 * X11 method makes its own X11ApplicationWindows, so no X state is kept between calls.
 */
#include "platform/LinuxSystemAutomation.h"

#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/Scheduler.h"
#include "platform/AtspiAccessibility.h"
#include "platform/DesktopWorkspace.h"
#include "platform/ProcessRunner.h"
#include "platform/WindowSystem.h"
#include "platform/X11ApplicationWindows.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>

namespace {

// Brings differently written names to one form before they are compared: "Google Chrome" and
// "google-chrome" both become "googlechrome".
QString normalized(QString s)
{
    s = s.toLower();
    s.remove(QRegularExpression(QStringLiteral("[\\s._-]")));
    return s;
}

// Gives an empty string for an unknown pid or a process that has ended. The kernel cuts comm to 15
// characters, so a longer program name comes back shortened.
QString processName(qint64 pid)
{
    if (pid <= 0)
        return {};
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

} // namespace

// m_accessibility is bound to the object m_ownAccessibility holds, so m_ownAccessibility has to
// stay declared before it in the class: members are initialised in declaration order.
LinuxSystemAutomation::LinuxSystemAutomation()
    : m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.quovell.automation")))
    , m_ownAccessibility(std::make_unique<AtspiAccessibility>())
    , m_accessibility(*m_ownAccessibility)
{
}

// The layer belongs to the caller and must outlive this object; m_ownAccessibility stays null.
LinuxSystemAutomation::LinuxSystemAutomation(Accessibility &accessibility)
    : m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.quovell.automation")))
    , m_accessibility(accessibility)
{
}

// Defined here because the header only forward-declares AtspiAccessibility, and unique_ptr needs
// the complete type to delete it.
LinuxSystemAutomation::~LinuxSystemAutomation() = default;

// Each way to fail gets its own error text, which perform later logs and hands on. The exit code
// is looked at last, once the program is known to have started and ended in time.
LinuxSystemAutomation::ProcessOutcome LinuxSystemAutomation::run(const QString &program,
                                                                 const QStringList &args, double timeoutSeconds)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return {false, {}, program + " could not be started: not installed"};
    ProcessRequest request;
    request.program = path;
    request.arguments = args;
    request.timeoutSeconds = timeoutSeconds;
    const ProcessResult result = ProcessRunner::shared().run(request);
    const QString out = QString::fromUtf8(result.standardOutput);
    if (!result.launched)
        return {false, {}, program + " could not be started: " + result.errorDescription};
    if (result.timedOut)
        return {false, {}, program + " timed out"};
    // The output is kept beside the error here, unlike in the other failures. An exit code of 1
    // from pactl reads "pactl failed (1): " followed by its trimmed error stream.
    if (result.exitCode != 0) {
        const QString err = QString::fromUtf8(result.standardError).trimmed();
        return {false, out, program + " failed (" + QString::number(result.exitCode) + "): " + err};
    }
    return {true, out, {}};
}

void LinuxSystemAutomation::perform(const QString &what, std::function<AutomationResult()> job, Completion done)
{
    // The lambda captures copies and not this, so a queued job reaches no member of the object. A
    // failure is logged before the completion is posted, and a null completion is skipped.
    m_queue->async([what, job = std::move(job), done = std::move(done)] {
        const AutomationResult result = job();
        if (!result.ok)
            Logger::shared().log(QStringLiteral("Automation"), LogLevel::error, "❌ " + what + ": " + result.error);
        if (done)
            Dispatch::main([done, result] { done(result); });
    });
}

// In "32768 / 50%" the number 32768 is passed over because no percent sign follows it, and 50 is
// returned. Values above 100 are returned as they stand.
std::optional<int> LinuxSystemAutomation::parseVolumePercent(const QString &pactlOutput)
{
    static const QRegularExpression re(QStringLiteral("(\\d+)%"));
    const auto m = re.match(pactlOutput);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

// Goes to the queue directly instead of through perform, because its completion takes an optional
// number and not an AutomationResult. A failed program and an answer without a percentage both end
// as nullopt.
void LinuxSystemAutomation::outputVolume(VolumeCompletion done)
{
    m_queue->async([done = std::move(done)] {
        const auto r = run("pactl", {"get-sink-volume", "@DEFAULT_SINK@"});
        const std::optional<int> percent = r.ok ? parseVolumePercent(r.output) : std::nullopt;
        if (!percent)
            Logger::shared().log(QStringLiteral("Automation"), LogLevel::error,
                "❌ Reading the volume failed: " + (r.ok ? QStringLiteral("no percentage in pactl's answer") : r.error));
        if (done)
            Dispatch::main([done, percent] { done(percent); });
    });
}

void LinuxSystemAutomation::setOutputVolume(int percent, Completion done)
{
    // 130 becomes 100 and -5 becomes 0. The lower bound also matters for the form of the argument:
    // pactl reads a leading minus sign as a relative change, so "-5%" would turn the volume down
    // by 5.
    percent = std::clamp(percent, 0, 100);
    perform(QStringLiteral("Setting the volume failed"), [percent] {
        const auto r = run("pactl", {"set-sink-volume", "@DEFAULT_SINK@", QString::number(percent) + "%"});
        return r.ok ? AutomationResult::success() : AutomationResult::failure(r.error);
    }, std::move(done));
}

void LinuxSystemAutomation::setOutputMuted(bool muted, Completion done)
{
    perform(QStringLiteral("Muting failed"), [muted] {
        const auto r = run("pactl", {"set-sink-mute", "@DEFAULT_SINK@", muted ? "1" : "0"});
        return r.ok ? AutomationResult::success() : AutomationResult::failure(r.error);
    }, std::move(done));
}

void LinuxSystemAutomation::setDarkMode(bool enabled, Completion done)
{
    perform(QStringLiteral("Changing the appearance failed"), [enabled] {
        const QString schema = QStringLiteral("org.gnome.desktop.interface");
        const auto scheme = run("gsettings", {"set", schema, "color-scheme", enabled ? "prefer-dark" : "default"});
        if (scheme.ok)
            return AutomationResult::success();
        // Desktops older than the color-scheme key only know the theme name.
        const auto theme = run("gsettings", {"set", schema, "gtk-theme", enabled ? "Adwaita-dark" : "Adwaita"});
        // When both settings fail, the error of the first one is reported. Both calls have their
        // own time-out, so the job can hold the queue for twice that of a single call.
        return theme.ok ? AutomationResult::success() : AutomationResult::failure(scheme.error);
    }, std::move(done));
}

AutomationResult LinuxSystemAutomation::pressBrightnessKey(bool up)
{
    X11ApplicationWindows x;
    if (!x.isOpen())
        return AutomationResult::failure("No X display");
    if (!x.tapKey(up ? 0x1008ff02 : 0x1008ff03)) // XF86MonBrightnessUp / Down
        return AutomationResult::failure("The brightness key is not on the keyboard map");
    return AutomationResult::success();
}

// Only shift, control and alt are turned into held keys; other bits in modifiers have no effect.
// Shift with control gives the list 0xffe1, 0xffe3, in that order.
AutomationResult LinuxSystemAutomation::pressKey(quint32 keysym, KeyModifiers modifiers)
{
    X11ApplicationWindows x;
    if (!x.isOpen())
        return AutomationResult::failure("No X display");
    QList<quint32> held;
    if (modifiers & shiftModifier)
        held << 0xffe1; // Shift_L
    if (modifiers & controlModifier)
        held << 0xffe3; // Control_L
    if (modifiers & altModifier)
        held << 0xffe9; // Alt_L
    if (!x.tapKey(keysym, held))
        return AutomationResult::failure(QStringLiteral("Key 0x%1 is not on the keyboard map").arg(keysym, 0, 16));
    return AutomationResult::success();
}

AutomationResult LinuxSystemAutomation::suspendSystem()
{
    QDBusInterface login("org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager", QDBusConnection::systemBus());
    if (!login.isValid())
        return AutomationResult::failure("logind is not reachable: " + login.lastError().message());
    // The argument false tells logind not to ask the user for authentication, so a missing right
    // comes back as an error reply. The call blocks until logind answers.
    const QDBusMessage reply = login.call("Suspend", false);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return AutomationResult::failure(reply.errorName() + ": " + reply.errorMessage());
    return AutomationResult::success();
}

AutomationResult LinuxSystemAutomation::takeScreenshot()
{
    QPixmap shot;
    // Screens and window grabs belong to the GUI thread, so the grab runs there while this thread
    // waits, which also keeps the captured reference to shot valid. Without a primary screen shot
    // stays null and is caught below.
    Dispatch::mainSync([&] {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            shot = screen->grabWindow(0);
    });
    if (shot.isNull())
        return AutomationResult::failure("The screen could not be captured");
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QDir().mkpath(desktop))
        return AutomationResult::failure("No Desktop folder");
    const QString stamp = Scheduler::shared().now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString path = QDir(desktop).filePath("screenshot_" + stamp + ".png");
    // The second picture with the same stamp ends in _2, the third in _3, until a free name is
    // found.
    for (int n = 2; QFileInfo::exists(path); ++n) // two shots in one second keep both
        path = QDir(desktop).filePath(QStringLiteral("screenshot_%1_%2.png").arg(stamp).arg(n));
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves no half-finished picture under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !shot.save(&file, "PNG") || !file.commit())
        return AutomationResult::failure("Could not write " + path);
    return AutomationResult::success(path);
}

// Collects the names a window of the application may carry: the given name and, when a desktop
// entry is found, its window class, the last part of its id and the file name of its program.
QStringList LinuxSystemAutomation::applicationIdentities(const QString &name)
{
    QStringList ids{name};
    if (const auto entry = DesktopWorkspace().findApplication(name)) {
        // The first section drops the ending and the second keeps the last part:
        // "org.gnome.Nautilus.desktop" gives "org.gnome.Nautilus", then "Nautilus".
        ids << entry->startupWMClass << entry->id.section(u'.', 0, -2).section(u'.', -1);
        const QStringList argv = entry->commandLine();
        if (!argv.isEmpty())
            ids << QFileInfo(argv.first()).fileName();
    }
    QStringList out;
    for (const QString &id : ids) {
        const QString n = normalized(id);
        // Empty names must stay out: windowsOf gets an empty string for a window without a class
        // or a known pid, and would otherwise count it as the application's.
        if (!n.isEmpty() && !out.contains(n))
            out << n;
    }
    return out;
}

namespace {

// One match among class, instance and process name is enough. The order of clientWindows is kept,
// because activateApplication takes the last entry as the topmost window. The identities must
// already be normalized.
QList<X11ApplicationWindows::Window> windowsOf(X11ApplicationWindows &x, const QStringList &identities)
{
    QList<X11ApplicationWindows::Window> out;
    for (const auto &w : x.clientWindows()) {
        if (identities.contains(normalized(w.wmClass)) || identities.contains(normalized(w.wmInstance))
            || identities.contains(normalized(processName(w.pid))))
            out << w;
    }
    return out;
}

} // namespace

AutomationResult LinuxSystemAutomation::quitApplication(const QString &name)
{
    X11ApplicationWindows x;
    if (!x.isOpen())
        return AutomationResult::failure("No X display");
    const auto windows = windowsOf(x, applicationIdentities(name));
    if (windows.isEmpty())
        return AutomationResult::failure("Application isn’t running: " + name);
    bool any = false;
    // close stands left of the || so that it is called for every window; the other way round, the
    // first success would skip the rest. One closed window is enough for success, and nothing here
    // waits for the application to end.
    for (const auto &w : windows)
        any = x.close(w.id) || any;
    return any ? AutomationResult::success() : AutomationResult::failure("Could not close " + name);
}

AutomationResult LinuxSystemAutomation::activateApplication(const QString &name)
{
    X11ApplicationWindows x;
    if (!x.isOpen())
        return AutomationResult::failure("No X display");
    const auto windows = windowsOf(x, applicationIdentities(name));
    if (windows.isEmpty())
        return AutomationResult::failure("Application isn’t running: " + name);
    if (!x.activate(windows.last().id)) // the topmost one
        return AutomationResult::failure("Could not activate " + name);
    return AutomationResult::success();
}

// The name must match exactly, capitals included. The classes are in lower case because the
// callers lower the window's class before they compare, and they keep their hyphens because
// normalized is not used there.
QStringList LinuxSystemAutomation::browserWindowClasses(const QString &browser)
{
    if (browser == u"Google Chrome")
        return {"google-chrome", "chromium", "chromium-browser"};
    if (browser == u"Firefox")
        return {"firefox", "firefox-esr"};
    return {}; // Safari and Arc do not exist here
}

// Only a browser name at the very end goes: "Inbox - Mail - Google Chrome" gives "Inbox - Mail". A
// title that is just "Mozilla Firefox" has no separator before the name and stays whole.
QString LinuxSystemAutomation::tabTitleFromWindowTitle(const QString &windowTitle)
{
    static const QRegularExpression suffix(
        QStringLiteral("\\s+[-\u2014]\\s+(Google Chrome|Chromium|Mozilla Firefox|Firefox ESR|Firefox)$"));
    QString title = windowTitle;
    title.remove(suffix);
    return title.trimmed();
}

std::optional<QString> LinuxSystemAutomation::browserTabTitle(const QString &browser)
{
    const QStringList classes = browserWindowClasses(browser);
    if (classes.isEmpty())
        return std::nullopt;
    X11ApplicationWindows x;
    // The front browser window, as the browser's own script would see it.
    const auto windows = x.clientWindows();
    // The list runs from the bottom window to the top one, so it is walked backwards to meet the
    // front window first.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        if (classes.contains(it->wmClass.toLower()) || classes.contains(it->wmInstance.toLower()))
            return tabTitleFromWindowTitle(it->title);
    }
    return std::nullopt;
}

// Goes from the window list to the accessibility tree in steps: browser name to window classes,
// front window to pid, pid to application element, then window and document. A null element at the
// end means no document was found.
AXElement LinuxSystemAutomation::shownDocument(const QString &browser)
{
    const QStringList classes = browserWindowClasses(browser);
    if (classes.isEmpty())
        return nullptr;
    // The browser's window nearest the front, as its own script would take its front window.
    std::optional<WindowInfo> front;
    for (const WindowInfo &w : WindowSystem::shared().windowList()) {
        // The pid is needed to find the application's accessibility element, so windows without
        // one are passed over.
        if (w.pid > 0 && classes.contains(w.bundleId.toLower())) {
            front = w;
            break;
        }
    }
    if (!front)
        return nullptr;
    Accessibility &ax = m_accessibility;
    const AXElement app = ax.applicationElement(front->pid);
    // Its accessible window by the title the window manager shows; else the one that is active.
    AXElement window;
    // The title is the only link between the two window lists; if two windows share it, the first
    // accessible one is taken.
    for (const AXElement &w : ax.windows(app)) {
        if (ax.title(w) == front->title) {
            window = w;
            break;
        }
    }
    if (!window)
        window = ax.focusedWindow(app);
    return window ? ax.shownWebDocument(window) : nullptr;
}

std::optional<QString> LinuxSystemAutomation::browserTabURL(const QString &browser)
{
    const AXElement document = shownDocument(browser);
    return document ? m_accessibility.documentURL(document) : std::nullopt;
}

std::optional<QString> LinuxSystemAutomation::browserPageText(const QString &browser)
{
    const AXElement document = shownDocument(browser);
    return document ? m_accessibility.readableText(document, pageTextLength) : std::nullopt;
}

// This and the two methods below answer nullopt on every call, so callers must take that as the
// normal result here.
std::optional<NoteSelection> LinuxSystemAutomation::selectedNote()
{
    return std::nullopt;
}

std::optional<MailSelection> LinuxSystemAutomation::selectedMailMessage()
{
    return std::nullopt;
}

std::optional<QStringList> LinuxSystemAutomation::recentChatMessages(int)
{
    return std::nullopt;
}
