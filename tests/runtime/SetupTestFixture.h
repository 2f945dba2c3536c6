#pragma once

#include "runtime/DockerASRService.h"
#include "runtime/SetupWindow.h"
#include "runtime/SetupWindowController.h"

#include "core/UserDefaults.h"
#include "support/FakeAlerts.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeClipboard.h"
#include "support/FakeDocker.h"
#include "support/FakeHttpPeer.h"
#include "support/FakePermissions.h"
#include "support/FakeScheduler.h"
#include "support/FakeSettingsPaneOpener.h"
#include "support/FakeWorkspace.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <memory>

// A setup window over fake permissions, alerts, settings, workspace, clipboard, docker and key store.
class SetupFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        // Nothing listens on port 1: the local services do not answer unless a test points them at a peer.
        settings = DockerSettings::defaults();
        settings.dockerPaths = {docker.path()};
        settings.speechHealthURL = QUrl("http://127.0.0.1:1/");
        settings.agentHealthURL = QUrl("http://127.0.0.1:1/health");
        settings.launchProgram = docker.addTool("systemctl");
        settings.desktopInstalledPath = docker.dir() + "/docker-desktop";
        // Nothing of Docker Engine and no password agent, unless a test puts them there.
        settings.engineMarkers = {docker.dir() + "/docker.service"};
        settings.osReleasePath = docker.dir() + "/os-release"; // no distribution known unless a test writes one
        settings.procDir = docker.dir() + "/proc";
        settings.machine = [] { return QStringLiteral("x86_64"); };
        // Never the real download site.
        settings.dockerDownloadSite = peer.baseUrl();
        settings.allowLoopbackHttp = true;
    }

    void TearDown() override
    {
        controller.reset();
        QThreadPool::globalInstance()->waitForDone(10000);
        drainMainQueue();
        service.reset();
        UserDefaults::setStandard(nullptr);
    }

    void make()
    {
        DockerASRHooks hooks;
        hooks.writeLine = [](const QString &) {};
        service = std::make_unique<DockerASRService>(settings, hooks);
        SetupServices s;
        s.apiKey = [this] { return storedKey; };
        s.saveApiKey = [this](const QString &key) {
            savedKeys << key;
            if (!keyStoreError.isEmpty())
                return keyStoreError;
            storedKey = key.trimmed();
            return QString();
        };
        s.machineId = [] { return QStringLiteral("machine-1234"); };
        s.requestLocation = [this](SetupServices::LocationCompletion completion) {
            ++locationRequests;
            locationCompletions << completion;
        };
        controller = std::make_unique<SetupWindowController>(calendar.service, service.get(), s);
    }

    void healthyServices()
    {
        peer.route("GET", "/", FakeReply::text("ok"));
        peer.route("GET", "/health", FakeReply::json({{"status", "ok"}}));
        settings.speechHealthURL = peer.url("/");
        settings.agentHealthURL = peer.url("/health");
    }

    void grantRequired()
    {
        for (PermissionKind k : {PermissionKind::accessibility, PermissionKind::microphone, PermissionKind::screenRecording})
            permissions.set(k, PermissionStatus::authorized);
    }

    // The shown window has no cut text, no overlap and stays on the screen; the page is scrolled
    // through so that every card is looked at.
    void expectLaidOut()
    {
        QWidget *win = controller->window.data();
        ASSERT_NE(win, nullptr);
        QStringList faults;
        auto *scroll = win->findChild<QScrollArea *>();
        const int steps = scroll ? scroll->verticalScrollBar()->maximum() / std::max(1, scroll->viewport()->height()) + 1 : 0;
        for (int i = 0; i <= steps; ++i) {
            if (scroll)
                scroll->verticalScrollBar()->setValue(std::min(i * scroll->viewport()->height(), scroll->verticalScrollBar()->maximum()));
            for (const QString &f : LayoutCheck::faults(win))
                if (!faults.contains(f))
                    faults << f;
        }
        if (scroll)
            scroll->verticalScrollBar()->setValue(0);
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    }

    static QColor textColor(const QWidget *w) { return w->palette().color(QPalette::WindowText); }
    static QColor buttonColor(const QWidget *w) { return w->palette().color(QPalette::ButtonText); }

    FakeScheduler clock;
    UserDefaults defaults;
    FakePermissions permissions;
    FakeAlerts alerts;
    FakeSettingsPaneOpener panes;
    FakeWorkspace workspace;
    FakeClipboard clipboard;
    FakeDocker docker;
    FakeHttpPeer peer;
    DockerSettings settings;
    std::unique_ptr<DockerASRService> service;
    FakeCalendar calendar;
    std::unique_ptr<SetupWindowController> controller;
    QString storedKey;
    QStringList savedKeys;
    QString keyStoreError; // the key store refuses every key with this reason when set
    int locationRequests = 0;
    QList<SetupServices::LocationCompletion> locationCompletions;
};
