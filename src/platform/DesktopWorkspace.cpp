#include "platform/DesktopWorkspace.h"

#include "core/Logger.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

DesktopWorkspace::DesktopWorkspace() = default;

DesktopWorkspace::DesktopWorkspace(QStringList applicationDirs)
    : m_dirs(std::move(applicationDirs))
{
}

QStringList DesktopWorkspace::applicationDirs() const
{
    if (m_dirs)
        return *m_dirs;
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

bool DesktopWorkspace::openURL(const QUrl &url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool DesktopWorkspace::openFolder(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.canonicalFilePath()));
}

bool DesktopWorkspace::revealFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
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
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [this, folder](QDBusPendingCallWatcher *w) {
        if (w->isError())
            openFolder(folder);
        w->deleteLater();
    });
    return true;
}

std::optional<DesktopEntry> DesktopWorkspace::findApplication(const QString &name) const
{
    QSet<QString> seenIds; // an id found in an earlier folder hides the same id later
    for (const QString &dir : applicationDirs()) {
        const QDir root(dir);
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        files.sort();
        for (const QString &file : files) {
            QString id = root.relativeFilePath(file);
            id.replace(u'/', u'-');
            if (seenIds.contains(id))
                continue;
            seenIds.insert(id);
            auto entry = DesktopEntry::load(file, id);
            if (!entry || entry->hidden || entry->type != u"Application")
                continue;
            if (entry->matches(name))
                return entry;
        }
    }
    return std::nullopt;
}

bool DesktopWorkspace::isTerminalEmulator(const QString &windowClass)
{
    if (windowClass.isEmpty())
        return false;
    {
        std::lock_guard lock(m_terminalsMutex);
        if (const auto known = m_terminals.constFind(windowClass); known != m_terminals.cend())
            return *known;
    }
    const auto entry = findApplication(windowClass);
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
    if (argv.isEmpty()) {
        Logger::shared().log("Workspace", LogLevel::warning,
                             "Unusable Exec line in " + entry->path);
        return false;
    }
    return QProcess::startDetached(argv.first(), argv.mid(1), QDir::homePath());
}
