#pragma once

#include "platform/SettingsPaneOpener.h"

#include <QList>
#include <QStringList>

// Records the panes asked for. With a settings program path set, the real mapping runs and the
// launches it would make are recorded instead of started. Installs itself as the shared instance.
class FakeSettingsPaneOpener : public SettingsPaneOpener {
public:
    FakeSettingsPaneOpener();
    ~FakeSettingsPaneOpener() override;

    bool open(const QString &pane) override;

    QStringList opened;                  // every pane asked for
    QString program;                     // empty: the desktop has no settings program
    QList<QStringList> launches;         // program followed by its arguments
    bool launchFails = false;

protected:
    QString settingsProgram() const override { return program; }
    bool startDetached(const QString &program, const QStringList &arguments) override;
};
