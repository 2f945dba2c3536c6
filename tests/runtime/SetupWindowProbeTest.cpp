// The setup window's refresh over the desktop's own permission probes: nothing it asks may start a
// process on the main thread.
#include "SetupTestFixture.h"

#include "platform/LinuxPermissions.h"
#include "support/FakeAccessibility.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeProcessRunner.h"
#include "support/FakeWindowSystem.h"

#include <QFile>
#include <QTemporaryDir>

#include <thread>

namespace {

class SetupWindowProbeTest : public SetupFixture {
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        // pactl is looked up on the search path; the fake runner answers for it.
        QFile pactl(bin.filePath("pactl"));
        ASSERT_TRUE(pactl.open(QIODevice::WriteOnly));
        pactl.write("#!/bin/sh\nexit 1\n");
        pactl.close();
        pactl.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        savedPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ":" + savedPath);
        Permissions::setShared(&desktop);
    }
    void TearDown() override
    {
        Permissions::setShared(&permissions);
        qputenv("PATH", savedPath);
        SetupFixture::TearDown();
    }

    QTemporaryDir bin;
    QByteArray savedPath;
    FakeProcessRunner runner;
    FakeAccessibility accessibility;
    FakeAudioDevices audio;
    FakeWindowSystem windows;
    LinuxPermissions desktop{accessibility};
};

} // namespace

TEST_F(SetupWindowProbeTest, RefreshesNeverRunAProcessOnTheMainThreadAndShowTheProbedAnswer)
{
    ProcessResult sources;
    sources.launched = true;
    sources.exitCode = 0;
    sources.standardOutput = "1\talsa_output.pci.monitor\tmodule-alsa-card.c\ts16le 2ch 44100Hz\tSUSPENDED\n";
    runner.answer("pactl", sources);
    make();
    for (int i = 0; i < 6; ++i) {
        controller->refreshSetupStatus();
        drainMainQueue();
    }
    ASSERT_TRUE(waitUntil([&] { return !runner.runs().isEmpty(); }));
    EXPECT_EQ(runner.runs().first(), (QStringList{"pactl", "list", "short", "sources"}));
    // The answer of the probe reaches the page on a later refresh.
    EXPECT_TRUE(waitUntil([&] {
        controller->refreshSetupStatus();
        return desktop.status(PermissionKind::screenRecording) == PermissionStatus::authorized;
    }));
    // Off the main thread the probe runs at once.
    const int offMain = [&] {
        int status = -1;
        std::thread worker([&] { status = desktop.status(PermissionKind::screenRecording); });
        worker.join();
        return status;
    }();
    EXPECT_EQ(offMain, PermissionStatus::authorized);
    EXPECT_EQ(runner.mainThreadRuns(), 0);
}

// The sound server reports its device changes, so a page left open does not start pactl again
// every second: one probe answers every refresh until a device changes.
TEST_F(SetupWindowProbeTest, RepeatedRefreshesProbeTheSoundServerOnce)
{
    ProcessResult sources;
    sources.launched = true;
    sources.exitCode = 0;
    sources.standardOutput = "1\talsa_output.pci.monitor\tmodule-alsa-card.c\ts16le 2ch 44100Hz\tSUSPENDED\n";
    runner.answer("pactl", sources);
    make();
    ASSERT_TRUE(waitUntil([&] {
        controller->refreshSetupStatus();
        drainMainQueue();
        return desktop.status(PermissionKind::screenRecording) == PermissionStatus::authorized;
    }));
    for (int i = 0; i < 10; ++i) {
        controller->refreshSetupStatus();
        drainMainQueue();
    }
    std::thread worker([&] { EXPECT_TRUE(desktop.isGranted(PermissionKind::screenRecording)); });
    worker.join();
    EXPECT_EQ(runner.runs().size(), 1);
}
