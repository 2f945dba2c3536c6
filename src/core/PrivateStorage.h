#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// What the program keeps is the user's alone: every folder it makes is 0700 and every file 0600,
// whatever the umask, and a folder or file an earlier release left open to others is closed when it
// is used again, read or scanned as much as written. The single-instance lock, the logs, the
// caches, the settings, the pending notes and the call recordings all go through here. Folders other programs keep their files in too (the
// home folder, the XDG bases, Documents, the runtime and temporary folders, and those above them)
// are never changed; made when missing, they get the usual mode. Any thread.
class PrivateStorage {
public:
    static constexpr QFileDevice::Permissions fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    static constexpr QFileDevice::Permissions folderMode = fileMode | QFileDevice::ExeOwner;

    // Makes dir and the folders missing above it, and takes group and other access away from dir.
    // False when dir is not a folder afterwards.
    static bool makeFolder(const QString &dir);
    // Takes group and other access away from a file or folder and from the folder it is in: one made
    // by other means (a lock, a recording) or left by an earlier release. Makes nothing. False when
    // it could not.
    static bool keepPrivate(const QString &path);
    // The same for a folder found on disk and for every file in it (not its subfolders): what a scan
    // of the folder finds. Makes nothing. False when something could not be closed.
    static bool keepFolderPrivate(const QString &dir);
    // Writes the file whole, atomically (the old one stays until the new one is complete), 0600,
    // its folder made as above. False, with the reason in *error, when it could not.
    static bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr);
    // Opens the file for appending, close-on-exec: made 0600 when new, closed to others when not.
    // Its folder must be there. -1 on failure (errno tells why).
    static int openForAppending(const QString &path);
    // True for a folder other programs keep their files in too, or one above such a folder.
    static bool isSharedFolder(const QString &dir);
};
