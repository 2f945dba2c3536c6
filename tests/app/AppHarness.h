#pragma once

#include "app/AppDelegate.h"
#include "core/UserDefaults.h"
#include "support/FakeKeyTap.h"
#include "support/FakeScheduler.h"
#include "support/FakeUserNotifications.h"
#include "support/TestUtil.h"
#include "voice/OverlayWindow.h"

#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

// An application delegate wired to recording fakes: every service call it makes is written to
// `calls`, the status line to `statuses`, the history to `history`. The fields below steer answers.
struct AppHarness {
    struct History {
        QString mode, input, output, appContext;
    };

    FakeScheduler clock;
    UserDefaults defaults;
    FakeKeyTap keyTap;
    FakeUserNotifications notifications;
    QWidget mainContent;
    std::unique_ptr<OverlayWindow> overlay;
    AppServices services;
    std::unique_ptr<AppDelegate> app;

    // Answers of the fakes.
    bool machineMatch = true, trusted = true, microphone = true, docker = true;
    QString apiKey = "key";
    bool hasContentView = true;
    QString recorderError;          // empty: the recorder starts
    QByteArray pcm = QByteArray(64000, 'x');
    CapturedContext context;
    bool hasCursor = true;
    bool playing = false;
    std::atomic<int> activeRequests{0};
    std::optional<QString> typedText; // accumulated text of the request
    bool commandOK = true;
    std::optional<QString> clipboard;

    // What happened.
    QStringList calls;
    QList<QPair<QString, QColor>> statuses;
    QList<History> history;
    QList<QVariantMap> actions;
    AppServices::StatusHandler containerHandler;
    AppServices::WarmupStatusHandler warmupStatusHandler;
    QList<std::function<void(bool)>> warmups;
    AppServices::TranscriptionCompletion transcriptionDone;
    std::function<void(const QString &)> chunkSink;
    QByteArray sentPCM;
    CapturedContext sentContext;
    std::optional<QString> sentToken;
    std::mutex mutex;

    AppHarness()
    {
        UserDefaults::setStandard(&defaults);
        overlay = std::make_unique<OverlayWindow>(OverlayWindow::RequestSource{});
        mainContent.resize(1200, 800);
        context.appName = "TextEdit";
        auto log = [this](const QString &c) {
            std::lock_guard lock(mutex);
            calls << c;
        };
        services.isSetupMachineMatch = [this] { return machineMatch; };
        services.machineId = [] { return QStringLiteral("machine-1"); };
        services.isAccessibilityTrusted = [this] { return trusted; };
        services.isMicrophoneAuthorized = [this] { return microphone; };
        services.geminiApiKey = [this] { return apiKey; };
        services.isDockerInstalled = [this] { return docker; };
        services.setupMainWindow = [log] { log("setupMainWindow"); };
        services.mainWindowContentView = [this]() -> QWidget * { return hasContentView ? &mainContent : nullptr; };
        services.showMainWindow = [log] { log("showMainWindow"); };
        services.hideMainWindow = [log] { log("hideMainWindow"); };
        services.showSetupWindow = [log] { log("showSetupWindow"); };
        services.startPreferencesApplier = [log] { log("startPreferencesApplier"); };
        services.updateStatus = [this](const QString &t, const QColor &c) { statuses.append({t, c}); };
        services.updateDetectedMode = [log](const QString &m) { log("mode:" + m); };
        services.resetDetectedMode = [log] { log("resetDetectedMode"); };
        services.navigateToTab = [log](const QString &t) { log("tab:" + t); };
        services.addHistoryEntry = [this](auto &m, auto &i, auto &o, auto &a) { history.append({m, i, o, a}); };
        services.followBackgroundResearch = [log](const QString &id) { log("followResearch:" + id); };
        services.prepareAudioEngine = [log] { log("prepareAudioEngine"); };
        services.startContainer = [this, log](AppServices::StatusHandler h) {
            log("startContainer");
            containerHandler = std::move(h);
        };
        services.stopContainer = [log] { log("stopContainer"); };
        services.warmup = [this, log](AppServices::WarmupStatusHandler s, std::function<void(bool)> done) {
            log("warmup");
            warmupStatusHandler = std::move(s);
            warmups << std::move(done);
        };
        services.prewarmLLM = [log](std::function<void(QString)> done) {
            log("prewarmLLM");
            done(QString());
        };
        services.prewarmStream = [log](const QUrl &u) { log("prewarm:" + u.toString()); };
        services.startPresence = [log] { log("startPresence"); };
        services.stopPresence = [log] { log("stopPresence"); };
        services.isPlayingSpokenAnswer = [this] { return playing; };
        services.stopSpokenAnswer = [this, log] {
            playing = false;
            log("stopSpokenAnswer");
        };
        services.playSpokenAnswer = [log](const QByteArray &d, std::function<void()>) { log("play:" + QString(d)); };
        services.captureCurrentContext = [this] { return context; };
        services.captureCursorContext = [this] { return hasCursor ? std::any(QStringLiteral("cursor")) : std::any(); };
        services.startRecorder = [this, log] {
            log("startRecorder");
            return recorderError;
        };
        services.resetAudioEngine = [log] { log("resetAudioEngine"); };
        services.audioDurationMs = [] { return qint64(2000); };
        services.stopRecordingWithPCM = [this, log] {
            log("stopRecordingWithPCM");
            return pcm;
        };
        services.cleanupRecording = [log] { log("cleanupRecording"); };
        services.createRequest = [this, log](const std::any &) {
            log("createRequest");
            ++activeRequests;
            return QUuid::createUuid();
        };
        services.activeRequestCount = [this] { return activeRequests.load(); };
        services.addChunk = [log](const QString &c, const QUuid &) { log("chunk:" + c); };
        services.accumulatedText = [this](const QUuid &) { return typedText; };
        services.completeRequest = [this, log](const QUuid &) {
            log("completeRequest");
            --activeRequests;
        };
        services.currentUserIdToken = [] { return std::optional<QString>("token-1"); };
        services.transcribePCMStreaming = [this](const QByteArray &p, const QString &, const CapturedContext &c,
                                              std::optional<QString> t, std::function<void(const QString &)> chunk,
                                              AppServices::TranscriptionCompletion done) {
            sentPCM = p;
            sentContext = c;
            sentToken = t;
            chunkSink = std::move(chunk);
            transcriptionDone = std::move(done);
        };
        services.executeAction = [this](const QVariantMap &a) { actions << a; };
        services.executeCommand = [this, log](const QString &t, const std::optional<QString> &type) {
            log("command:" + t + "|" + type.value_or("-"));
            return commandOK;
        };
        services.clearVoiceProfileCache = [log] { log("clearVoiceProfileCache"); };
        services.clipboardText = [this] { return clipboard; };
        services.setClipboardText = [this, log](const QString &t) {
            clipboard = t;
            log("clipboard:" + t);
        };
        services.sendPasteKeystroke = [log] { log("paste"); };
        services.answerCall = [log](const QString &room, auto done) {
            log("answerCall:" + room);
            done(std::optional<QString>("video-token"), QString());
        };
        services.endCall = [log](const QString &r) { log("endCall:" + r); };
        services.showVideoCall = [log](auto &t, auto &r, auto &c) { log("video:" + t + "|" + r + "|" + c); };
        services.showInCallPanel = [log](const QString &c) { log("panel:" + c); };
        services.dismissInCallPanel = [log] { log("dismissPanel"); };
        services.startInCallFeedback = [log] { log("startFeedback"); };
        services.activateApplication = [log] { log("activate"); };
    }

    ~AppHarness()
    {
        // Captures and completions still on the pool read this harness.
        QThreadPool::globalInstance()->waitForDone();
        app.reset();
        UserDefaults::setStandard(nullptr);
    }

    void recordSetupDone()
    {
        defaults.setBool("vesk_setup_completed", true);
    }

    AppDelegate &make()
    {
        app = std::make_unique<AppDelegate>(services, &keyTap, &notifications, overlay.get());
        return *app;
    }

    // Launch with setup recorded, the container running and the warm-up answered.
    AppDelegate &launchReady()
    {
        recordSetupDone();
        make().applicationDidFinishLaunching();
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
        waitUntil([this] { return app->capturedContext.has_value(); }, 2000);
        keyTap.release();
        drainMainQueue();
    }
};
