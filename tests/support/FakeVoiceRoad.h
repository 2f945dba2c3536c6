#pragma once

#include "app/VoiceRoad.h"
#include "core/Dispatch.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <atomic>
#include <mutex>
#include <utility>

// A voice road answered from the fields below. Every operation is recorded through `log` (from
// whichever thread it runs on); the transcription keeps its chunk sink and completion so the test
// delivers the answer. `cursor` is the insertion target the capture finds when `hasCursor` is set.
class FakeVoiceRoad : public VoiceRoad {
public:
    explicit FakeVoiceRoad(std::function<void(const QString &)> log = {}) : m_log(std::move(log)) {}

    // Answers.
    bool playing = false;
    CapturedContext context;
    std::function<CapturedContext()> contextCapture; // replaces `context` when set
    bool hasCursor = true;
    std::shared_ptr<CursorContext> cursor;
    QString recorderError; // empty: the recorder starts
    QByteArray pcm = QByteArray(64000, 'x');
    std::atomic<int> activeRequests{0};
    std::optional<QString> typedText;
    bool commandOK = true;
    QStringList failingActionTypes; // actions of these types answer failure
    std::optional<QString> clipboard;
    QStringList editors;
    std::function<std::optional<QString>(const QString &, const QString &)> workspacePath;
    QStringList workspaceFiles;
    // Runs inside scanWorkspace (on the caller's thread) before it returns, e.g. to hold it up.
    std::function<void()> scanHook;

    // What happened.
    std::shared_ptr<CursorContext> requestedCursor;
    TranscriptionCompletion transcriptionDone;
    std::function<void(const QString &)> chunkSink;
    QByteArray sentPCM; // the last recording sent
    QList<QByteArray> sentRecordings; // every one, in order
    QList<std::shared_ptr<CursorContext>> requestedCursors;
    CapturedContext sentContext;
    std::optional<QString> sentToken;
    QList<QVariantMap> actions;

    bool isPlayingSpokenAnswer() override { return playing; }
    void stopSpokenAnswer() override
    {
        playing = false;
        log("stopSpokenAnswer");
    }
    void playSpokenAnswer(const QByteArray &audio, std::function<void()>) override { log("play:" + QString(audio)); }
    std::function<void(const QString &)> onSpokenAnswerFailed;
    void setOnSpokenAnswerFailed(std::function<void(const QString &)> handler) override
    {
        onSpokenAnswerFailed = std::move(handler);
    }
    CapturedContext captureCurrentContext(const std::shared_ptr<CursorContext> &target) override
    {
        contextTarget = target;
        ++capturesRunning;
        const CapturedContext c = contextCapture ? contextCapture() : context;
        --capturesRunning;
        return c;
    }
    // The insertion target the context capture was given.
    std::shared_ptr<CursorContext> contextTarget;
    // Captures still running on their thread; the fake must outlive them.
    std::atomic<int> capturesRunning{0};
    // The key-down times the two captures were asked for, in order.
    QList<quint32> cursorCaptureTimes() const
    {
        std::lock_guard lock(m_timesMutex);
        return m_cursorCaptureTimes;
    }
    QList<quint32> frontWindowTimes() const
    {
        std::lock_guard lock(m_timesMutex);
        return m_frontWindowTimes;
    }
    std::shared_ptr<CursorContext> captureCursorContext(quint32 keyDownTime) override
    {
        {
            std::lock_guard lock(m_timesMutex);
            m_cursorCaptureTimes << keyDownTime;
        }
        return hasCursor ? cursor : nullptr;
    }
    // The window system's answer: `front` when `hasCursor` is set.
    std::shared_ptr<CursorContext> front;
    std::atomic<int> frontWindowReads{0};
    std::function<void()> frontHook; // runs inside frontWindow() before it returns, e.g. to hold it up
    std::shared_ptr<CursorContext> frontWindow(quint32 keyDownTime) override
    {
        {
            std::lock_guard lock(m_timesMutex);
            m_frontWindowTimes << keyDownTime;
        }
        ++frontWindowReads;
        if (frontHook)
            frontHook();
        return hasCursor ? front : nullptr;
    }
    void setOnAudioLevel(std::function<void(float)>) override {}
    std::function<void(const QString &)> onInputLost;
    void setOnInputLost(std::function<void(const QString &)> callback) override { onInputLost = std::move(callback); }
    // The recorder answers on the main queue, in the order it was asked. With holdRecorderStart
    // a start stays pending (a sound server that hangs) and what is asked after it waits behind
    // it until releaseRecorder(). A stop hands over `pcm` only when a start succeeded.
    bool holdRecorderStart = false;
    void startRecorder(std::function<void(const QString &error)> done) override
    {
        log("startRecorder");
        recorderStep([this, done = std::move(done)] {
            const QString error = recorderError;
            m_recorderRunning = error.isEmpty();
            Dispatch::main([done, error] { done(error); });
        });
    }
    void resetAudioEngine() override { log("resetAudioEngine"); }
    qint64 audioDurationMs() override { return 2000; }
    void stopRecordingWithPCM(std::function<void(const QByteArray &pcm)> done) override
    {
        log("stopRecordingWithPCM");
        recorderStep([this, done = std::move(done)] {
            const QByteArray recorded = m_recorderRunning ? pcm : QByteArray();
            m_recorderRunning = false;
            Dispatch::main([done, recorded] { done(recorded); });
        });
    }
    // Ends the hold: the held start answers, then whatever waited behind it.
    void releaseRecorder()
    {
        holdRecorderStart = false;
        const QList<std::function<void()>> held = std::exchange(m_heldRecorderSteps, {});
        for (const auto &step : held)
            step();
    }
    int heldRecorderSteps() const { return int(m_heldRecorderSteps.size()); }
    void cleanupRecording() override { log("cleanupRecording"); }
    QStringList codeEditorApps() override { return editors; }
    std::optional<QString> extractWorkspacePath(const QString &title, const QString &app) override
    {
        return workspacePath ? workspacePath(title, app) : std::nullopt;
    }
    QStringList scanWorkspace(const QString &) override
    {
        if (scanHook)
            scanHook();
        return workspaceFiles;
    }
    QUuid createRequest(const std::shared_ptr<CursorContext> &context) override
    {
        log("createRequest");
        requestedCursor = context;
        requestedCursors << context;
        ++activeRequests;
        const QUuid id = QUuid::createUuid();
        createdRequests << id;
        return id;
    }
    QList<QUuid> createdRequests;
    int activeRequestCount() override { return activeRequests.load(); }
    void addChunk(const QString &chunk, const QUuid &) override { log("chunk:" + chunk); }
    bool streamedText(const QUuid &) override { return typedText && !typedText->isEmpty(); }
    // Where the answer is when it did not land; empty when it did.
    QString note;
    QString deliveryNote(const QUuid &) override { return note; }
    // The request's held-back text is pasted when it completes: the pasting callback runs.
    bool pastesOnComplete = false;
    void completeRequest(const QUuid &, const QString &failure, std::function<void()> pasting) override
    {
        log("completeRequest");
        if (!failure.isEmpty()) {
            log("requestFailed");
            log("failure:" + failure);
        }
        if (pastesOnComplete && pasting)
            pasting();
        --activeRequests;
    }
    // The pill's Stop, as the live road reports it: the request is stopped at once and the
    // program is told on the main queue.
    QSet<QUuid> stoppedRequests;
    std::function<void(const QUuid &, const QString &)> onRequestStopped;
    void setOnRequestStopped(std::function<void(const QUuid &, const QString &)> callback) override
    {
        onRequestStopped = std::move(callback);
    }
    bool isStopped(const QUuid &requestId) override { return stoppedRequests.contains(requestId); }
    void stop(const QUuid &requestId, const QString &app)
    {
        stoppedRequests.insert(requestId);
        Dispatch::main([this, requestId, app] {
            if (onRequestStopped)
                onRequestStopped(requestId, app);
        });
    }
    // What the program does when a request begins or stops waiting for an earlier answer.
    std::function<void(const QUuid &, const QString &, bool)> onAnswerWaiting;
    void setOnAnswerWaiting(std::function<void(const QUuid &, const QString &, bool)> callback) override
    {
        onAnswerWaiting = std::move(callback);
    }
    // The last stopTyping's settled, for the test to run when the pastes would have given back.
    std::function<void()> typingSettled;
    void stopTyping(std::function<void()> settled) override
    {
        log("stopTyping");
        typingSettled = std::move(settled);
    }
    std::optional<QString> currentUserIdToken() override { return QStringLiteral("token-1"); }
    void transcribePCMStreaming(const QByteArray &p, const QString &, const CapturedContext &c,
                                std::optional<QString> token, std::function<void(const QString &)> onChunk,
                                TranscriptionCompletion done, ActionSink onAction) override
    {
        sentRecordings << p;
        sentPCM = p;
        sentContext = c;
        sentToken = token;
        chunkSink = std::move(onChunk);
        transcriptionDone = std::move(done);
        actionSink = std::move(onAction);
    }
    // The reply's action sink the program gave with the last request.
    ActionSink actionSink;
    // Each action run in its reply: the request it belongs to, in order. The run is carried out on
    // the main queue, as the live road does; replyActionOutcomes gets what it answered.
    QList<QUuid> replyActionRequests;
    QList<std::pair<bool, QString>> replyActionOutcomes;
    void runReplyAction(const QUuid &requestId, std::function<void(ActionDone)> run) override
    {
        log("replyAction");
        replyActionRequests << requestId;
        if (stoppedRequests.contains(requestId)) {
            log("replyAction dropped");
            return;
        }
        Dispatch::main([this, run = std::move(run)] {
            run([this](bool ok, const QString &note) { replyActionOutcomes << std::pair{ok, note}; });
        });
    }
    // What a whole answer's paste into its target ends with (landed, status); held back while
    // holdPasteAnswer is set, until the test runs heldPasteAnswer.
    std::pair<bool, QString> pasteAnswerOutcome{
        false, QStringLiteral("📋 TextEdit could not be checked: the answer is on the clipboard (Ctrl+V)")};
    bool holdPasteAnswer = false;
    std::function<void()> heldPasteAnswer;
    void pasteAnswer(const QUuid &, const QString &text, std::function<void(bool, const QString &)> done) override
    {
        log("pasteAnswer:" + text);
        log("paste");
        auto answer = [done, outcome = pasteAnswerOutcome] { done(outcome.first, outcome.second); };
        if (holdPasteAnswer)
            heldPasteAnswer = answer;
        else
            answer();
    }
    // The note an action of that type answers with.
    QHash<QString, QString> actionNotes;
    // Actions answer only when heldActionAnswers are run (a typed text lands seconds later).
    bool holdActionAnswers = false;
    QList<std::function<void()>> heldActionAnswers;
    void executeAction(const QVariantMap &action, ActionDone done) override
    {
        actions << action;
        const QString type = action.value("type").toString();
        if (!done)
            return;
        auto answer = [done, ok = !failingActionTypes.contains(type), note = actionNotes.value(type)] { done(ok, note); };
        if (holdActionAnswers)
            heldActionAnswers << answer;
        else
            answer();
    }
    // The request each reply action was carried out for, in order.
    QList<QUuid> replyActionTargets;
    void executeReplyAction(const QUuid &requestId, const QVariantMap &action, ActionDone done) override
    {
        replyActionTargets << requestId;
        executeAction(action, std::move(done));
    }
    // The request each command was carried out for, in order.
    QList<QUuid> commandTargets;
    void executeCommand(const QUuid &requestId, const QString &command, const std::optional<QString> &type,
                        std::function<void(bool)> done) override
    {
        commandTargets << requestId;
        if (stoppedRequests.contains(requestId)) {
            log("command dropped:" + command);
            if (done)
                done(false);
            return;
        }
        log("command:" + command + "|" + type.value_or("-"));
        if (done)
            done(commandOK);
    }
    void clearVoiceProfileCache() override { log("clearVoiceProfileCache"); }
    std::optional<QString> clipboardText() override { return clipboard; }
    void setClipboardText(const QString &text) override
    {
        clipboard = text;
        log("clipboard:" + text);
    }
    SyntheticInput::PasteKeys keys = SyntheticInput::PasteKeys::standard;
    SyntheticInput::PasteKeys pasteKeys(const QUuid &) override { return keys; }
    void sendPasteKeystroke(SyntheticInput::PasteKeys k) override
    {
        log(k == SyntheticInput::PasteKeys::terminal ? "terminal paste" : "paste");
    }

private:
    void recorderStep(std::function<void()> step)
    {
        if (holdRecorderStart || !m_heldRecorderSteps.isEmpty())
            m_heldRecorderSteps << std::move(step);
        else
            step();
    }
    bool m_recorderRunning = false;
    QList<std::function<void()>> m_heldRecorderSteps;
    mutable std::mutex m_timesMutex;
    QList<quint32> m_cursorCaptureTimes;
    QList<quint32> m_frontWindowTimes;

    void log(const QString &call)
    {
        if (m_log)
            m_log(call);
    }
    std::function<void(const QString &)> m_log;
};
