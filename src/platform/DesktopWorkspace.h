#pragma once

#include "platform/DesktopEntry.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QStringList>

#include <mutex>

// Workspace on the freedesktop conventions: the desktop's opener (xdg-open) for addresses and folders, installed
// desktop entries (XDG application folders) for applications, started with their own argv.
class DesktopWorkspace : public Workspace {
public:
    DesktopWorkspace();
    // Looks for desktop entries in these folders only, earlier folders first.
    explicit DesktopWorkspace(QStringList applicationDirs);

    bool openURL(const QUrl &url) override;
    bool openFolder(const QString &path) override;
    bool openDesktopSettings() override;
    bool launchApplication(const QString &name) override;
    bool revealFile(const QString &path) override;
    bool isTerminalEmulator(const QString &windowClass) override;

    // The first visible application entry that matches the name.
    std::optional<DesktopEntry> findApplication(const QString &name) const;
    // The name a user knows the application of a window by: the Name of the entry that matches
    // the window best (DesktopEntry::windowMatch; earlier folders, then entries shown in menus,
    // first). Empty when no entry matches. The entries are read again only after an application
    // folder has changed. Reads files: not on the main thread.
    QString applicationNameForWindow(const QString &windowClass, const QString &instance, const QString &program);
    // The settings program of the first of these desktops (XDG_CURRENT_DESKTOP's names, in order)
    // that has one: its known program, else an entry for that desktop alone filed under Settings;
    // with no desktop named (or none of theirs installed), the first known program shown there.
    std::optional<DesktopEntry> findDesktopSettings(const QStringList &desktops) const;

private:
    QStringList applicationDirs() const;
    // Every visible application entry, earlier folders first; an id found earlier hides a later one.
    QList<DesktopEntry> applicationEntries() const;

    std::optional<QStringList> m_dirs;
    // The entries as last read, with the folders and their times of change when they were read.
    std::mutex m_entriesMutex;
    QList<DesktopEntry> m_entries;
    QStringList m_entriesStamp;
    QHash<QString, QString> m_windowNames; // by class, instance and program
    // Answers by window class: the entries are read once per class.
    std::mutex m_terminalsMutex;
    QHash<QString, bool> m_terminals;
};
