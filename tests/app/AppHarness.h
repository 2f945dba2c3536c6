#pragma once

#include "core/Dispatch.h"
#include "app/AppDelegate.h"
#include "core/UserDefaults.h"
#include "support/FakeAccessibility.h"
#include "support/FakeAppWindows.h"
#include "support/FakeCallServices.h"
#include "support/FakeKeyTap.h"
#include "support/FakeLaunchChecks.h"
#include "support/FakeLocalServices.h"
#include "support/FakeScheduler.h"
#include "support/FakeSyntheticInput.h"
#include "support/FakeUserNotifications.h"
#include "support/FakeVoiceRoad.h"
#include "support/TestUtil.h"
#include "voice/OverlayWindow.h"

#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

// An application delegate wired to the recording fakes: every operation they record is written to
// `calls`, the status line to `statuses`, the history to `history`. The fakes' fields steer answers.
struct AppHarness {
    using History = FakeAppWindows::History;

    FakeScheduler clock;
    UserDefaults defaults;
    FakeKeyTap keyTap;
    FakeUserNotifications notifications;
    FakeAccessibility accessibility;
    FakeSyntheticInput syntheticInput;
    QWidget mainContent;
    std::unique_ptr<OverlayWindow> overlay;
    std::mutex mutex;
    QStringList calls;
    std::function<void(const QString &)> log = [this](const QString &c) {
        std::lock_guard lock(mutex);
        calls << c;
    };
    FakeAppWindows windows{log};
    FakeLaunchChecks launch;
    FakeLocalServices local{log};
    FakeVoiceRoad voice{log};
    FakeCallServices callServices{log};
    std::unique_ptr<AppDelegate> app;

    // Answers of the fakes.
    bool &machineMatch = launch.machineMatch, &trusted = launch.trusted, &microphone = launch.microphone,
         &docker = launch.docker;
    QString &apiKey = launch.apiKey;
    bool hasContentView = true;
    QString &recorderError = voice.recorderError;
    QByteArray &pcm = voice.pcm;
    CapturedContext &context = voice.context;
    bool &hasCursor = voice.hasCursor;
    bool &playing = voice.playing;
    std::atomic<int> &activeRequests = voice.activeRequests;
    std::optional<QString> &typedText = voice.typedText;
    bool &commandOK = voice.commandOK;
    std::optional<QString> &clipboard = voice.clipboard;

    // What happened.
    QList<QPair<QString, QColor>> &statuses = windows.statuses;
    QList<History> &history = windows.history;
    QList<QVariantMap> &actions = voice.actions;
    LocalServices::StatusHandler &containerHandler = local.containerHandler;
    LocalServices::WarmupStatusHandler &warmupStatusHandler = local.warmupStatusHandler;
    QList<std::function<void(bool)>> &warmups = local.warmups;
    VoiceRoad::TranscriptionCompletion &transcriptionDone = voice.transcriptionDone;
    std::function<void(const QString &)> &chunkSink = voice.chunkSink;
    QByteArray &sentPCM = voice.sentPCM;
    CapturedContext &sentContext = voice.sentContext;
    std::optional<QString> &sentToken = voice.sentToken;

    AppHarness()
    {
        UserDefaults::setStandard(&defaults);
        overlay = std::make_unique<OverlayWindow>(OverlayWindow::RequestSource{});
        mainContent.resize(1200, 800);
        context.appName = "TextEdit";
        voice.cursor = std::make_shared<CursorContext>(accessibility, QUuid::createUuid(), QDateTime::currentDateTime(),
            std::nullopt, QStringLiteral("TextEdit"), QStringLiteral("Untitled"), 0, 0);
        voice.front = std::make_shared<CursorContext>(accessibility, QUuid::createUuid(), QDateTime::currentDateTime(),
            std::nullopt, QStringLiteral("TextEdit"), QStringLiteral("Untitled - TextEdit"), 0, 0);
    }

    ~AppHarness()
    {
        // Captures and completions still on the pool read this harness.
        QThreadPool::globalInstance()->waitForDone();
        Dispatch::waitForWaitingWork();
        waitUntil([this] { return voice.capturesRunning == 0; });
        app.reset();
        voice.cursor.reset();
        voice.front.reset();
        voice.requestedCursor.reset();
        voice.requestedCursors.clear();
        UserDefaults::setStandard(nullptr);
    }

    void recordSetupDone()
    {
        defaults.setBool("vesk_setup_completed", true);
    }

    AppServices services()
    {
        return AppServices{windows, launch, local, voice, callServices, notifications};
    }

    AppDelegate &make()
    {
        windows.contentView = hasContentView ? &mainContent : nullptr;
        app = std::make_unique<AppDelegate>(services(), &keyTap, overlay.get());
        return *app;
    }

    // Launch and the setup gate, which waits for its probes, and the start's deferred steps.
    AppDelegate &launchApp()
    {
        make().applicationDidFinishLaunching();
        waitUntil([this] {
            return app->launchState() == AppDelegate::LaunchState::setupGate || app->startsFinished() > 0;
        });
        drainMainQueue();
        return *app;
    }

    // The setup window's completion, with the start's deferred steps.
    void completeSetup()
    {
        const int before = app->startsFinished();
        app->onSetupComplete();
        waitUntil([&] { return app->startsFinished() > before; });
    }

    // One run of startApp with its deferred steps.
    void startAndSettle()
    {
        const int before = app->startsFinished();
        app->startApp();
        waitUntil([&] { return app->startsFinished() > before; });
    }

    // The container reports it runs and the warm-up answers: the application is ready.
    void becomeReady()
    {
        app->warmup().handleContainerStatus(DockerASRStatus::running);
        warmups.takeLast()(true);
        drainMainQueue();
    }

    // The delegate made again, ready, with a context capture that runs `capture` (to hold it up as
    // a busy desktop does).
    void remakeWithCapture(std::function<CapturedContext()> capture)
    {
        app.reset();
        voice.contextCapture = std::move(capture);
        make();
        becomeReady();
        app->setupGlobalEventTap();
    }

    // Launch with setup recorded, the container running and the warm-up answered.
    AppDelegate &launchReady()
    {
        recordSetupDone();
        launchApp();
        containerHandler(DockerASRStatus::running);
        warmups.takeLast()(true);
        drainMainQueue();
        statuses.clear();
        calls.clear();
        return *app;
    }

    QStringList statusTexts() const
    {
        QStringList out;
        for (const auto &s : statuses)
            out << s.first;
        return out;
    }

    int count(const QString &call)
    {
        std::lock_guard lock(mutex);
        return int(calls.count(call));
    }

    // A press whose context capture has arrived, then the release.
    void pressAndRelease()
    {
        keyTap.press();
        drainMainQueue(); // the press itself, which drops the previous press's capture
        waitUntil([this] { return app->capturedContext.has_value(); });
        keyTap.release();
        drainMainQueue();
    }
};
