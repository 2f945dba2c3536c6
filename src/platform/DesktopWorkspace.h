#pragma once

#include "platform/DesktopEntry.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QStringList>

#include <mutex>

// Workspace on the freedesktop conventions: QDesktopServices for addresses and folders, installed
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
    // The settings program of the first of these desktops (XDG_CURRENT_DESKTOP's names, in order)
    // that has one: its known program, else an entry for that desktop alone filed under Settings;
    // with no desktop named (or none of theirs installed), the first known program shown there.
    std::optional<DesktopEntry> findDesktopSettings(const QStringList &desktops) const;

private:
    QStringList applicationDirs() const;
    // Every visible application entry, earlier folders first; an id found earlier hides a later one.
    QList<DesktopEntry> applicationEntries() const;

    std::optional<QStringList> m_dirs;
    // Answers by window class: the entries are read once per class.
    std::mutex m_terminalsMutex;
    QHash<QString, bool> m_terminals;
};
