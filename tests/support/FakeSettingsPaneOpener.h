#pragma once

#include "platform/SettingsPaneOpener.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

// Records the panes asked for and runs the real mapping for the desktop of the environment
// (XDG_CURRENT_DESKTOP, settings programs on PATH); the programs it would start are recorded
// instead of started. Installs itself as the shared instance.
class FakeSettingsPaneOpener : public SettingsPaneOpener {
public:
    FakeSettingsPaneOpener();
    ~FakeSettingsPaneOpener() override;

    Outcome open(const QString &pane) override;
    bool openDesktopPage(const QString &pane) override;

    QStringList opened;                  // every pane asked for, through either call
    QList<QStringList> launches;         // program followed by its arguments
    bool launchFails = false;

protected:
    bool startDetached(const QString &program, const QStringList &arguments) override;

private:
    bool m_inOpen = false;
};

// A desktop for the length of a test: XDG_CURRENT_DESKTOP set to its name and a PATH holding only
// the named programs (scripts that do nothing).
class FakeSettingsDesktop {
public:
    FakeSettingsDesktop(const QByteArray &name, const QStringList &programs);
    ~FakeSettingsDesktop();
    QString bin() const { return m_bin.path(); }

private:
    QTemporaryDir m_bin;
    QByteArray m_savedDesktop;
    QByteArray m_savedPath;
};
