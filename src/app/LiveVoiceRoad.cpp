/*
 * Carries a voice request from recording through transcription to the pasted answer or executed
 * action, by forwarding each step to the service that does it. Requests live in the shared
 * StreamingRequestManager and are named here by id, so most request methods first look the id up
 * and have an answer ready for an unknown one. The manager's paste queue is shared by answers,
 * actions, Copy buttons and paste keys, which keeps their clipboard use in turn. Service results
 * are turned into plain strings, flags and optionals for the caller.
 */
#include "app/LiveVoiceRoad.h"

#include "accounts/FirebaseAuthService.h"
#include "notes/WorkspaceFileService.h"
#include "personalisation/VoiceProfileService.h"
#include "platform/AudioPlayer.h"
#include "platform/Clipboard.h"
#include "platform/SyntheticInput.h"
#include "voice/ActionExecutor.h"
#include "voice/AudioPlayerService.h"
#include "recording/AudioRecorder.h"
#include "voice/CommandExecutor.h"
#include "voice/ContextCapture.h"
#include "voice/StreamingRequestManager.h"
#include "voice/TranscriptionService.h"

// The action executor gets the same paste queue that streamed answers use, so its pastes take
// their turn with them.
LiveVoiceRoad::LiveVoiceRoad(AudioRecorder &recorder, TranscriptionService &transcription, SystemAutomation &automation,
    Accessibility &accessibility)
    : m_recorder(recorder)
    , m_transcription(transcription)
    , m_accessibility(accessibility)
    , m_capture(automation, accessibility)
    , m_actions(automation, accessibility, StreamingRequestManager::shared().pasteQueue())
    , m_commands(automation)
{
    // The Copy buttons' copies wait for the paste under way, which would otherwise read them or
    // put an older clipboard back over them.
    Clipboard::setCopyRoute([](const QString &text) {
        StreamingRequestManager::shared().pasteQueue().leaveOnClipboard(text.toUtf8());
    });
}

LiveVoiceRoad::~LiveVoiceRoad()
{
    // The route is process-wide and was set by the constructor. Clearing it ends the redirection
    // of copies together with this object.
    Clipboard::setCopyRoute({});
}

bool LiveVoiceRoad::isPlayingSpokenAnswer()
{
    // The player may be null, which counts as not playing.
    AudioPlayer *player = AudioPlayerService::shared().audioPlayer();
    return player && player->isPlaying();
}

void LiveVoiceRoad::stopSpokenAnswer()
{
    if (AudioPlayer *player = AudioPlayerService::shared().audioPlayer())
        player->stop();
}

void LiveVoiceRoad::playSpokenAnswer(const QByteArray &audio, std::function<void()> done)
{
    AudioPlayerService::shared().play(audio, std::move(done));
}

void LiveVoiceRoad::setOnSpokenAnswerFailed(std::function<void(const QString &)> handler)
{
    AudioPlayerService::shared().setFailureHandler(std::move(handler));
}

CapturedContext LiveVoiceRoad::captureCurrentContext(const std::shared_ptr<CursorContext> &target)
{
    // The capture gets a plain pointer, null when there is no target. The caller's shared pointer
    // keeps the target alive during the call.
    return m_capture.captureCurrentContext(target.get());
}

std::shared_ptr<CursorContext> LiveVoiceRoad::captureCursorContext(quint32 keyDownTime)
{
    return StreamingRequestManager::captureCursorContext(m_accessibility, keyDownTime);
}

std::shared_ptr<CursorContext> LiveVoiceRoad::frontWindow(quint32 keyDownTime)
{
    return CursorContext::frontWindow(m_accessibility, keyDownTime);
}

void LiveVoiceRoad::setOnAudioLevel(std::function<void(float)> callback)
{
    m_recorder.setOnAudioLevel(std::move(callback));
}

void LiveVoiceRoad::setOnInputLost(std::function<void(const QString &)> callback)
{
    m_recorder.setOnInputLost(std::move(callback));
}

// Turns the recorder's optional error into a string where empty means started.
void LiveVoiceRoad::startRecorder(std::function<void(const QString &error)> done)
{
    m_recorder.startRecording([done = std::move(done)](const std::optional<ServiceError> &error) {
        if (!done)
            return;
        if (!error)
            done(QString());
        else
            done(error->description.isEmpty() ? QStringLiteral("recorder failed") : error->description);
    });
}

void LiveVoiceRoad::resetAudioEngine()
{
    m_recorder.resetEngine();
}

qint64 LiveVoiceRoad::audioDurationMs()
{
    return qint64(m_recorder.audioDurationMs());
}

void LiveVoiceRoad::stopRecordingWithPCM(std::function<void(const QByteArray &pcm)> done)
{
    // Passes on just the PCM bytes of the stop result. A missing callback is allowed, and the
    // recorder is still stopped.
    m_recorder.stopRecordingWithPCM([done = std::move(done)](const AudioRecorder::StopResult &r) {
        if (done)
            done(r.pcmData);
    });
}

void LiveVoiceRoad::cleanupRecording()
{
    m_recorder.cleanup();
}

QStringList LiveVoiceRoad::codeEditorApps()
{
    return WorkspaceFileService::codeEditorApps;
}

std::optional<QString> LiveVoiceRoad::extractWorkspacePath(const QString &windowTitle, const QString &appName)
{
    return WorkspaceFileService::shared().extractWorkspacePath(windowTitle, appName);
}

// Reduces the scanned files to their names, in the order the scan returned them, so two files with
// the same name in different folders both appear.
QStringList LiveVoiceRoad::scanWorkspace(const QString &path)
{
    QStringList names;
    for (const WorkspaceFile &file : WorkspaceFileService::shared().scanWorkspace(path))
        names << file.name;
    return names;
}

QUuid LiveVoiceRoad::createRequest(const std::shared_ptr<CursorContext> &context)
{
    const auto request = StreamingRequestManager::shared().createRequest(context);
    // A null id tells the caller that no request was made. The lookups below treat an id the
    // manager does not know as having no text, no note and no stop.
    return request ? request->id : QUuid();
}

int LiveVoiceRoad::activeRequestCount()
{
    return StreamingRequestManager::shared().activeRequestCount();
}

void LiveVoiceRoad::addChunk(const QString &chunk, const QUuid &requestId)
{
    StreamingRequestManager::shared().addChunk(chunk, requestId);
}

bool LiveVoiceRoad::streamedText(const QUuid &requestId)
{
    const auto request = StreamingRequestManager::shared().getRequest(requestId);
    // False covers both an unknown request and one that has not received text yet.
    return request && request->hasText();
}

QString LiveVoiceRoad::deliveryNote(const QUuid &requestId)
{
    const auto request = StreamingRequestManager::shared().getRequest(requestId);
    return request ? request->outcomeNote() : QString();
}

// Ends a request, with an empty failure meaning success. For example, "timeout" is stored as the
// reason and completes the request as failed, while an empty string completes it normally.
void LiveVoiceRoad::completeRequest(const QUuid &requestId, const QString &failure, std::function<void()> pasting)
{
    StreamingRequestManager &manager = StreamingRequestManager::shared();
    // Reason and pasting callback must be in place before completeRequest below, since completing
    // may already use them. If the id is unknown both are dropped, and the manager is still told
    // to complete.
    if (const auto request = manager.getRequest(requestId)) {
        request->setFailureReason(failure);
        request->setOnPasting(std::move(pasting));
    }
    manager.completeRequest(requestId, !failure.isEmpty());
}

void LiveVoiceRoad::setOnRequestStopped(std::function<void(const QUuid &, const QString &)> callback)
{
    StreamingRequestManager::shared().setOnStopped(std::move(callback));
}

bool LiveVoiceRoad::isStopped(const QUuid &requestId)
{
    const auto request = StreamingRequestManager::shared().getRequest(requestId);
    // An unknown id counts as not stopped, so a command for a request the manager does not hold
    // still runs.
    return request && request->isCancelled();
}

void LiveVoiceRoad::setOnAnswerWaiting(std::function<void(const QUuid &, const QString &, bool)> callback)
{
    StreamingRequestManager::shared().setOnWaiting(std::move(callback));
}

void LiveVoiceRoad::stopTyping(std::function<void()> settled)
{
    StreamingRequestManager::shared().stopTyping(std::move(settled));
}

std::optional<QString> LiveVoiceRoad::currentUserIdToken()
{
    // An empty token is reported as no token, the same as being signed out.
    if (const auto user = FirebaseAuthService::shared().currentUser(); user && !user->idToken.isEmpty())
        return user->idToken;
    return std::nullopt;
}

void LiveVoiceRoad::transcribePCMStreaming(const QByteArray &pcm, const QString &mode, const CapturedContext &context,
                                           std::optional<QString> token,
                                           std::function<void(const QString &)> onStreamChunk,
                                           TranscriptionCompletion done, ActionSink onAction)
{
    m_transcription.transcribePCMStreaming(pcm, mode, context, token, std::move(onStreamChunk),
        [done](const TranscriptionService::Outcome &outcome) {
            // The outcome holds either a result or an error. The caller gets the result with an
            // empty string, or no result with the error's description, and can tell the two apart
            // by the optional.
            if (const auto *result = std::get_if<TranscriptionResult>(&outcome))
                done(*result, QString());
            else
                done(std::nullopt, std::get<ServiceError>(outcome).description);
        },
        std::move(onAction));
}

void LiveVoiceRoad::runReplyAction(const QUuid &requestId, std::function<void(ActionDone)> run)
{
    StreamingRequestManager::shared().runAction(requestId, std::move(run));
}

void LiveVoiceRoad::pasteAnswer(
    const QUuid &requestId, const QString &text, std::function<void(bool landed, const QString &status)> done)
{
    // Only the landing value "landed" counts as success. The other landings become false, with the
    // status text left to explain them.
    StreamingRequestManager::shared().pasteAnswer(requestId, text, [done](const DeferredPaste::Outcome &outcome) {
        done(outcome.landing == DeferredPaste::Landing::landed, outcome.status);
    });
}

void LiveVoiceRoad::executeAction(const QVariantMap &action, ActionDone done)
{
    // Runs an action that belongs to no request, so none is handed to the executor.
    m_actions.execute(action, [done = std::move(done)](const AutomationResult &r) {
        if (done)
            done(r.ok, r.note);
    });
}

void LiveVoiceRoad::executeReplyAction(const QUuid &requestId, const QVariantMap &action, ActionDone done)
{
    m_actions.execute(
        action,
        [done = std::move(done)](const AutomationResult &r) {
            if (done)
                done(r.ok, r.note);
        },
        StreamingRequestManager::shared().getRequest(requestId));
}

void LiveVoiceRoad::executeCommand(const QUuid &requestId, const QString &command,
    const std::optional<QString> &commandType, std::function<void(bool)> done)
{
    // A command must not start once its request has been stopped. The caller still gets an answer,
    // false, so it is not left waiting. The check is made once, before the start, and does not
    // interrupt a command already running.
    if (isStopped(requestId)) {
        if (done)
            done(false);
        return;
    }
    m_commands.execute(command, commandType, std::move(done));
}

void LiveVoiceRoad::clearVoiceProfileCache()
{
    VoiceProfileService::shared().clearCache();
}

std::optional<QString> LiveVoiceRoad::clipboardText()
{
    return Clipboard::shared().text();
}

void LiveVoiceRoad::setClipboardText(const QString &text)
{
    // In turn with the pastes, whose keys would otherwise read it (a Copy button's copy too).
    StreamingRequestManager::shared().pasteQueue().leaveOnClipboard(text.toUtf8());
}

SyntheticInput::PasteKeys LiveVoiceRoad::pasteKeys(const QUuid &requestId)
{
    const auto request = StreamingRequestManager::shared().getRequest(requestId);
    // The keys depend on the window the request was made for, which its cursor context knows.
    // Without a request the standard keys are used.
    return request ? request->cursorContext->pasteKeys() : SyntheticInput::PasteKeys::standard;
}

void LiveVoiceRoad::sendPasteKeystroke(SyntheticInput::PasteKeys keys)
{
    // The next paste's text waits as long as after the longest answer's keys.
    constexpr int longestWait = 1000;
    // The wait is worked out for a length of 1000, whatever text is really on the clipboard,
    // because this call is given the keys but not the text.
    StreamingRequestManager::shared().pasteQueue().pressPasteKeys(keys, DeferredPaste::pasteWaitMs(longestWait));
}
