#pragma once

#include <QString>

// The places the preferences page measures and empties, and the guarded emptying itself.
class PreferencesStorage {
public:
    PreferencesStorage() = delete;

    // "<XDG data>/Quovell/History", "<XDG cache>/Quovell", this device's history cache file; empty
    // when the base folder cannot be resolved (no HOME and no XDG variable).
    static QString historyFolder();
    static QString cacheFolder();
    static QString historyCacheFile();

    // Bytes below the folder: files and folders, hidden ones too, links not followed; 0 when the
    // folder cannot be read.
    static qint64 calculateDirectorySize(const QString &path);
    // A file's size, 0 when it does not exist.
    static qint64 fileSize(const QString &path);

    // Empties `folder` (removes it and makes it again). Refused when it is empty or, after resolving
    // links, is not where it should be: `root` + "/" + `relative`.
    static bool clearFolder(const QString &root, const QString &relative, QString *error);
    // Removes one file under the same rule.
    static bool removeFile(const QString &root, const QString &relative, QString *error);

    // The XDG base folders; empty when unresolvable.
    static QString dataRoot();
    static QString cacheRoot();
};
