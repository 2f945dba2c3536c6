/*
 * A read ends with nothing found, with the bytes, or with the file renamed out of the way; a write
 * first moves aside anything at the path that is not a file. Trouble on either path is logged in
 * full and told to the user in short form through notify(). Notices wait in a process-wide list
 * until a handler is set, and are then posted to the main thread. One mutex guards that list, the
 * handler and the flag for failed saves.
 */
#include "core/StoredFile.h"

#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/PrivateStorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace {
// The mutex is not recursive: handlers are copied out and called after it is released, so they may
// call back into StoredFile.
struct Notices {
    std::mutex mutex;
    StoredFile::NoticeHandler handler;
    std::vector<std::pair<QString, QString>> pending;
    // Set by the first failed save and cleared only by resetNotices(); a later save that works
    // does not clear it.
    bool saveFailureTold = false;
};

Notices &notices()
{
    static Notices n;
    return n;
}

void say(LogLevel level, const QString &line)
{
    std::fputs((line + '\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
    Logger::shared().log(QStringLiteral("Storage"), level, line);
}
} // namespace

StoredFile::ReadResult StoredFile::read(const QString &path, qint64 maxBytes,
    const std::function<bool(const QByteArray &)> &isValid)
{
    ReadResult result;
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one. The link test keeps such a path from
    // passing as missing, so it is set aside below as not a regular file.
    if (!info.exists() && !info.isSymLink())
        return result;
    // Stays empty as long as every check passes; any text here sends the file to setAside().
    QString reason;
    QByteArray bytes;
    if (!info.isFile()) {
        reason = QStringLiteral("not a regular file");
    } else if (info.size() > maxBytes) {
        reason = QStringLiteral("%1 bytes, over the limit of %2").arg(info.size()).arg(maxBytes);
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            reason = file.errorString();
        } else {
            // The size may have changed since it was looked at: never read more than the limit.
            bytes = file.read(maxBytes + 1);
            // One byte past the limit was asked for, so growth shows: with a limit of 4096, a
            // result of 4097 bytes is refused and 4096 is accepted. isValid comes last and sees
            // only bytes that were read without error.
            if (bytes.size() > maxBytes)
                reason = QStringLiteral("over the limit of %1 bytes").arg(maxBytes);
            else if (file.error() != QFileDevice::NoError)
                reason = file.errorString();
            else if (isValid && !isValid(bytes))
                reason = QStringLiteral("its content cannot be read");
        }
    }
    if (reason.isEmpty()) {
        // Read as an earlier release may have left it (0644 in a 0755 folder): the user's alone from
        // now on, also when nothing is written back.
        PrivateStorage::keepPrivate(path);
        // An empty file that passes isValid also ends here, so callers tell it from a missing one
        // by the outcome, not by the bytes.
        result.outcome = Outcome::read;
        result.bytes = bytes;
        return result;
    }
    result.outcome = Outcome::setAside;
    result.setAsidePath = setAside(path, reason);
    return result;
}

QString StoredFile::setAside(const QString &path, const QString &reason)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    // Files set aside within the same second share a stamp: the second gets "-2", the third "-3".
    // A dangling link also counts as a name in use.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = path + QStringLiteral(".damaged-") + stamp + QStringLiteral("-") + QString::number(n);
    // rename() moves files and folders alike and never replaces: the target was checked free.
    const bool moved = QDir().rename(path, target);
    const QString name = QFileInfo(path).fileName();
    if (moved) {
        // What it holds is still the user's data.
        PrivateStorage::keepPrivate(target);
        say(LogLevel::error, QStringLiteral("⚠️ Stored file %1 could not be used (%2); kept as %3, starting afresh")
                                 .arg(path, reason, target));
        notify(QStringLiteral("Quovell could not read %1").arg(name),
            QStringLiteral("The file was kept as %1 and Quovell started from its defaults.").arg(QFileInfo(target).fileName()));
        return target;
    }
    say(LogLevel::error, QStringLiteral("⚠️ Stored file %1 could not be used (%2) and could not be moved aside").arg(path, reason));
    notify(QStringLiteral("Quovell could not read %1").arg(name),
        QStringLiteral("Quovell started from its defaults; the file was left as it is."));
    // The empty name tells write() that the path is still blocked. read() reports setAside all the
    // same, so its caller starts afresh while the old file stays where it was.
    return {};
}

bool StoredFile::write(const QString &path, const QByteArray &bytes, QString *error)
{
    QString why;
    const QFileInfo target(path);
    // A folder (or anything else) standing where the file belongs is kept, moved out of the way.
    if ((target.exists() || target.isSymLink()) && !target.isFile() && setAside(path, QStringLiteral("not a regular file")).isEmpty())
        why = QStringLiteral("something that is not a file is in the way");
    else if (PrivateStorage::write(path, bytes, &why))
        return true;
    // The caller's string is set only on failure; after a successful write it keeps what it held.
    if (error)
        *error = why;
    reportSaveFailure(path, why);
    return false;
}

void StoredFile::reportSaveFailure(const QString &path, const QString &error)
{
    say(LogLevel::error, QStringLiteral("⚠️ Could not save %1: %2").arg(path, error));
    {
        // Testing and setting the flag under one lock lets a single thread through when several
        // saves fail at once. The lock has to end before notify(), which takes the same mutex and
        // would otherwise deadlock.
        Notices &n = notices();
        std::lock_guard lock(n.mutex);
        if (n.saveFailureTold)
            return;
        n.saveFailureTold = true;
    }
    notify(QStringLiteral("Quovell cannot save its files"),
        QStringLiteral("Changes to %1 are not being saved: %2").arg(QFileInfo(path).fileName(), error));
}

void StoredFile::notify(const QString &title, const QString &body)
{
    NoticeHandler handler;
    {
        Notices &n = notices();
        std::lock_guard lock(n.mutex);
        // Checked under the lock that setNoticeHandler() takes for its swap: a notice is either in
        // the list before the swap or finds the new handler, so none is stranded between the two.
        if (!n.handler) {
            n.pending.emplace_back(title, body);
            return;
        }
        handler = n.handler;
    }
    Dispatch::main([handler, title, body] { handler(title, body); });
}

void StoredFile::setNoticeHandler(NoticeHandler handler)
{
    std::vector<std::pair<QString, QString>> pending;
    {
        Notices &n = notices();
        std::lock_guard lock(n.mutex);
        n.handler = handler;
        // An empty handler leaves the list alone, and later notices join it until a real handler
        // comes.
        if (handler)
            pending.swap(n.pending);
    }
    for (const auto &[title, body] : pending)
        Dispatch::main([handler, title, body] { handler(title, body); });
}

// The handler stays set; only the waiting notices and the failed-save flag are cleared.
void StoredFile::resetNotices()
{
    Notices &n = notices();
    std::lock_guard lock(n.mutex);
    n.pending.clear();
    n.saveFailureTold = false;
}
