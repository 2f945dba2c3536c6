/*
 * Turns a permission address into a place where the user can act. The part after the last question
 * mark is looked up in a fixed table, the running desktop selects a settings program and page, and
 * that program is started. When this fails, open() passes the topic to the setup window function
 * registered by the application, or logs that there is nowhere to go. That function is guarded by
 * a mutex and the replaceable instance is an atomic pointer, so either can be swapped while
 * another thread reads it.
 */
#include "platform/SettingsPaneOpener.h"

#include "core/Dispatch.h"
#include "core/Logger.h"
#include "platform/UserEnvironment.h"

#include <QHash>
#include <QStandardPaths>

#include <atomic>
#include <mutex>

namespace {
// Not owned: whoever installs an opener keeps it alive for as long as callers may use the
// reference from shared().
std::atomic<SettingsPaneOpener *> g_override{nullptr};
std::mutex g_setupMutex;
std::function<void(const QString &)> g_setupWindowOpener;

const QString kSource = QStringLiteral("Setup");
const QString kAll = QStringLiteral("Privacy");

struct Pages {
    QString gnome; // gnome-control-center panel
    QString kde;   // System Settings module
};

// Every pane the application names. Automation (reading the window list) and calendar access (our
// own consent) have no desktop page; neither has KDE for the camera, location or privacy as a whole.
const QHash<QString, Pages> &pageTable()
{
    static const QHash<QString, Pages> table{
        {QStringLiteral("Privacy_Accessibility"), {QStringLiteral("universal-access"), QStringLiteral("kcm_access")}},
        {QStringLiteral("Privacy_Microphone"), {QStringLiteral("microphone"), QStringLiteral("kcm_pulseaudio")}},
        {QStringLiteral("Privacy_Camera"), {QStringLiteral("camera"), QString()}},
        // System audio is captured from the sound server's monitor source.
        {QStringLiteral("Privacy_ScreenCapture"), {QStringLiteral("sound"), QStringLiteral("kcm_pulseaudio")}},
        {QStringLiteral("Privacy_LocationServices"), {QStringLiteral("location"), QString()}},
        {QStringLiteral("Privacy_Automation"), {}},
        {QStringLiteral("Privacy_Calendars"), {}},
        {kAll, {QStringLiteral("privacy"), QString()}},
    };
    return table;
}
} // namespace

// A bare "Privacy" gives an empty topic because the prefix includes the underscore. The name is
// not checked against the table, so "x?Privacy_Foo" gives "Privacy_Foo".
QString SettingsPaneOpener::privacyTopic(const QString &pane)
{
    const int q = pane.lastIndexOf(QLatin1Char('?'));
    const QString topic = q < 0 ? pane : pane.mid(q + 1);
    return topic.startsWith(QLatin1String("Privacy_")) ? topic : QString();
}

SettingsPaneOpener::Destination SettingsPaneOpener::destinationFor(const QString &pane, Desktop desktop)
{
    const int q = pane.lastIndexOf(QLatin1Char('?'));
    const QString key = q < 0 ? pane : pane.mid(q + 1);
    const auto it = pageTable().constFind(key);
    Destination d;
    if (it == pageTable().constEnd())
        return d;
    // The address counts as known even when this desktop has no page for it, which lets open() go
    // on to the setup window: "Privacy_Camera" on KDE leaves programs empty but keeps its topic.
    d.known = true;
    d.topic = key == kAll ? QString() : key;
    if (desktop == Desktop::gnome && !it->gnome.isEmpty()) {
        d.programs = {QStringLiteral("gnome-control-center")};
        d.arguments = {it->gnome};
    } else if (desktop == Desktop::kde && !it->kde.isEmpty()) {
        // Plasma 5 named the program systemsettings5 for a while.
        d.programs = {QStringLiteral("systemsettings"), QStringLiteral("systemsettings5")};
        d.arguments = {it->kde};
    }
    return d;
}

SettingsPaneOpener::Desktop SettingsPaneOpener::desktopFromName(const QString &xdgCurrentDesktop)
{
    // The first recognised entry decides: "ubuntu:GNOME" passes over ubuntu and gives gnome,
    // "GNOME-Classic" matches by its prefix, and an unset variable has no entries and gives other.
    for (const QString &name : xdgCurrentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString n = name.trimmed().toUpper();
        if (n == u"GNOME" || n.startsWith(u"GNOME-"))
            return Desktop::gnome;
        if (n == u"KDE")
            return Desktop::kde;
    }
    return Desktop::other;
}

SettingsPaneOpener::Desktop SettingsPaneOpener::currentDesktop()
{
    return desktopFromName(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

bool SettingsPaneOpener::openDesktopPage(const QString &pane)
{
    const Destination d = destinationFor(pane, currentDesktop());
    for (const QString &name : d.programs) {
        const QString program = QStandardPaths::findExecutable(name);
        // The first program found settles the result: if it does not start, later names are not
        // tried.
        if (!program.isEmpty())
            return startDetached(program, d.arguments);
    }
    return false;
}

SettingsPaneOpener::Outcome SettingsPaneOpener::open(const QString &pane)
{
    if (openDesktopPage(pane))
        return Outcome::desktopPage;
    const Destination d = destinationFor(pane, currentDesktop());
    std::function<void(const QString &)> setupWindow;
    {
        // Copied under the lock and used outside it, so the setup window code may itself call
        // setSetupWindowOpener() without a deadlock.
        std::lock_guard lock(g_setupMutex);
        setupWindow = g_setupWindowOpener;
    }
    if (!d.known || !setupWindow) {
        Logger::shared().log(kSource, LogLevel::info,
            QStringLiteral("No settings page on this desktop for ") + (d.known ? (d.topic.isEmpty() ? kAll : d.topic) : pane));
        return Outcome::nothing;
    }
    const QString topic = d.topic;
    // The function travels by value, so replacing the opener later does not affect this request.
    // The outcome says the request was handed over, not that a window has appeared.
    Dispatch::main([setupWindow, topic] { setupWindow(topic); });
    return Outcome::setupWindow;
}

bool SettingsPaneOpener::startDetached(const QString &program, const QStringList &arguments)
{
    return UserEnvironment::startDetached(program, arguments);
}

void SettingsPaneOpener::setSetupWindowOpener(std::function<void(const QString &topic)> opener)
{
    std::lock_guard lock(g_setupMutex);
    g_setupWindowOpener = std::move(opener);
}

SettingsPaneOpener &SettingsPaneOpener::shared()
{
    static SettingsPaneOpener desktop;
    SettingsPaneOpener *o = g_override.load();
    return o ? *o : desktop;
}

void SettingsPaneOpener::setShared(SettingsPaneOpener *opener)
{
    g_override.store(opener);
}
