#pragma once

#include "core/CapturedContext.h"
#include "core/TranscriptionResult.h"
#include "platform/SyntheticInput.h"
#include "voice/CursorContext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// What the application delegate asks of the voice road for one request: the spoken answer, the
// context capture, the recorder, the workspace of a code editor, the streaming request that types
// the answer, the transcription, the actions and commands of an answer and the clipboard paste.
class VoiceRoad {
public:
    using TranscriptionCompletion = std::function<void(std::optional<TranscriptionResult>, QString error)>;

    virtual ~VoiceRoad() = default;

    virtual bool isPlayingSpokenAnswer() = 0;
    virtual void stopSpokenAnswer() = 0;
    virtual void playSpokenAnswer(const QByteArray &audio, std::function<void()> done) = 0;
    // Called on the main thread, with the readable reason, for every spoken answer (of any part of
    // the program) that could not be played to its end.
    virtual void setOnSpokenAnswerFailed(std::function<void(const QString &reason)> handler) = 0;

    // Both captures run off the main thread. The context capture reads the target's focused
    // element (when given) instead of searching for it again.
    virtual CapturedContext captureCurrentContext(const std::shared_ptr<CursorContext> &target) = 0;
    // The insertion target of the front application; nullptr when there is none. keyDownTime: the X
    // server's time of the press (0 when not known); a window this program brought forward after
    // it is not taken for the user's.
    virtual std::shared_ptr<CursorContext> captureCursorContext(quint32 keyDownTime) = 0;
    // The front application and its window from the window system alone (no element): quick while
    // the application is busy; what a press's speech is sent with when its capture comes too late.
    // nullptr when there is none. Off the main thread.
    virtual std::shared_ptr<CursorContext> frontWindow(quint32 keyDownTime) = 0;

    virtual void setOnAudioLevel(std::function<void(float)> callback) = 0;
    // Called on the main thread, with the reason, when the input dies under a running recording;
    // what came before is still handed over at the stop.
    virtual void setOnInputLost(std::function<void(const QString &reason)> callback) = 0;
    // The recorder talks to the sound server off the main thread. done runs on the main queue,
    // never inline: empty text when the recorder started, else the readable failure.
    virtual void startRecorder(std::function<void(const QString &error)> done) = 0;
    virtual void resetAudioEngine() = 0;
    // The length of the recording last stopped.
    virtual qint64 audioDurationMs() = 0;
    // done runs on the main thread with what was recorded: at once when nothing is pending, else
    // later from the main queue. A stop asked for while the start is pending ends the recording
    // once it has started.
    virtual void stopRecordingWithPCM(std::function<void(const QByteArray &pcm)> done) = 0;
    virtual void cleanupRecording() = 0;

    virtual QStringList codeEditorApps() = 0;
    virtual std::optional<QString> extractWorkspacePath(const QString &windowTitle, const QString &appName) = 0;
    virtual QStringList scanWorkspace(const QString &path) = 0;

    // A new streaming request typing into the context; a null id when none could be made.
    virtual QUuid createRequest(const std::shared_ptr<CursorContext> &context) = 0;
    virtual int activeRequestCount() = 0;
    // Any thread.
    virtual void addChunk(const QString &chunk, const QUuid &requestId) = 0;
    // Whether a request has kept any streamed text; false when the request is unknown.
    virtual bool streamedText(const QUuid &requestId) = 0;
    // Where the request's answer is when it was not seen to land in its field (for the status
    // line); empty when it landed or the request is unknown.
    virtual QString deliveryNote(const QUuid &requestId) = 0;
    // Blocks until the request's final batch is typed or pasted; never called on the main thread.
    // failure: empty when the request succeeded; otherwise it ended in an error, is shown as failed
    // (never as done) and its label names the failure ("Failed", "Nothing heard").
    // pasting runs (on any thread) when the request's held-back text starts being pasted and its
    // field watched.
    virtual void completeRequest(const QUuid &requestId, const QString &failure, std::function<void()> pasting) = 0;
    // Called on the main thread when the user stops a request (its pill's Stop), with the
    // application's name.
    virtual void setOnRequestStopped(std::function<void(const QUuid &requestId, const QString &appName)> callback) = 0;
    // Whether the user has stopped the request; false for one unknown.
    virtual bool isStopped(const QUuid &requestId) = 0;
    // Called on the main thread when a request begins (waiting true) or stops waiting for an
    // earlier answer into the same window to land, with the application's name.
    virtual void setOnAnswerWaiting(std::function<void(const QUuid &requestId, const QString &appName, bool waiting)> callback) = 0;
    // The application is quitting: nothing more is typed or pasted, every request is stopped and
    // nothing waits on the main loop for them any more. settled, when given, runs on the main
    // thread once the pastes have given back what they borrowed from the clipboard (in seconds).
    virtual void stopTyping(std::function<void()> settled) = 0;

    virtual std::optional<QString> currentUserIdToken() = 0;
    // onStreamChunk and done run on any thread.
    // onAction, when given, takes each action of the reply (with the reply's id) on the stream's
    // thread as it is read, in its place among the chunks; the stream reads on once it returns.
    using ActionSink = std::function<void(const QVariantMap &action, const QUuid &reply)>;
    virtual void transcribePCMStreaming(const QByteArray &pcm, const QString &mode, const CapturedContext &context,
                                        std::optional<QString> token,
                                        std::function<void(const QString &)> onStreamChunk,
                                        TranscriptionCompletion done, ActionSink onAction) = 0;

    // done on the main thread with whether the action or command succeeded; later when it runs a
    // helper program or waits for its text to land. note: for the status line when the user must
    // know where the action left things (typed text waiting on the clipboard); else empty.
    using ActionDone = std::function<void(bool ok, const QString &note)>;
    // Off the main thread, on the reply's stream: the request's text read before the action goes
    // in first, then run carries the action out on the main thread and answers its argument; returns
    // once it has (bounded). The request's label follows the action's outcome.
    virtual void runReplyAction(const QUuid &requestId, std::function<void(ActionDone)> run) = 0;
    // Main thread: the whole answer of a request that streamed nothing, pasted into the request's
    // own target in its turn. done (main thread) once the paste ended: landed, or the status that
    // tells the user where the answer is; neither for a cancelled request.
    virtual void pasteAnswer(const QUuid &requestId, const QString &text,
                             std::function<void(bool landed, const QString &status)> done) = 0;
    virtual void executeAction(const QVariantMap &action, ActionDone done) = 0;
    // Main thread: an action of the reply to a voice request, carried out for that request: its
    // typed text goes into the request's field, and nothing of it that still waits its turn runs
    // once the request is stopped.
    virtual void executeReplyAction(const QUuid &requestId, const QVariantMap &action, ActionDone done) = 0;
    // Main thread: a text command of the reply to a voice request; nothing runs (done(false))
    // once the request is stopped.
    virtual void executeCommand(const QUuid &requestId, const QString &command,
                                const std::optional<QString> &commandType, std::function<void(bool)> done) = 0;
    virtual void clearVoiceProfileCache() = 0;

    virtual std::optional<QString> clipboardText() = 0;
    virtual void setClipboardText(const QString &text) = 0;
    // The keys that paste into the request's target (a terminal has its own).
    virtual SyntheticInput::PasteKeys pasteKeys(const QUuid &requestId) = 0;
    virtual void sendPasteKeystroke(SyntheticInput::PasteKeys keys) = 0;
};
