/*
 * Surrounds one preferences page with fakes and records what it posts, so that a test can act on
 * it and read back the effects. A test fills in stored values and fake devices, calls build(),
 * acts, and calls settle() before it looks at anything that background work produces. Teardown
 * needs its order: the page goes first, then its pending work, and only then the observers and the
 * defaults.
 */
#pragma once

#include "accounts/PreferencesView.h"
#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeBackend.h"
#include "support/FakeFilePicker.h"
#include "support/FakeKeyStore.h"
#include "support/FakeLaunchAtLogin.h"
#include "support/FakePermissions.h"
#include "support/FakeScheduler.h"
#include "support/FakeSettingsPaneOpener.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/FakeWorkspace.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The preferences page among fakes: in-memory defaults, the test binary's own data folders, a fake backend,
// and every "PreferencesChanged" / "NavigateToSettings" recorded.
struct PreferencesTestRig {
    QTemporaryDir home;
    UserDefaults defaults;
    FakeScheduler clock;
    FakeBackend backend;
    FakeAlerts alerts;
    FakePermissions permissions;
    FakeSettingsPaneOpener paneOpener;
    FakeAudioDevices devices;
    FakeSpeechSynthesizer::Recorder speech;
    FakeWorkspace workspace;
    FakeLaunchAtLogin launchAtLogin;
    FakeFilePicker filePicker;
    FakeKeyStore keyStore;
    QList<Notification> posted;
    NotificationCenter::Token changes, navigations;
    std::unique_ptr<PreferencesView> view;

    PreferencesTestRig()
    {
        // Runs before anything else, so that files left by an interrupted run are not measured by
        // this one.
        clean();
        UserDefaults::setStandard(&defaults);
        changes = NotificationCenter::defaultCenter().addObserver("PreferencesChanged",
            [this](const Notification &n) { posted << n; });
        navigations = NotificationCenter::defaultCenter().addObserver("NavigateToSettings",
            [this](const Notification &n) { posted << n; });
        // One device records, one plays and one does both, so the last must turn up in both device
        // menus.
        devices.setDevices({{"alsa_input.usb", "USB Mic", true, false}, {"alsa_output.desk", "Desk Speakers", false, true},
            {"alsa_card.combo", "Headset", true, true}});
    }
    ~PreferencesTestRig()
    {
        // With the page gone, work that is already under way is finished and drained while the
        // observers and the defaults still exist.
        view.reset();
        Dispatch::waitForWaitingWork(5000);
        drainMainQueue();
        PreferencesView::waitForKeyStoreWrites();
        NotificationCenter::defaultCenter().removeObserver(changes);
        NotificationCenter::defaultCenter().removeObserver(navigations);
        // The standard defaults point at a member of this rig, so they are detached before it is
        // destroyed.
        UserDefaults::setStandard(nullptr);
        clean();
    }
    // The test binary's own data and cache folders: what the page measures and clears.
    void clean()
    {
        // History may be a link made by a test. QFile::remove deletes the link itself, so the next
        // line does not empty the folder behind it; on a real folder it just fails.
        QFile::remove(dataPath("Quovell/History"));
        QDir(dataPath("Quovell/History")).removeRecursively();
        QFile::remove(dataPath("Quovell/Cache/history.json"));
        QDir(cachePath("Quovell")).removeRecursively();
    }

    PreferencesView &build()
    {
        view = std::make_unique<PreferencesView>(defaults, NetworkSession::shared());
        view->resize(900, 700);
        // The integration status the page asks for when it is made.
        EXPECT_TRUE(backend.peer().waitForExchanges(1, profilePath()));
        settle();
        // Drops what was posted during the build, so that tests count only the changes they cause.
        posted.clear();
        return *view;
    }
    static QString profilePath() { return "/user/profile/" + DeviceIdManager::shared().deviceId(); }
    // Lets the background work finish and what it hands to the main queue run, until no more
    // background work follows from it.
    void settle()
    {
        do {
            // After 20 seconds this fails the test and leaves settle() at once; the caller carries
            // on.
            ASSERT_TRUE(Dispatch::waitForWaitingWork(20000));
            drainMainQueue();
        } while (!Dispatch::waitForWaitingWork(0));
    }
    QList<Notification> changesPosted() const
    {
        QList<Notification> out;
        for (const Notification &n : posted)
            if (n.name == "PreferencesChanged")
                out << n;
        return out;
    }
    static QString dataPath(const QString &relative)
    {
        // The generic location has no application name in it, so callers put "Quovell" in the
        // relative path.
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" + relative;
    }
    static QString cachePath(const QString &relative)
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/" + relative;
    }
};
