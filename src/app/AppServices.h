#pragma once

#include "calls/IncomingCall.h"
#include "core/CapturedContext.h"
#include "core/TranscriptionResult.h"
#include "runtime/DockerASRStatus.h"
#include "voice/ConnectionWarmupService.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <any>
#include <functional>
#include <optional>

class QWidget;

// Everything the application delegate asks of the other subsystems, as one table of operations.
// The running application fills it from the real services (makeLiveAppServices); tests fill it with
// recording fakes. An operation left alone does nothing and answers "no".
struct AppServices {
    using StatusHandler = std::function<void(const DockerASRStatus &)>;
    using WarmupStatusHandler = std::function<void(const ConnectionWarmupService::ServiceStatus &)>;
    using TranscriptionCompletion = std::function<void(std::optional<TranscriptionResult>, QString error)>;

    // --- Launch and the setup gate ---
    std::function<void()> startOutputCapture = [] {};
    std::function<bool()> isSetupMachineMatch = [] { return false; };
    std::function<QString()> machineId = [] { return QString(); };
    std::function<bool()> isAccessibilityTrusted = [] { return false; };
    std::function<bool()> isMicrophoneAuthorized = [] { return false; };
    std::function<QString()> geminiApiKey = [] { return QString(); };
    std::function<bool()> isDockerInstalled = [] { return false; };

    // --- Windows ---
    std::function<void()> setupMainWindow = [] {};
    std::function<QWidget *()> mainWindowContentView = []() -> QWidget * { return nullptr; };
    std::function<void()> showMainWindow = [] {};
    std::function<void()> hideMainWindow = [] {};
    std::function<void()> startPreferencesApplier = [] {};
    std::function<void(std::function<void()> onLoginClicked, std::function<void()> onLogoutClicked)>
        setMainWindowAuthCallbacks = [](auto, auto) {};
    std::function<void()> updateAuthUI = [] {};
    std::function<void(std::function<void()> onLoginSuccess)> createLoginWindow = [](auto) {};
    std::function<void()> showLoginWindow = [] {};
    std::function<void(std::function<void()> onSetupComplete)> createSetupWindow = [](auto) {};
    std::function<void()> showSetupWindow = [] {};
    std::function<void()> signOut = [] {};
    std::function<void()> quit = [] {};

    // --- Status line, mode badge, tabs, history ---
    std::function<void(const QString &, const QColor &)> updateStatus = [](auto &, auto &) {};
    std::function<void(const QString &)> updateDetectedMode = [](auto &) {};
    std::function<void()> resetDetectedMode = [] {};
    std::function<void(const QString &)> navigateToTab = [](auto &) {};
    std::function<void(const QString &mode, const QString &input, const QString &output, const QString &appContext)>
        addHistoryEntry = [](auto &, auto &, auto &, auto &) {};
    std::function<void(const QString &)> followBackgroundResearch = [](auto &) {};

    // --- Local services ---
    std::function<void()> prepareAudioEngine = [] {};
    std::function<void(StatusHandler)> startContainer = [](auto) {};
    std::function<void()> stopContainer = [] {};
    std::function<void(WarmupStatusHandler, std::function<void(bool)>)> warmup = [](auto, auto) {};
    // Health request to the local model server; completion (any thread) with the transport error or "".
    std::function<void(std::function<void(QString)>)> prewarmLLM = [](auto) {};
    std::function<void(const QUrl &)> prewarmStream = [](auto &) {};
    std::function<void()> startPresence = [] {};
    std::function<void()> stopPresence = [] {};

    // --- One voice request ---
    std::function<bool()> isPlayingSpokenAnswer = [] { return false; };
    std::function<void()> stopSpokenAnswer = [] {};
    std::function<void(const QByteArray &, std::function<void()>)> playSpokenAnswer = [](auto &, auto) {};
    std::function<CapturedContext()> captureCurrentContext = [] { return CapturedContext{}; };
    // The insertion target of the front application, opaque here; empty when there is none.
    std::function<std::any()> captureCursorContext = [] { return std::any(); };
    std::function<void(std::function<void(float)>)> setOnAudioLevel = [](auto) {};
    // Empty text when the recorder started, else the readable failure.
    std::function<QString()> startRecorder = [] { return QStringLiteral("no recorder"); };
    std::function<void()> resetAudioEngine = [] {};
    std::function<qint64()> audioDurationMs = [] { return qint64(0); };
    std::function<QByteArray()> stopRecordingWithPCM = [] { return QByteArray(); };
    std::function<void()> cleanupRecording = [] {};
    std::function<QStringList()> codeEditorApps = [] { return QStringList(); };
    std::function<std::optional<QString>(const QString &title, const QString &app)> extractWorkspacePath =
        [](auto &, auto &) { return std::optional<QString>(); };
    std::function<QStringList(const QString &)> scanWorkspace = [](auto &) { return QStringList(); };
    std::function<QUuid(const std::any &)> createRequest = [](auto &) { return QUuid::createUuid(); };
    std::function<int()> activeRequestCount = [] { return 0; };
    std::function<void(const QString &, const QUuid &)> addChunk = [](auto &, auto &) {};
    // The streamed text typed so far for a request; nullopt when the request is unknown.
    std::function<std::optional<QString>(const QUuid &)> accumulatedText = [](auto &) {
        return std::optional<QString>();
    };
    // Blocks until the request's final batch is typed or pasted; never called on the main thread.
    std::function<void(const QUuid &)> completeRequest = [](auto &) {};
    std::function<std::optional<QString>()> currentUserIdToken = [] { return std::optional<QString>(); };
    std::function<void(const QByteArray &pcm, const QString &mode, const CapturedContext &, std::optional<QString> token,
        std::function<void(const QString &)> onStreamChunk, TranscriptionCompletion)>
        transcribePCMStreaming = [](auto &, auto &, auto &, auto, auto, auto) {};
    std::function<void(const QVariantMap &)> executeAction = [](auto &) {};
    std::function<bool(const QString &, const std::optional<QString> &)> executeCommand = [](auto &, auto &) {
        return false;
    };
    std::function<void()> clearVoiceProfileCache = [] {};
    std::function<std::optional<QString>()> clipboardText = [] { return std::optional<QString>(); };
    std::function<void(const QString &)> setClipboardText = [](auto &) {};
    std::function<void()> sendPasteKeystroke = [] {};

    // --- Calls ---
    std::function<void(const IncomingCall &, std::function<void(const IncomingCall &)> onAnswer,
        std::function<void(const IncomingCall &)> onDecline, std::function<void(const IncomingCall &)> onTimeout)>
        showIncomingCallBanner = [](auto &, auto, auto, auto) {};
    std::function<std::optional<IncomingCall>()> currentIncomingCall = [] { return std::optional<IncomingCall>(); };
    std::function<void()> dismissIncomingCallBanner = [] {};
    std::function<void()> activateApplication = [] {};
    std::function<void(const QString &room, std::function<void(std::optional<QString> token, QString error)>)>
        answerCall = [](auto &, auto) {};
    std::function<void(const QString &reason)> endCall = [](auto &) {};
    std::function<void(const QString &token, const QString &room, const QString &caller)> showVideoCall =
        [](auto &, auto &, auto &) {};
    std::function<void(const QString &caller)> showInCallPanel = [](auto &) {};
    std::function<void()> dismissInCallPanel = [] {};
    std::function<bool()> isInCallFeedbackRunning = [] { return false; };
    std::function<void()> startInCallFeedback = [] {};
};

// The table bound to the real services of the running application.
AppServices makeLiveAppServices();
