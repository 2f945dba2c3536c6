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
    bool launchApplication(const QString &name) override;
    bool revealFile(const QString &path) override;
    bool isTerminalEmulator(const QString &windowClass) override;

    // The first visible application entry that matches the name.
    std::optional<DesktopEntry> findApplication(const QString &name) const;

private:
    QStringList applicationDirs() const;

    std::optional<QStringList> m_dirs;
    // Answers by window class: the entries are read once per class.
    std::mutex m_terminalsMutex;
    QHash<QString, bool> m_terminals;
};
