#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Files of the user's state that are read whole (settings, caches, the user file, the device
// identifier). A file that cannot be read, is too large or does not hold what its reader expects is
// moved aside as "<name>.damaged-<yyyyMMdd-HHmmss>" and never overwritten; the reader starts afresh.
// Damaged files and failed saves are printed and told to the user through the notice handler: each
// set-aside file once, failed saves once per run. What is read, set aside or written holds the
// user's own data: it is made private through PrivateStorage, a file only read as much as one written.
class StoredFile {
public:
    enum class Outcome { missing, read, setAside };
    struct ReadResult {
        Outcome outcome = Outcome::missing;
        QByteArray bytes;            // when read
        QString setAsidePath;        // when set aside (empty if even the move failed)
    };
    // Reads path whole. isValid (optional) judges the bytes; false sets the file aside.
    static ReadResult read(const QString &path, qint64 maxBytes,
        const std::function<bool(const QByteArray &)> &isValid = {});
    // Moves path out of the way; returns the new name, empty when the move failed.
    static QString setAside(const QString &path, const QString &reason);
    // Writes through PrivateStorage (atomically, 0600, folders 0700); a failure is reported.
    static bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr);
    static void reportSaveFailure(const QString &path, const QString &error);

    // Receives notices meant for the user (on the main thread). Notices raised before a handler
    // is set are kept and handed over when it is.
    using NoticeHandler = std::function<void(const QString &title, const QString &body)>;
    static void setNoticeHandler(NoticeHandler handler);
    // Forgets which notices were given (tests).
    static void resetNotices();

    // Size limits of the files read whole at start-up.
    static constexpr qint64 settingsLimit = 8 * 1024 * 1024;
    static constexpr qint64 cacheLimit = 32 * 1024 * 1024;
    static constexpr qint64 userFileLimit = 1024 * 1024;
    static constexpr qint64 deviceIdLimit = 4096;

private:
    static void notify(const QString &title, const QString &body);
};
