#include "app/AppServices.h"

#include "accounts/FirebaseAuthService.h"
#include "accounts/LoginWindowController.h"
#include "app/PreferencesApplier.h"
#include "calls/CallService.h"
#include "calls/IncomingCallWindow.h"
#include "calls/PresenceService.h"
#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/GeminiKeyManager.h"
#include "core/LogFileRedirector.h"
#include "core/MachineIdentity.h"
#include "core/NetworkSession.h"
#include "core/SSEClient.h"
#include "core/SystemLogCapture.h"
#include "incall/InCallAssistPanel.h"
#include "incall/RellumoService.h"
#include "mainwindow/MainWindowController.h"
#include "notes/DictationHistory.h"
#include "notes/WorkspaceFileService.h"
#include "personalisation/VoiceProfileService.h"
#include "platform/Accessibility.h"
#include "platform/Alerts.h"
#include "platform/AudioDevices.h"
#include "platform/Clipboard.h"
#include "platform/SyntheticInput.h"
#include "runtime/DockerASRService.h"
#include "runtime/SetupWindowController.h"
#include "voice/ActionExecutor.h"
#include "voice/AudioPlayerService.h"
#include "voice/AudioRecorder.h"
#include "voice/CommandExecutor.h"
#include "voice/ConnectionWarmupService.h"
#include "voice/ContextCapture.h"
#include "voice/StreamingRequestManager.h"
#include "voice/TranscriptionService.h"

#include <QApplication>
#include <QWidget>

#include <memory>

namespace {
std::optional<QString> idToken()
{
    if (const auto user = FirebaseAuthService::shared().currentUser(); user && !user->idToken.isEmpty())
        return user->idToken;
    return std::nullopt;
}
} // namespace

AppServices makeLiveAppServices()
{
    // Objects the table's operations share for the life of the process.
    auto mainWindow = std::make_shared<MainWindowController>();
    auto recorder = std::make_shared<AudioRecorder>();
    auto transcription = std::make_shared<TranscriptionService>();
    transcription->setCurrentUserProvider([] { return FirebaseAuthService::shared().currentUser(); });

    auto setupWindow = std::make_shared<std::unique_ptr<SetupWindowController>>();
    auto loginWindow = std::make_shared<LoginWindowController>();

    DockerASRHooks hooks;
    hooks.showAlert = [](const QString &message, const QString &informativeText, const QStringList &buttons) {
        return Alerts::shared().runModal(AlertRequest{message, informativeText, buttons});
    };
    DockerASRService::shared().setHooks(hooks);

    AppServices s;
    s.startOutputCapture = [] {
        SystemLogCapture::shared().start();
        LogFileRedirector::start();
    };
    s.isSetupMachineMatch = [] { return MachineIdentity::shared().isSetupMachineMatch(); };
    s.machineId = [] { return MachineIdentity::shared().machineId(); };
    s.isAccessibilityTrusted = [] { return Accessibility::shared().isTrusted(); };
    s.isMicrophoneAuthorized = [] { return AudioDevices::shared().hasInputDevice(); };
    s.geminiApiKey = [] { return GeminiKeyManager::shared().apiKey(); };
    s.isDockerInstalled = [] { return DockerASRService::shared().isDockerInstalled(); };

    s.setupMainWindow = [mainWindow] { mainWindow->setup(); };
    s.mainWindowContentView = [mainWindow]() -> QWidget * { return mainWindow->rootContentView.data(); };
    s.showMainWindow = [mainWindow] { mainWindow->showWindow(); };
    s.hideMainWindow = [mainWindow] {
        if (mainWindow->window)
            mainWindow->window->hide();
    };
    s.startPreferencesApplier = [mainWindow] { PreferencesApplier::shared().start(mainWindow.get()); };
    s.setMainWindowAuthCallbacks = [mainWindow](std::function<void()> onLogin, std::function<void()> onLogout) {
        mainWindow->onLoginClicked = std::move(onLogin);
        mainWindow->onLogoutClicked = std::move(onLogout);
    };
    s.updateAuthUI = [mainWindow] { mainWindow->updateAuthUI(); };
    s.createLoginWindow = [loginWindow](std::function<void()> onLoginSuccess) {
        loginWindow->onLoginSuccess = std::move(onLoginSuccess);
        loginWindow->setupWindow();
    };
    s.showLoginWindow = [loginWindow] { loginWindow->showWindow(); };
    s.signOut = [] { FirebaseAuthService::shared().signOut(); };
    s.createSetupWindow = [setupWindow](std::function<void()> onSetupComplete) {
        *setupWindow = std::make_unique<SetupWindowController>();
        (*setupWindow)->onSetupComplete = std::move(onSetupComplete);
    };
    s.showSetupWindow = [setupWindow] {
        if (*setupWindow)
            (*setupWindow)->show();
    };
    s.quit = [] { QApplication::quit(); };

    s.updateStatus = [mainWindow](const QString &text, const QColor &color) { mainWindow->updateStatus(text, color); };
    s.updateDetectedMode = [mainWindow](const QString &mode) { mainWindow->updateDetectedMode(mode); };
    s.resetDetectedMode = [mainWindow] { mainWindow->resetDetectedMode(); };
    s.navigateToTab = [mainWindow](const QString &tab) { mainWindow->navigateToTab(tab); };
    s.addHistoryEntry = [](const QString &mode, const QString &input, const QString &output, const QString &app) {
        DictationHistory::shared().addHistoryEntry(mode, input, output, app);
    };
    // The research the agent started is the one the main window follows.
    s.followBackgroundResearch = [mainWindow](const QString &researchId) {
        mainWindow->activeResearchJobId = researchId;
    };

    s.prepareAudioEngine = [recorder] { recorder->prepareEngine(); };
    s.startContainer = [](AppServices::StatusHandler handler) {
        DockerASRService::shared().startService([handler](DockerASRStatus status) { handler(status); });
    };
    s.stopContainer = [] { DockerASRService::shared().stopService(); };
    s.warmup = [](AppServices::WarmupStatusHandler onStatus, std::function<void(bool)> done) {
        auto &warmup = ConnectionWarmupService::shared();
        warmup.apiKeyProvider = [] { return GeminiKeyManager::shared().apiKey(); };
        warmup.idTokenProvider = [] { return idToken(); };
        warmup.onStatusChange = std::move(onStatus);
        warmup.warmup(std::move(done));
    };
    s.prewarmStream = [](const QUrl &url) { SSEClient::prewarm(url); };
    s.prewarmLLM = [](std::function<void(QString)> done) {
        NetworkSession::shared().get(Config::join(Config::llmHealthURL(), QStringLiteral("/health")),
            [done](const NetworkResult &result) { done(result.ok() ? QString() : result.error->description); }, 5.0);
    };
    s.startPresence = [] { PresenceService::shared().startPresence(); };
    s.stopPresence = [] { PresenceService::shared().stopPresence(); };

    s.isPlayingSpokenAnswer = [] {
        AudioPlayer *player = AudioPlayerService::shared().audioPlayer();
        return player && player->isPlaying();
    };
    s.stopSpokenAnswer = [] {
        if (AudioPlayer *player = AudioPlayerService::shared().audioPlayer())
            player->stop();
    };
    s.playSpokenAnswer = [](const QByteArray &audio, std::function<void()> done) {
        AudioPlayerService::shared().play(audio, std::move(done));
    };
    s.captureCurrentContext = [] { return ContextCapture::captureCurrentContext(); };
    s.captureCursorContext = []() -> std::any {
        auto context = StreamingRequestManager::captureCursorContext();
        return context ? std::any(context) : std::any();
    };
    s.setOnAudioLevel = [recorder](std::function<void(float)> callback) { recorder->setOnAudioLevel(std::move(callback)); };
    s.startRecorder = [recorder]() -> QString {
        const auto error = recorder->startRecording();
        return error ? (error->description.isEmpty() ? QStringLiteral("recorder failed") : error->description) : QString();
    };
    s.resetAudioEngine = [recorder] { recorder->resetEngine(); };
    s.audioDurationMs = [recorder] { return qint64(recorder->audioDurationMs()); };
    s.stopRecordingWithPCM = [recorder] { return recorder->stopRecordingWithPCM().pcmData; };
    s.cleanupRecording = [recorder] { recorder->cleanup(); };
    s.codeEditorApps = [] { return WorkspaceFileService::codeEditorApps; };
    s.extractWorkspacePath = [](const QString &title, const QString &app) {
        return WorkspaceFileService::shared().extractWorkspacePath(title, app);
    };
    s.scanWorkspace = [](const QString &path) {
        QStringList names;
        for (const WorkspaceFile &file : WorkspaceFileService::shared().scanWorkspace(path))
            names << file.name;
        return names;
    };
    s.createRequest = [](const std::any &context) {
        auto cursor = std::any_cast<std::shared_ptr<CursorContext>>(&context);
        auto request = StreamingRequestManager::shared().createRequest(cursor ? *cursor : nullptr);
        return request ? request->id : QUuid();
    };
    s.activeRequestCount = [] { return StreamingRequestManager::shared().activeRequestCount(); };
    s.addChunk = [](const QString &chunk, const QUuid &id) { StreamingRequestManager::shared().addChunk(chunk, id); };
    s.accumulatedText = [](const QUuid &id) -> std::optional<QString> {
        const auto request = StreamingRequestManager::shared().getRequest(id);
        return request ? std::optional<QString>(request->accumulatedText()) : std::nullopt;
    };
    s.completeRequest = [](const QUuid &id) { StreamingRequestManager::shared().completeRequest(id); };
    s.currentUserIdToken = [] { return idToken(); };
    s.transcribePCMStreaming = [transcription](const QByteArray &pcm, const QString &mode,
                                    const CapturedContext &context, std::optional<QString> token,
                                    std::function<void(const QString &)> onChunk,
                                    AppServices::TranscriptionCompletion done) {
        transcription->transcribePCMStreaming(pcm, mode, context, token, std::move(onChunk),
            [done](const TranscriptionService::Outcome &outcome) {
                if (const auto *result = std::get_if<TranscriptionResult>(&outcome))
                    done(*result, QString());
                else
                    done(std::nullopt, std::get<ServiceError>(outcome).description);
            });
    };
    s.executeAction = [](const QVariantMap &action) { ActionExecutor::shared().execute(action); };
    s.executeCommand = [](const QString &command, const std::optional<QString> &type) {
        return CommandExecutor::execute(command, type);
    };
    s.clearVoiceProfileCache = [] { VoiceProfileService::shared().clearCache(); };
    s.clipboardText = [] { return Clipboard::shared().text(); };
    s.setClipboardText = [](const QString &text) { Clipboard::shared().setText(text); };
    s.sendPasteKeystroke = [] { SyntheticInput::shared().sendPaste(); };

    s.showIncomingCallBanner = [](const IncomingCall &call, std::function<void(const IncomingCall &)> onAnswer,
                                   std::function<void(const IncomingCall &)> onDecline,
                                   std::function<void(const IncomingCall &)> onTimeout) {
        // The caller of the ringing call is the one "CallConnected" names once it is answered.
        CallService::shared().setCurrentCallerName(call.callerName);
        auto &banner = IncomingCallWindow::shared();
        banner.onAnswer = std::move(onAnswer);
        banner.onDecline = std::move(onDecline);
        banner.onTimeout = std::move(onTimeout);
        banner.show(call);
    };
    s.currentIncomingCall = [] { return IncomingCallWindow::shared().currentCall; };
    s.dismissIncomingCallBanner = [] { IncomingCallWindow::shared().dismissBanner(); };
    s.activateApplication = [mainWindow] { mainWindow->showWindow(); };
    s.answerCall = [](const QString &room, std::function<void(std::optional<QString>, QString)> done) {
        CallService::shared().answerCall(room, std::move(done));
    };
    s.endCall = [](const QString &reason) { CallService::shared().endCall(reason); };
    s.showVideoCall = [](const QString &token, const QString &room, const QString &caller) {
        if (const auto &open = CallService::shared().onShowVideoCall)
            open(token, room, caller);
    };
    s.showInCallPanel = [](const QString &caller) { InCallAssistPanel::shared().show(caller); };
    s.dismissInCallPanel = [] { InCallAssistPanel::shared().dismissPanel(); };
    s.isInCallFeedbackRunning = [] { return RellumoService::shared().isRunning(); };
    s.startInCallFeedback = [] { RellumoService::shared().start(); };
    return s;
}
