#include "support/FakeSettingsPaneOpener.h"

FakeSettingsPaneOpener::FakeSettingsPaneOpener()
{
    SettingsPaneOpener::setShared(this);
}

FakeSettingsPaneOpener::~FakeSettingsPaneOpener()
{
    SettingsPaneOpener::setShared(nullptr);
}

bool FakeSettingsPaneOpener::open(const QString &pane)
{
    opened << pane;
    return SettingsPaneOpener::open(pane);
}

bool FakeSettingsPaneOpener::startDetached(const QString &program, const QStringList &arguments)
{
    launches << (QStringList{program} + arguments);
    return !launchFails;
}
