/*
 * Each open, launch or reveal logs its call before working out the result from what the test
 * filled in, so a refused call still shows in calls.
 */
#include "support/FakeWorkspace.h"

FakeWorkspace::FakeWorkspace()
{
    Workspace::setShared(this);
}

FakeWorkspace::~FakeWorkspace()
{
    // Leaves no shared instance instead of restoring an earlier one, so lifetimes of two fakes
    // must not nest.
    Workspace::setShared(nullptr);
}

bool FakeWorkspace::openURL(const QUrl &url)
{
    calls << "openURL(" + url.toString() + ")";
    return !failing.contains("openURL");
}

bool FakeWorkspace::openFolder(const QString &path)
{
    calls << "openFolder(" + path + ")";
    return !failing.contains("openFolder");
}

bool FakeWorkspace::launchApplication(const QString &name)
{
    calls << "launchApplication(" + name + ")";
    // The name must match exactly, case included.
    return !failing.contains("launchApplication") && installedApplications.contains(name);
}

bool FakeWorkspace::revealFile(const QString &path)
{
    calls << "revealFile(" + path + ")";
    return !failing.contains("revealFile");
}

bool FakeWorkspace::isTerminalEmulator(const QString &windowClass)
{
    // A plain lookup: neither logged nor affected by failing.
    return terminalEmulators.contains(windowClass);
}
