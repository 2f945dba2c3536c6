#pragma once

#include "platform/Workspace.h"

#include <QSet>
#include <QStringList>

// Records openURL / openFolder / launchApplication as text; launches succeed only for the names
// in installedApplications; any operation can be told to fail. Installs itself as the shared
// instance for its lifetime.
class FakeWorkspace : public Workspace {
public:
    FakeWorkspace();
    ~FakeWorkspace() override;

    bool openURL(const QUrl &url) override;
    bool openFolder(const QString &path) override;
    bool launchApplication(const QString &name) override;
    bool revealFile(const QString &path) override;
    bool isTerminalEmulator(const QString &windowClass) override;

    QStringList calls;
    QStringList installedApplications;
    QSet<QString> terminalEmulators; // window classes
    QSet<QString> failing; // "openURL", "openFolder", "launchApplication", "revealFile"
};
