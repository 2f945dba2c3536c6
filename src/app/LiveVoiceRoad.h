/*
 * Declares the running application's implementation of VoiceRoad, through which voice requests
 * reach the desktop and the services. The recorder, transcription service and accessibility layer
 * are borrowed, while the context capture and the two executors are owned. A request id from
 * createRequest ties the later calls together: chunks are added under it, actions and commands are
 * run for it, and completeRequest ends it.
 */
#pragma once

#include "app/VoiceRoad.h"
#include "voice/ActionExecutor.h"
#include "voice/CommandExecutor.h"
#include "voice/ContextCapture.h"

// Forward declarations are enough for classes used by reference. The capture and executor headers
// are included above because those objects are members by value.
class Accessibility;
class AudioRecorder;
class SystemAutomation;
class TranscriptionService;

// The voice road of the running application: forwards to the audio player, the context capture,
// the recorder, the workspace file service, the streaming request manager, the transcription
// service, the action and command executors, the clipboard and the synthetic keyboard.
class LiveVoiceRoad : public VoiceRoad {
public:
    // The automation and accessibility are the ones the program made for the desktop; they must
    // outlive the road.
    LiveVoiceRoad(AudioRecorder &recorder, TranscriptionService &transcription, SystemAutomation &automation,
        Accessibility &accessibility);
    // Undoes the process-wide copy route that the constructor sets, so two of these objects should
    // not overlap: the first one destroyed would clear the other's route.
    ~LiveVoiceRoad() override;

    bool isPlayingSpokenAnswer() override;
    void stopSpokenAnswer() override;
    void playSpokenAnswer(const QByteArray &audio, std::function<void()> done) override;
    // The reason handler is separate from the done callback of playSpokenAnswer and is set once
    // for all answers.
    void setOnSpokenAnswerFailed(std::function<void(const QString &reason)> handler) override;
    CapturedContext captureCurrentContext(const std::shared_ptr<CursorContext> &target) override;
    std::shared_ptr<CursorContext> captureCursorContext(quint32 keyDownTime) override;
    std::shared_ptr<CursorContext> frontWindow(quint32 keyDownTime) override;
    void setOnAudioLevel(std::function<void(float)> callback) override;
    void setOnInputLost(std::function<void(const QString &reason)> callback) override;
    // An empty error means the recording has started.
    void startRecorder(std::function<void(const QString &error)> done) override;
    void resetAudioEngine() override;
    qint64 audioDurationMs() override;
    void stopRecordingWithPCM(std::function<void(const QByteArray &pcm)> done) override;
    void cleanupRecording() override;
    QStringList codeEditorApps() override;
    std::optional<QString> extractWorkspacePath(const QString &windowTitle, const QString &appName) override;
    QStringList scanWorkspace(const QString &path) override;
    // Returns a null id when no request could be made.
    QUuid createRequest(const std::shared_ptr<CursorContext> &context) override;
    int activeRequestCount() override;
    void addChunk(const QString &chunk, const QUuid &requestId) override;
    bool streamedText(const QUuid &requestId) override;
    QString deliveryNote(const QUuid &requestId) override;
    // An empty failure means success. The pasting callback is attached to the request before it is
    // completed.
    void completeRequest(const QUuid &requestId, const QString &failure, std::function<void()> pasting) override;
    void setOnRequestStopped(std::function<void(const QUuid &, const QString &)> callback) override;
    bool isStopped(const QUuid &requestId) override;
    void setOnAnswerWaiting(std::function<void(const QUuid &, const QString &, bool)> callback) override;
    void stopTyping(std::function<void()> settled) override;
    std::optional<QString> currentUserIdToken() override;
    void transcribePCMStreaming(const QByteArray &pcm, const QString &mode, const CapturedContext &context,
                                std::optional<QString> token, std::function<void(const QString &)> onStreamChunk,
                                TranscriptionCompletion done, ActionSink onAction) override;
    // For actions outside a reply. Use executeReplyAction when a request exists, so the executor
    // is given it.
    void executeAction(const QVariantMap &action, ActionDone done) override;
    void executeReplyAction(const QUuid &requestId, const QVariantMap &action, ActionDone done) override;
    void runReplyAction(const QUuid &requestId, std::function<void(ActionDone)> run) override;
    void pasteAnswer(const QUuid &requestId, const QString &text,
                     std::function<void(bool landed, const QString &status)> done) override;
    // Reports false without running anything when the request has already been stopped.
    void executeCommand(const QUuid &requestId, const QString &command, const std::optional<QString> &commandType,
                        std::function<void(bool)> done) override;
    void clearVoiceProfileCache() override;
    std::optional<QString> clipboardText() override;
    void setClipboardText(const QString &text) override;
    // Falls back to the standard keys for an unknown request.
    SyntheticInput::PasteKeys pasteKeys(const QUuid &requestId) override;
    void sendPasteKeystroke(SyntheticInput::PasteKeys keys) override;

private:
    // These three are not owned and must outlive this object.
    AudioRecorder &m_recorder;
    TranscriptionService &m_transcription;
    Accessibility &m_accessibility;
    // Built from the automation and accessibility layers passed to the constructor. The action
    // executor is also tied to the shared paste queue.
    ContextCapture m_capture;
    ActionExecutor m_actions;
    CommandExecutor m_commands;
};
