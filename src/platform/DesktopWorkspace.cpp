/*
 * Opens addresses, folders and applications by finding a suitable program and starting it detached
 * with the user's environment. Applications come from applicationEntries(), which scans the
 * directories afresh at each call and keeps their order, so findApplication() prefers earlier
 * directories. Two lookups made per window keep caches, each under its own mutex:
 * applicationNameForWindow() drops its cache when a directory's stamp changes, while
 * isTerminalEmulator() keeps its answers as long as the object lives.
 */
#include "platform/DesktopWorkspace.h"

#include "core/Logger.h"
#include "platform/UserEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

DesktopWorkspace::DesktopWorkspace() = default;

DesktopWorkspace::DesktopWorkspace(QStringList applicationDirs)
    : m_dirs(std::move(applicationDirs))
{
}

QStringList DesktopWorkspace::applicationDirs() const
{
    // Directories given at construction replace the standard ones entirely, even when that list is
    // empty.
    if (m_dirs)
        return *m_dirs;
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

namespace {
// The desktop's opener started with the user's environment: Qt's own (QDesktopServices, which runs
// the same xdg-open, or a browser it finds when there is none) would hand it the program's, and the
// application it opens would inherit that. Without xdg-open: GLib's opener, then for a web address
// the user's $BROWSER and the system's chosen browser (Debian's alternatives).
bool openWithDesktopOpener(const QUrl &url)
{
    const QString address = QString::fromUtf8(url.toEncoded());
    QList<QStringList> openers{{QStringLiteral("xdg-open"), address}, {QStringLiteral("gio"), QStringLiteral("open"), address}};
    // Browsers are candidates only for addresses that are not local files, so a folder never ends
    // up in one.
    if (!url.isLocalFile()) {
        const QString browsers = UserEnvironment::forChildren().value(QStringLiteral("BROWSER"));
        for (const QString &browser : browsers.split(u':', Qt::SkipEmptyParts))
            openers.append({browser, address});
        for (const char *browser : {"sensible-browser", "x-www-browser"})
            openers.append({QString::fromLatin1(browser), address});
    }
    // Only the first opener that is installed gets a try: the result of starting it is returned,
    // and a failed start does not move on to the next.
    for (const QStringList &opener : std::as_const(openers)) {
        const QString program = QStandardPaths::findExecutable(opener.first());
        if (!program.isEmpty())
            return UserEnvironment::startDetached(program, opener.mid(1));
    }
    Logger::shared().log(QStringLiteral("Workspace"), LogLevel::warning,
        QStringLiteral("No program to open %1 with: xdg-open is not installed").arg(url.scheme()));
    return false;
}
} // namespace

bool DesktopWorkspace::openURL(const QUrl &url)
{
    return url.isValid() && openWithDesktopOpener(url);
}

bool DesktopWorkspace::openFolder(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return false;
    // The canonical path has links resolved, so the opener is given the real folder.
    return openWithDesktopOpener(QUrl::fromLocalFile(info.canonicalFilePath()));
}

bool DesktopWorkspace::revealFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    // This is the containing folder even when the path is itself a folder: "/home/a/docs" gives
    // "/home/a".
    const QString folder = info.absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return openFolder(folder);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    // Answered later on the main loop; without a file manager service the folder is opened instead.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // The handler uses this object, so the workspace must still exist when the answer or the
    // five-second timeout comes. The watcher has no parent and deletes itself here.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [this, folder](QDBusPendingCallWatcher *w) {
        if (w->isError())
            openFolder(folder);
        w->deleteLater();
    });
    // True means the request went out; whether the file was shown, or the fallback worked, is not
    // known yet.
    return true;
}

QList<DesktopEntry> DesktopWorkspace::applicationEntries() const
{
    QList<DesktopEntry> entries;
    QSet<QString> seenIds;
    for (const QString &dir : applicationDirs()) {
        const QDir root(dir);
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        // The iterator promises no order; sorting keeps the choice between entries that match
        // equally well the same from run to run.
        files.sort();
        for (const QString &file : files) {
            // A file in a subfolder gets the folder in its id: "kde/foo.desktop" becomes
            // "kde-foo.desktop".
            QString id = root.relativeFilePath(file);
            id.replace(u'/', u'-');
            if (seenIds.contains(id))
                continue;
            // The id is taken before the file is loaded, so an entry marked Hidden in an earlier
            // directory also suppresses the one with the same id in a later directory.
            seenIds.insert(id);
            auto entry = DesktopEntry::load(file, id);
            if (entry && !entry->hidden && entry->type == u"Application")
                entries << *entry;
        }
    }
    return entries;
}

std::optional<DesktopEntry> DesktopWorkspace::findApplication(const QString &name) const
{
    for (const DesktopEntry &entry : applicationEntries()) {
        if (entry.matches(name))
            return entry;
    }
    return std::nullopt;
}

QString DesktopWorkspace::applicationNameForWindow(const QString &windowClass, const QString &instance,
                                                  const QString &program)
{
    // One text per directory, its path with its modification time, or -1 when it is missing, so a
    // directory that appears later changes the stamp as well.
    QStringList stamp;
    for (const QString &dir : applicationDirs()) {
        const QFileInfo info(dir);
        stamp << dir + u'@' + QString::number(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1);
    }
    // Held to the end, rescan included: best points into m_entries, which another thread must not
    // replace meanwhile.
    std::lock_guard lock(m_entriesMutex);
    if (stamp != m_entriesStamp) {
        m_entries = applicationEntries();
        m_entriesStamp = stamp;
        // These names were worked out from the old entries.
        m_windowNames.clear();
    }
    // The line breaks keep the parts apart; joined directly, "ab" with "c" and "a" with "bc" would
    // share a key.
    const QString key = windowClass + u'\n' + instance + u'\n' + program;
    if (const auto known = m_windowNames.constFind(key); known != m_windowNames.cend())
        return *known;
    const DesktopEntry *best = nullptr;
    int bestMatch = 0;
    for (const DesktopEntry &entry : std::as_const(m_entries)) {
        // An entry hidden from menus stands in only where no shown one matches as well.
        const int match = entry.windowMatch(windowClass, instance, program) * 2 + (entry.noDisplay ? 0 : 1);
        // A shown entry matched by its id scores 2*2+1 = 5 and a hidden one 4, but a hidden one
        // matched by StartupWMClass scores 6 and wins. A shown entry that does not match at all
        // scores 1, which the first test rejects. On a tie the earlier entry stays.
        if (match > 1 && match > bestMatch) {
            best = &entry;
            bestMatch = match;
        }
    }
    const QString name = best ? best->name.trimmed() : QString();
    // An empty name is remembered too, so an unknown window costs no new search until the stamp
    // changes.
    m_windowNames.insert(key, name);
    return name;
}

bool DesktopWorkspace::isTerminalEmulator(const QString &windowClass)
{
    if (windowClass.isEmpty())
        return false;
    {
        // The lock covers only the lookup, not the directory scan below. Two threads may therefore
        // work out the same class at once; the later insert simply overwrites the earlier.
        std::lock_guard lock(m_terminalsMutex);
        if (const auto known = m_terminals.constFind(windowClass); known != m_terminals.cend())
            return *known;
    }
    const auto entry = findApplication(windowClass);
    // A class without an entry counts as no terminal, and that answer is kept as well.
    const bool terminal = entry && entry->categories.contains(QStringLiteral("TerminalEmulator"));
    std::lock_guard lock(m_terminalsMutex);
    m_terminals.insert(windowClass, terminal);
    return terminal;
}

bool DesktopWorkspace::launchApplication(const QString &name)
{
    const auto entry = findApplication(name);
    if (!entry)
        return false;
    const QStringList argv = entry->commandLine();
    // commandLine() gives an empty list for a malformed Exec, so first() below needs this check.
    if (argv.isEmpty()) {
        Logger::shared().log("Workspace", LogLevel::warning,
                             "Unusable Exec line in " + entry->path);
        return false;
    }
    return UserEnvironment::startDetached(argv.first(), argv.mid(1), QDir::homePath());
}

namespace {

// Each desktop's own settings program, by desktop entry id without ".desktop", newer names first.
const QList<std::pair<QString, QStringList>> &knownSettingsPrograms()
{
    // The order of the desktops matters too: the last pass of findDesktopSettings() goes through
    // them from the top.
    static const QList<std::pair<QString, QStringList>> programs{
        {QStringLiteral("GNOME"), {QStringLiteral("org.gnome.Settings"), QStringLiteral("gnome-control-center")}},
        {QStringLiteral("Unity"), {QStringLiteral("unity-control-center"), QStringLiteral("gnome-control-center")}},
        {QStringLiteral("KDE"), {QStringLiteral("org.kde.systemsettings"), QStringLiteral("systemsettings"),
                                    QStringLiteral("kdesystemsettings")}},
        {QStringLiteral("XFCE"), {QStringLiteral("xfce-settings-manager"), QStringLiteral("xfce4-settings-manager")}},
        {QStringLiteral("X-Cinnamon"), {QStringLiteral("cinnamon-settings")}},
        {QStringLiteral("MATE"), {QStringLiteral("matecc"), QStringLiteral("mate-control-center")}},
        {QStringLiteral("LXQt"), {QStringLiteral("lxqt-config")}},
        {QStringLiteral("Budgie"), {QStringLiteral("budgie-control-center")}},
        {QStringLiteral("Pantheon"), {QStringLiteral("io.elementary.settings"), QStringLiteral("io.elementary.switchboard")}},
        {QStringLiteral("Deepin"), {QStringLiteral("dde-control-center")}},
    };
    return programs;
}

QString bareId(const DesktopEntry &entry)
{
    return entry.id.endsWith(u".desktop") ? entry.id.chopped(8) : entry.id;
}

} // namespace

std::optional<DesktopEntry> DesktopWorkspace::findDesktopSettings(const QStringList &desktops) const
{
    const QList<DesktopEntry> entries = applicationEntries();
    auto known = [&](const QStringList &ids) -> std::optional<DesktopEntry> {
        // Ids form the outer loop, so a preferred id wins even when a later one lies in an earlier
        // directory.
        for (const QString &id : ids) {
            for (const DesktopEntry &entry : entries) {
                if (bareId(entry) == id && entry.shownIn(desktops))
                    return entry;
            }
        }
        return std::nullopt;
    };
    // Each desktop is tried in both ways before the next: for "Budgie:GNOME", anything found for
    // Budgie comes before GNOME's own program.
    for (const QString &desktop : desktops) {
        // Cinnamon is also named without its "X-".
        const QString name = desktop == u"Cinnamon" ? QStringLiteral("X-Cinnamon") : desktop;
        for (const auto &[programDesktop, ids] : knownSettingsPrograms()) {
            if (programDesktop.compare(name, Qt::CaseInsensitive) == 0) {
                if (auto entry = known(ids))
                    return entry;
            }
        }
        // A desktop of its own: the settings application filed for it alone.
        for (const DesktopEntry &entry : entries) {
            // Single panels may carry the Settings category as well; without the exclusion one
            // could be returned in place of the whole settings program.
            if (!entry.noDisplay && !entry.gnomeSettingsPanel && entry.onlyShowIn.contains(desktop)
                && entry.categories.contains(QStringLiteral("Settings")))
                return entry;
        }
    }
    // Last resort: any known program that is installed and not barred from these desktops. With an
    // empty list shownIn() accepts every entry, so GNOME's program is looked for first.
    for (const auto &[programDesktop, ids] : knownSettingsPrograms()) {
        if (auto entry = known(ids))
            return entry;
    }
    return std::nullopt;
}

bool DesktopWorkspace::openDesktopSettings()
{
    // An unset variable gives an empty list, which leads straight to that last resort.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    const auto entry = findDesktopSettings(desktops);
    if (!entry) {
        Logger::shared().log("Workspace", LogLevel::warning,
                             "No settings program found for the desktop \"" + desktops.join(u':') + "\"");
        return false;
    }
    const QStringList argv = entry->commandLine();
    if (argv.isEmpty()) {
        Logger::shared().log("Workspace", LogLevel::warning, "Unusable Exec line in " + entry->path);
        return false;
    }
    return UserEnvironment::startDetached(argv.first(), argv.mid(1), QDir::homePath());
}
