/*
 * Lets the base class choose how to open a settings pane while recording the panes asked for and
 * the launches that result. The base class's choice ends in startDetached(), which is overridden
 * to log the command and report scripted success or failure. FakeSettingsDesktop supplies the
 * surroundings for that choice by replacing environment variables, so it has to exist before a
 * pane is opened.
 */
#include "support/FakeSettingsPaneOpener.h"

#include <QFile>

FakeSettingsPaneOpener::FakeSettingsPaneOpener()
{
    SettingsPaneOpener::setShared(this);
}

FakeSettingsPaneOpener::~FakeSettingsPaneOpener()
{
    SettingsPaneOpener::setShared(nullptr);
}

SettingsPaneOpener::Outcome FakeSettingsPaneOpener::open(const QString &pane)
{
    opened << pane;
    // Marks the nested openDesktopPage() call, so one request leaves one entry in `opened`.
    m_inOpen = true;
    const Outcome outcome = SettingsPaneOpener::open(pane);
    m_inOpen = false;
    return outcome;
}

bool FakeSettingsPaneOpener::openDesktopPage(const QString &pane)
{
    // open() goes through here: that call is already recorded.
    if (!m_inOpen)
        opened << pane;
    return SettingsPaneOpener::openDesktopPage(pane);
}

bool FakeSettingsPaneOpener::startDetached(const QString &program, const QStringList &arguments)
{
    // Recorded before the outcome is decided, so failed launches show up too.
    launches << (QStringList{program} + arguments);
    return !launchFails;
}

FakeSettingsDesktop::FakeSettingsDesktop(const QByteArray &name, const QStringList &programs)
    : m_savedDesktop(qgetenv("XDG_CURRENT_DESKTOP"))
    , m_savedPath(qgetenv("PATH"))
{
    for (const QString &program : programs) {
        QFile f(m_bin.path() + "/" + program);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nexit 0\n");
        // The execute bit is needed for a lookup on PATH to accept the file as a program.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("XDG_CURRENT_DESKTOP", name);
    qputenv("PATH", m_bin.path().toUtf8());
}

FakeSettingsDesktop::~FakeSettingsDesktop()
{
    qputenv("XDG_CURRENT_DESKTOP", m_savedDesktop);
    qputenv("PATH", m_savedPath);
}
