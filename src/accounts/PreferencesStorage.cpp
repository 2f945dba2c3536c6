/*
 * Locates the application's data and cache folders, measures what they hold and deletes from them.
 * The path functions return an empty string when no base folder can be determined, and the
 * measuring functions count an empty path as 0. clearFolder() and removeFile() take a root and a
 * relative path and delete only after resolvesInPlace() has accepted the pair.
 */
#include "accounts/PreferencesStorage.h"

#include "core/PrivateStorage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// A base folder is trusted only when the environment names it (its XDG variable or HOME).
QString root(QStandardPaths::StandardLocation location, const char *xdgVariable)
{
    // One of the two variables is enough; an empty result here makes the paths built on it empty
    // as well.
    if (qEnvironmentVariable("HOME").isEmpty() && qEnvironmentVariable(xdgVariable).isEmpty())
        return {};
    const QString path = QStandardPaths::writableLocation(location);
    // A relative base would depend on the directory the program was started from.
    if (path.isEmpty() || QDir::isRelativePath(path))
        return {};
    return QDir::cleanPath(path);
}

// Where root/relative really is, when nothing on the way is a link that leads elsewhere.
bool resolvesInPlace(const QString &rootPath, const QString &relative, QString *target, QString *error)
{
    if (rootPath.isEmpty()) {
        *error = QStringLiteral("The application's folders cannot be found (no home folder is set).");
        return false;
    }
    *target = QDir::cleanPath(rootPath + "/" + relative);
    // exists() follows links and is false for one whose target is missing, so isSymLink() is asked
    // as well. A target that is really absent is accepted without the comparison below.
    if (!QFileInfo::exists(*target) && !QFileInfo(*target).isSymLink())
        return true;
    const QString canonicalRoot = QFileInfo(rootPath).canonicalFilePath();
    // The root itself may be reached through a link, so it is resolved first. If the root leads to
    // /disk/data, "Quovell" is expected at /disk/data/Quovell; were that a link to /tmp, the
    // actual path would be /tmp and the call is refused. A link to nothing has an empty actual
    // path and is refused too.
    const QString expected = QDir::cleanPath(canonicalRoot + "/" + relative);
    const QString actual = QFileInfo(*target).canonicalFilePath();
    if (canonicalRoot.isEmpty() || actual != expected) {
        *error = QStringLiteral("%1 is not inside the application's own folders.").arg(*target);
        return false;
    }
    return true;
}

} // namespace

QString PreferencesStorage::dataRoot()
{
    return root(QStandardPaths::GenericDataLocation, "XDG_DATA_HOME");
}

QString PreferencesStorage::cacheRoot()
{
    return root(QStandardPaths::GenericCacheLocation, "XDG_CACHE_HOME");
}

QString PreferencesStorage::historyFolder()
{
    const QString r = dataRoot();
    // Without this check an empty root would give "/Quovell/History", a path at the top of the
    // file system.
    return r.isEmpty() ? QString() : r + "/Quovell/History";
}

QString PreferencesStorage::cacheFolder()
{
    const QString r = cacheRoot();
    return r.isEmpty() ? QString() : r + "/Quovell";
}

QString PreferencesStorage::historyCacheFile()
{
    const QString r = dataRoot();
    // Built on the data root, not on cacheRoot(), despite the folder's name.
    return r.isEmpty() ? QString() : r + "/Quovell/Cache/history.json";
}

qint64 PreferencesStorage::calculateDirectorySize(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return 0;
    qint64 total = 0;
    // Hidden entries count too, and links to folders are not entered. Folders are listed along
    // with files, so the size reported for a folder itself is added as well.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // The size of a link would be that of its target, which may lie outside this folder.
        if (!info.isSymLink())
            total += info.size();
    }
    return total;
}

qint64 PreferencesStorage::fileSize(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && !info.isSymLink() ? info.size() : 0;
}

bool PreferencesStorage::clearFolder(const QString &rootPath, const QString &relative, QString *error)
{
    // Filled even when the caller passes no error pointer, because resolvesInPlace() writes
    // through its pointers unchecked.
    QString target, reason;
    if (!resolvesInPlace(rootPath, relative, &target, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    QDir dir(target);
    // The folder itself goes with its contents and is made again below; a missing one is simply
    // created. If removal fails, some files may already be gone.
    if (dir.exists() && !dir.removeRecursively()) {
        if (error)
            *error = QStringLiteral("Some files in %1 could not be removed.").arg(target);
        return false;
    }
    if (!PrivateStorage::makeFolder(target)) {
        if (error)
            *error = QStringLiteral("%1 could not be created again.").arg(target);
        return false;
    }
    return true;
}

bool PreferencesStorage::removeFile(const QString &rootPath, const QString &relative, QString *error)
{
    QString target, reason;
    if (!resolvesInPlace(rootPath, relative, &target, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    QFile file(target);
    // A file that does not exist counts as removed, so repeating the call succeeds.
    if (file.exists() && !file.remove()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
