#include "core/PrivateStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr QFileDevice::Permissions othersAccess = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

QStringList sharedFolders()
{
    QStringList folders{QDir::homePath(), QDir::tempPath()};
    // Read from the environment: asking Qt for it would make it and warn about its mode.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        folders << runtime;
    for (const auto location : {QStandardPaths::GenericDataLocation, QStandardPaths::GenericConfigLocation,
             QStandardPaths::GenericCacheLocation, QStandardPaths::DocumentsLocation, QStandardPaths::DesktopLocation,
             QStandardPaths::DownloadLocation, QStandardPaths::MusicLocation, QStandardPaths::MoviesLocation,
             QStandardPaths::PicturesLocation})
        folders << QStandardPaths::standardLocations(location);
    return folders;
}

// Takes group and other access away from a folder of the user's data.
bool tightenFolder(const QString &dir)
{
    const QFileInfo info(dir);
    if (!info.isDir() || info.isSymLink() || !(info.permissions() & othersAccess) || PrivateStorage::isSharedFolder(dir))
        return true;
    // The owner's own access stays as it is (a folder made read-only stays so).
    return QFile::setPermissions(dir, info.permissions() & PrivateStorage::folderMode);
}

// Takes group and other access away from a regular file (a link is left alone).
bool tightenFile(const QFileInfo &info)
{
    if (!info.isFile() || info.isSymLink() || !(info.permissions() & othersAccess))
        return true;
    return QFile::setPermissions(info.absoluteFilePath(), info.permissions() & PrivateStorage::folderMode);
}
} // namespace

bool PrivateStorage::isSharedFolder(const QString &dir)
{
    const QString clean = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    if (clean == u"/")
        return true;
    for (const QString &folder : sharedFolders()) {
        const QString shared = QDir::cleanPath(folder);
        if (!shared.isEmpty() && (shared == clean || shared.startsWith(clean + u'/')))
            return true;
    }
    return false;
}

bool PrivateStorage::makeFolder(const QString &dir)
{
    if (dir.isEmpty())
        return false;
    QStringList missing;
    for (QString d = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());;) {
        const QFileInfo info(d);
        if (info.exists() || info.isSymLink())
            break;
        missing.prepend(d);
        const QString up = info.absolutePath();
        if (up == d)
            break;
        d = up;
    }
    for (const QString &d : std::as_const(missing)) {
        const bool shared = isSharedFolder(d);
        const bool made = shared ? QDir().mkdir(d) : QDir().mkdir(d, folderMode);
        if (!made && !QFileInfo(d).isDir())
            return false;
        // The mode is set again after the umask had its say.
        if (made && !shared)
            QFile::setPermissions(d, folderMode);
    }
    if (!QFileInfo(dir).isDir())
        return false;
    tightenFolder(dir);
    return true;
}

bool PrivateStorage::keepPrivate(const QString &path)
{
    const QFileInfo info(path);
    bool kept = tightenFolder(info.absolutePath());
    if (info.isDir())
        kept = tightenFolder(path) && kept;
    return tightenFile(info) && kept;
}

bool PrivateStorage::keepFolderPrivate(const QString &dir)
{
    const QFileInfo info(dir);
    if (dir.isEmpty() || !info.isDir() || info.isSymLink())
        return true;
    bool kept = keepPrivate(dir);
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &file : files)
        kept = tightenFile(file) && kept;
    return kept;
}

bool PrivateStorage::write(const QString &path, const QByteArray &bytes, QString *error)
{
    QString why;
    const QString dir = QFileInfo(path).absolutePath();
    if (!makeFolder(dir)) {
        why = QStringLiteral("cannot create the folder ") + dir;
    } else {
        // The new file replaces the old one whole, so its mode holds also where an earlier
        // release left the file readable by others.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            why = file.errorString();
        else if (!file.setPermissions(fileMode))
            why = file.errorString();
        else if (file.write(bytes) != bytes.size() || !file.commit())
            why = file.errorString();
        if (!why.isEmpty())
            file.cancelWriting();
    }
    if (!why.isEmpty() && error)
        *error = why;
    return why.isEmpty();
}

int PrivateStorage::openForAppending(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Made now: its mode is set again after the umask had its say.
        ::fchmod(fd, 0600);
    } else if (errno == EEXIST) {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077))
            ::fchmod(fd, st.st_mode & 0700);
    }
    if (fd < 0)
        return -1;
    tightenFolder(QFileInfo(path).absolutePath());
    return fd;
}
