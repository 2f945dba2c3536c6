// The trigger key, the recording of one voice request and the handling of its result.
#include "app/AppDelegate.h"

#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/Scheduler.h"
#include "design/DesignColors.h"
#include "platform/KeyTap.h"
#include "platform/PulseClient.h"
#include "platform/TriggerKey.h"
#include "voice/OverlayWindow.h"
#include "voice/StreamingRequest.h"

#include <QRegularExpression>

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

// The longest a request from a code editor waits for the project's file list.
constexpr double workspaceScanBound = 0.3;
// The longest a release waits for its press's capture of the insertion target. A busy application
// answers each accessibility call of the capture only at that call's 1 s limit, so the capture
// may come seconds after the key went up; after this long what was said goes with what the window
// system knows (the application and its window), and the answer is pasted there.
constexpr double captureWaitBound = 3.0;

void say(const QString &line)
{
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Something was said and the assistant answered with no text (and no spoken answer).
bool answeredNothing(const TranscriptionResult &r)
{
    // A view trims without copying: the text may be megabytes. An action is an answer.
    return !r.isVoiceResponse && r.actionCount == 0 && !QStringView(r.transcript).trimmed().isEmpty()
        && QStringView(r.text).trimmed().isEmpty();
}

const QString noAnswerText = QStringLiteral("❌ The assistant gave no answer");

// What the request's pill says went wrong, as the status line does; empty when it succeeded.
QString failureOf(const std::optional<TranscriptionResult> &result)
{
    if (!result)
        return QStringLiteral("Failed");
    if (answeredNothing(*result))
        return QStringLiteral("No answer");
    const TranscriptionResult &r = *result;
    if (!r.isVoiceResponse && r.actionCount == 0 && QStringView(r.transcript).trimmed().isEmpty()
        && QStringView(r.text).trimmed().isEmpty())
        return QStringLiteral("Nothing heard");
    return {};
}

QString plural(int n, const QString &word)
{
    return QString::number(n) + " " + word + (n == 1 ? "" : "s");
}

} // namespace

void AppDelegate::setupGlobalEventTap()
{
    if (!m_keyTap)
        return;
    QPointer<AppDelegate> self = weakSelf();
    m_keyTap->onTriggerChanged = [self](bool down, quint32 time) {
        // Transitions are handled from the main queue, never inside the tap's own callback.
        Dispatch::main([self, down, time] {
            if (self)
                self->handleTriggerChanged(down, time);
        });
    };
    if (m_keyTap->install()) {
        m_services.windows.updateStatus(readyText(), DesignColors::primary());
    } else {
        m_keyTap->onTriggerChanged = nullptr;
        m_services.windows.updateStatus(QStringLiteral("❌ Failed to setup key monitoring"), DesignColors::red());
    }
}

void AppDelegate::handleTriggerChanged(bool down, quint32 time)
{
    // Repeated reports of the same state (other modifiers while the trigger is held) change nothing.
    if (down && !fnKeyDown) {
        fnKeyDown = true;
        startRecording(time);
    } else if (!down && fnKeyDown) {
        fnKeyDown = false;
        stopRecordingAndTranscribe();
    }
}

void AppDelegate::startRecording(quint32 keyDownTime)
{
    if (isRecording)
        return;
    if (isStartingRecording) {
        say(QStringLiteral("⚠️ startRecording already in progress – ignoring duplicate"));
        return;
    }
    if (!isAppReady()) {
        say(QStringLiteral("⚠️ App not ready yet - ignoring recording request"));
        m_services.windows.updateStatus(QStringLiteral("⏳ Still loading, please wait..."), DesignColors::orange());
        return;
    }
    isStartingRecording = true;

    bool wasPlayingTTS = false;
    if (m_services.voice.isPlayingSpokenAnswer()) {
        say(QStringLiteral("🔇 Stopping TTS playback for new request"));
        m_services.voice.stopSpokenAnswer();
        wasPlayingTTS = true;
    }

    // Presses that never got to a recording are over; one whose recording is on its way or waits
    // for its capture goes on beside this one.
    std::erase_if(m_presses, [](const auto &entry) { return !entry.second.stopAsked && !entry.second.held; });
    // This press's contexts: earlier captures are never used for it.
    const quint64 press = ++m_pressSerial;
    m_presses[press] = Press{};
    capturedContext.reset();
    capturedCursorContext.reset();
    m_captureArrived = false;
    QPointer<AppDelegate> self = weakSelf();
    VoiceRoad *voice = &m_services.voice;
    // What the window system knows of the target, read apart from the capture, which a busy
    // application can hold up for seconds. Both read the window the key went down in, also when
    // this program has brought another window forward since (an earlier answer's paste).
    Dispatch::waiting([self, press, voice, keyDownTime] {
        std::shared_ptr<CursorContext> front = voice->frontWindow(keyDownTime);
        Dispatch::main([self, press, front] {
            if (self)
                self->frontWindowArrived(press, front);
        });
    });
    Dispatch::waiting([self, press, voice, keyDownTime] {
        // The insertion target first, before anything can move the focus; the context capture
        // reads the target's element instead of searching for it again.
        std::shared_ptr<CursorContext> cursor = voice->captureCursorContext(keyDownTime);
        CapturedContext context = voice->captureCurrentContext(cursor);
        Dispatch::main([self, press, context, cursor] {
            if (!self)
                return;
            const auto it = self->m_presses.find(press);
            if (it == self->m_presses.end())
                return; // the press is over: it sent nothing, or gave up waiting
            Press &p = it->second;
            p.captured = true;
            p.context = context;
            p.cursor = cursor;
            if (press == self->m_pressSerial) {
                self->capturedContext = context;
                self->capturedCursorContext = cursor;
                self->m_captureArrived = true;
                if (self->isRecording && self->m_inputLostPress != press)
                    self->showRecordingIn(context);
            }
            if (p.held) {
                const Press released = std::move(p);
                self->m_presses.erase(it);
                self->sendRecording(released.pcm, released.durationMs, released);
            }
        });
    });

    if (wasPlayingTTS) {
        Scheduler::shared().after(0.08, [self] {
            if (self)
                self->startRecorder(true);
        });
    } else {
        startRecorder(false);
    }
}

void AppDelegate::startRecorder(bool wasPlayingTTS)
{
    if (!fnKeyDown) {
        say("⚠️ " + TriggerKey::name() + " released before recording could start – aborting");
        isStartingRecording = false;
        return;
    }
    QPointer<OverlayWindow> overlay(m_overlayWindow);
    m_services.voice.setOnAudioLevel([overlay](float level) {
        if (overlay)
            overlay->updateAudioLevel(level);
    });
    // The recorder answers later, on the main queue: the window keeps answering while the sound
    // server is slow.
    m_recorderStartPending = true;
    m_releasedDuringStart = false;
    QPointer<AppDelegate> self = weakSelf();
    const quint64 press = m_pressSerial;
    m_services.voice.setOnInputLost([self, press](const QString &reason) {
        if (self)
            self->recordingInputLost(press, reason);
    });
    m_services.voice.startRecorder([self, press, wasPlayingTTS](const QString &error) {
        if (self)
            self->recorderStartAnswered(press, wasPlayingTTS, error);
    });
}

void AppDelegate::recorderStartAnswered(quint64 press, bool wasPlayingTTS, const QString &error)
{
    // The start of an older press: that press's release has asked for its stop already, and the
    // stop's answer is handled as that press's.
    if (press != m_pressSerial)
        return;
    m_recorderStartPending = false;
    if (error.isEmpty()) {
        onRecorderStarted();
        // The key went up while the recorder was starting: its stop is already on the way.
        if (std::exchange(m_releasedDuringStart, false))
            isRecording = false;
        return;
    }
    m_failedStartPress = press;
    if (wasPlayingTTS) {
        say(QStringLiteral("🎤 Recording failed after TTS stop, retrying with engine reset..."));
        m_services.voice.resetAudioEngine();
        QPointer<AppDelegate> self = weakSelf();
        Scheduler::shared().after(0.15, [self, press] {
            if (!self || self->m_pressSerial != press)
                return;
            if (!self->fnKeyDown) {
                say("⚠️ " + TriggerKey::name() + " released before recording could start – aborting");
                self->isStartingRecording = false;
                return;
            }
            self->m_recorderStartPending = true;
            self->m_releasedDuringStart = false;
            QPointer<AppDelegate> again = self;
            self->m_services.voice.startRecorder([again, press](const QString &retryError) {
                if (!again || again->m_pressSerial != press)
                    return;
                again->m_recorderStartPending = false;
                if (retryError.isEmpty()) {
                    again->m_failedStartPress = 0;
                    again->onRecorderStarted();
                    if (std::exchange(again->m_releasedDuringStart, false))
                        again->isRecording = false;
                    return;
                }
                again->m_failedStartPress = press;
                again->showRecordingFailed(retryError);
                say("🎤 Recording error (retry): " + retryError);
                again->isStartingRecording = false;
            });
        });
        return;
    }
    showRecordingFailed(error);
    say("🎤 Recording error: " + error);
    isStartingRecording = false;
}

void AppDelegate::showRecordingFailed(const QString &error)
{
    // Without the sound server the line stays until the server is back, then "Ready" again.
    if (PulseClient::isServerReason(error))
        m_soundServer.recordingFailed(error);
    else
        m_services.windows.updateStatus("❌ Recording failed: " + error, DesignColors::red());
}

void AppDelegate::onRecorderStarted()
{
    isRecording = true;
    isStartingRecording = false;
    // A recording runs: the sound server is there.
    m_soundServer.serverAvailable(false);
    m_services.windows.updateStatus(QStringLiteral("🔴 Recording..."), DesignColors::red());
    // The capture may have come while the recorder was starting.
    if (m_captureArrived && capturedContext)
        showRecordingIn(*capturedContext);
    setStatusIcon(true);
    if (m_overlayWindow)
        m_overlayWindow->showRecording();
}

void AppDelegate::recordingInputLost(quint64 press, const QString &reason)
{
    // A press that ended already has handed over what it had.
    if (press != m_pressSerial || !isRecording)
        return;
    m_inputLostPress = press;
    m_services.windows.updateStatus("⚠️ Audio input lost while recording: " + reason, DesignColors::red());
    if (m_overlayWindow)
        m_overlayWindow->showInputLost();
}

void AppDelegate::showRecordingIn(const CapturedContext &context)
{
    const int n = m_services.voice.activeRequestCount();
    QString text = "🔴 Recording in " + context.appName + "...";
    if (n >= 1)
        text += " (" + QString::number(n) + " active)";
    m_services.windows.updateStatus(text, DesignColors::red());
}

void AppDelegate::endRecordingLook()
{
    if (m_overlayWindow)
        m_overlayWindow->endRecordingInPlace();
}

void AppDelegate::stopRecordingAndTranscribe()
{
    isStartingRecording = false;
    const bool startPending = m_recorderStartPending;
    if (!isRecording && !startPending)
        return;
    if (startPending)
        m_releasedDuringStart = true;
    isRecording = false;
    // The press's contexts stay its own: a later press may begin before the stop lands.
    const quint64 press = m_pressSerial;
    if (const auto it = m_presses.find(press); it != m_presses.end())
        it->second.stopAsked = true;
    QPointer<AppDelegate> self = weakSelf();
    m_services.voice.stopRecordingWithPCM([self, press](const QByteArray &pcm) {
        if (self)
            self->recordingStopped(press, pcm);
    });
}

void AppDelegate::recordingStopped(quint64 press, const QByteArray &pcm)
{
    const auto it = m_presses.find(press);
    // A start that failed has shown its failure; its release has nothing to add.
    if (m_failedStartPress == press && pcm.isEmpty()) {
        if (it != m_presses.end())
            m_presses.erase(it);
        return;
    }
    const bool laterPress = press != m_pressSerial;
    // The recorder measures a recording when it stops it: its length is read after the stop.
    const qint64 durationMs = m_services.voice.audioDurationMs();
    // Every press ends with the resting icon, also those that send nothing.
    if (!laterPress)
        setStatusIcon(false);

    if (pcm.isEmpty()) {
        if (it != m_presses.end())
            m_presses.erase(it);
        if (!laterPress) {
            m_services.windows.updateStatus(QStringLiteral("❌ No audio recorded"), DesignColors::red());
            if (m_overlayWindow)
                m_overlayWindow->hideOverlay();
        }
        VoiceRoad *voice = &m_services.voice;
        Dispatch::waiting([voice] { voice->resetAudioEngine(); });
        return;
    }
    Logger::shared().log("Recording", LogLevel::info,
        "Got " + QString::number(pcm.size()) + " bytes PCM (" + QString::number(pcm.size() / 32000) + "s)");

    if (it == m_presses.end()) {
        m_services.windows.updateStatus(QStringLiteral("❌ No cursor context"), DesignColors::red());
        return;
    }
    if (it->second.captured) {
        const Press captured = std::move(it->second);
        m_presses.erase(it);
        sendRecording(pcm, durationMs, captured);
        return;
    }
    // The desktop has not answered the capture yet: what was said is kept while it may still
    // come, also when a later press has begun, and the press shows that it is being processed.
    Press &held = it->second;
    held.held = true;
    held.pcm = pcm;
    held.durationMs = durationMs;
    if (!pressUnderWay()) {
        m_services.windows.updateStatus(QStringLiteral("⏳ Processing..."), DesignColors::blue());
        if (m_overlayWindow)
            m_overlayWindow->showProcessing();
    }
    QPointer<AppDelegate> self = weakSelf();
    Scheduler::shared().after(captureWaitBound, [self, press] {
        if (self)
            self->captureCameTooLate(press);
    });
}

void AppDelegate::frontWindowArrived(quint64 press, const std::shared_ptr<CursorContext> &front)
{
    const auto it = m_presses.find(press);
    if (it == m_presses.end())
        return;
    it->second.front = front;
    if (it->second.held && it->second.waitedEnough)
        sendWithFrontWindow(press);
}

void AppDelegate::captureCameTooLate(quint64 press)
{
    const auto it = m_presses.find(press);
    if (it == m_presses.end() || !it->second.held)
        return;
    it->second.waitedEnough = true;
    // Without the window system's answer yet, the speech goes as soon as it comes.
    if (it->second.front)
        sendWithFrontWindow(press);
}

void AppDelegate::sendWithFrontWindow(quint64 press)
{
    const auto it = m_presses.find(press);
    if (it == m_presses.end())
        return;
    // A capture that comes later is for nobody.
    Press released = std::move(it->second);
    m_presses.erase(it);
    released.cursor = released.front;
    CapturedContext context;
    context.appName = released.front->appName;
    context.windowTitle = released.front->windowTitle;
    released.context = context;
    Logger::shared().log("Recording", LogLevel::warning,
        "No insertion target captured in " + context.appName + " yet: the speech goes with its window");
    sendRecording(released.pcm, released.durationMs, released);
}

void AppDelegate::sendRecording(const QByteArray &pcm, qint64 durationMs, const Press &captured)
{
    CapturedContext context = captured.context.value_or(CapturedContext{});
    context.audioDurationMs = durationMs;
    const QString appLower = context.appName.toLower();
    bool inCodeEditor = false;
    for (const QString &editor : m_services.voice.codeEditorApps())
        inCodeEditor = inCodeEditor || appLower.contains(editor.toLower());
    // A later press being recorded keeps the overlay's recording look and the status line.
    const bool underWay = pressUnderWay();

    if (!captured.cursor) {
        m_services.windows.updateStatus(QStringLiteral("❌ No cursor context"), DesignColors::red());
        if (m_overlayWindow && !underWay)
            m_overlayWindow->hideOverlay();
        return;
    }

    const QUuid requestId = m_services.voice.createRequest(captured.cursor);
    currentStreamingRequest = requestId;
    const int n = m_services.voice.activeRequestCount();
    if (!underWay) {
        m_services.windows.updateStatus("⏳ Processing... (" + plural(n, "stream") + ")", DesignColors::blue());
        endRecordingLook();
    }

    QPointer<AppDelegate> self = weakSelf();
    auto firstChunkSeen = std::make_shared<std::atomic<bool>>(false);
    VoiceRoad *voice = &m_services.voice;
    auto onChunk = [self, firstChunkSeen, voice, requestId](const QString &chunk) {
        if (!firstChunkSeen->exchange(true)) {
            Dispatch::main([self, requestId] {
                if (!self || self->pressUnderWay() || self->m_services.voice.isStopped(requestId))
                    return;
                self->endRecordingLook();
                self->m_services.windows.updateStatus(QStringLiteral("📝 Streaming..."), DesignColors::primary());
            });
        }
        voice->addChunk(chunk, requestId);
    };
    auto completion = [self, requestId, context, voice](std::optional<TranscriptionResult> result, QString error) {
        Dispatch::main([self] {
            if (!self)
                return;
            // A press under way owns the overlay: a finishing request leaves it alone.
            if (self->m_overlayWindow && !self->pressUnderWay())
                self->m_overlayWindow->hideOverlay();
            self->m_services.voice.cleanupRecording();
        });
        // Finishing the typing may take seconds (final batch, deferred paste): off the main thread.
        Dispatch::waiting([self, requestId, context, voice, given = std::move(result), error] {
            std::optional<TranscriptionResult> result = given;
            if (result && result->replyId.isNull())
                result->replyId = QUuid::createUuid();
            // A command's own actions are carried out as the actions of its stream are: one after
            // the other in the request's place, each only while the request is not stopped, and
            // before the request completes, so its pill and its Stop stay while they run.
            if (result && isCommandReply(*result))
                carryOutCommandReply(self, voice, requestId, *result);
            const QString app = context.appName;
            voice->completeRequest(requestId, failureOf(result), [self, app, requestId] {
                Dispatch::main([self, app, requestId] {
                    if (self && !self->pressUnderWay() && !self->m_services.voice.isStopped(requestId))
                        self->m_services.windows.updateStatus(
                            "📋 Pasting into " + app + ", checking that it landed...", DesignColors::primary());
                });
            });
            Dispatch::main([self, requestId, context, result, error] {
                if (self)
                    self->handleResult(requestId, result, error, context);
            });
        });
    };
    // The reply's actions go in their place among its text: what came before is in first, and the
    // stream reads on once the action has answered.
    auto onAction = [self, voice, requestId](const QVariantMap &action, const QUuid &reply) {
        voice->runReplyAction(requestId, [self, action, reply, requestId](VoiceRoad::ActionDone done) {
            if (!self) {
                done(false, QString());
                return;
            }
            self->carryOutAction(action, reply, std::move(done), requestId);
        });
    };
    const std::optional<QString> token = m_services.voice.currentUserIdToken();
    auto send = [voice, pcm, token, onChunk, completion, onAction](const CapturedContext &sent) {
        voice->transcribePCMStreaming(pcm, QStringLiteral("auto"), sent, token, onChunk, completion, onAction);
    };
    if (!inCodeEditor) {
        send(context);
        return;
    }
    // The project's files are listed off the main thread; the request goes when the listing is
    // done or after workspaceScanBound without it, whichever comes first.
    auto sent = std::make_shared<std::atomic<bool>>(false);
    auto sendOnce = [sent, send](const CapturedContext &c) {
        if (!sent->exchange(true))
            send(c);
    };
    Dispatch::waiting([voice, context, sendOnce] {
        CapturedContext withFiles = context;
        if (auto path = voice->extractWorkspacePath(context.windowTitle, context.appName)) {
            const QStringList files = voice->scanWorkspace(*path);
            withFiles.workspacePath = *path;
            withFiles.workspaceFiles = files;
            Logger::shared().log("Recording", LogLevel::debug,
                "IDE workspace: " + *path + " with " + QString::number(files.size()) + " files");
        }
        Dispatch::main([sendOnce, withFiles] { sendOnce(withFiles); });
    });
    Scheduler::shared().after(workspaceScanBound, [sendOnce, context] { sendOnce(context); });
}

QList<QVariantMap> AppDelegate::actionTags(const QString &text)
{
    static const QRegularExpression tag(QStringLiteral(R"(\[ACTION:(\w+)(?:\s+(.*?))?\])"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression argument(QStringLiteral(R"RX((\w+)="([^"]*)")RX"));
    QList<QVariantMap> actions;
    auto it = tag.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!m.hasCaptured(1) || m.captured(1).isEmpty())
            continue;
        QVariantMap action{{"type", m.captured(1).toLower()}};
        if (m.hasCaptured(2)) {
            auto args = argument.globalMatch(m.captured(2));
            while (args.hasNext()) {
                const QRegularExpressionMatch a = args.next();
                action.insert(a.captured(1), a.captured(2));
            }
        }
        actions << action;
    }
    return actions;
}

void AppDelegate::handleResult(const QUuid &requestId, const std::optional<TranscriptionResult> &result,
                               const QString &error, const CapturedContext &context)
{
    const bool nothingStreamed = !m_services.voice.streamedText(requestId);
    QPointer<AppDelegate> self = weakSelf();

    if (!result) {
        // A reply that broke off after text of it went in: the line says where that text is too.
        const QString landed = nothingStreamed ? QString() : m_services.voice.deliveryNote(requestId);
        if (landed.isEmpty())
            answerStatus("❌ " + error, DesignColors::red());
        else
            answerStatus(landed + " (" + error + ")", DesignColors::orange());
        Scheduler::shared().after(3.0, [self] {
            if (self)
                self->answerStatus(readyText(), DesignColors::primary());
        });
        return;
    }
    const TranscriptionResult &r = *result;
    // Every result shows its mode for a while, an answer of actions alone too.
    m_services.windows.updateDetectedMode(r.mode);
    Scheduler::shared().after(3.0, [self] {
        if (self)
            self->m_services.windows.resetDetectedMode();
    });
    if (isCommandReply(r) || (!r.isVoiceResponse && QStringView(r.text).trimmed().isEmpty() && nothingStreamed
                                 && r.actionCount > 0)) {
        // The reply's actions (or its command) were its answer, carried out before the request
        // completed; the line tells what ran once they have answered.
        finishActionReply(r, requestId, context.appName);
        m_services.voice.clearVoiceProfileCache();
        return;
    }
    if (m_services.voice.isStopped(requestId)) {
        // The user stopped it and the line said so then: nothing is pasted, played or opened.
        m_services.windows.addHistoryEntry(r.mode, r.transcript, r.isVoiceResponse ? "🛑 Stopped" : r.text,
            r.isVoiceResponse ? QStringLiteral("Voice Assistant") : context.appName);
        say("📣 " + StreamingRequest::stoppedNote(context.appName));
        m_services.voice.clearVoiceProfileCache();
        return;
    }
    if (!r.isVoiceResponse && QStringView(r.text).trimmed().isEmpty() && nothingStreamed) {
        // No answer: no history entry, no paste, the clipboard stays the user's. "Nothing heard"
        // only when the speech service heard nothing; otherwise the assistant gave no text.
        answerStatus(
            r.transcript.trimmed().isEmpty() ? nothingHeardText : noAnswerText, DesignColors::red());
        scheduleReadyStatus();
        return;
    }

    if (!r.isVoiceResponse) {
        m_services.windows.addHistoryEntry(r.mode, r.transcript, r.text, context.appName);
        const int n = m_services.voice.activeRequestCount();
        // Done only for an answer seen in its field; otherwise the user is told where it is.
        QString status = m_services.voice.deliveryNote(requestId);
        if (nothingStreamed) {
            // Pasted into its own target in its turn (an earlier paste may hold the keys); the line
            // says where it went once it has.
            answerStatus(
                "📋 Pasting into " + context.appName + ", checking that it landed...", DesignColors::primary());
            const QString app = context.appName;
            m_services.voice.pasteAnswer(requestId, r.text, [self, app](bool landed, const QString &where) {
                if (!self)
                    return;
                if (!landed && where.isEmpty()) {
                    // Stopped: nothing was pasted, and the line does not go on saying it is.
                    self->answerStatus(StreamingRequest::stoppedNote(app), DesignColors::orange());
                    self->scheduleReadyStatus();
                    return;
                }
                if (landed) {
                    const int n = self->m_services.voice.activeRequestCount();
                    self->answerStatus(n < 1 ? QStringLiteral("✅ Done! Ready for next")
                                                                : "✅ Done! " + plural(n, "stream") + " active",
                        DesignColors::primary());
                } else {
                    self->answerStatus(where, DesignColors::orange());
                }
                say("📣 " + (landed ? QStringLiteral("✅ Done!") : where));
                self->scheduleReadyStatus();
            });
            m_services.voice.clearVoiceProfileCache();
            return;
        }
        if (!status.isEmpty()) {
            answerStatus(status, status.startsWith(QStringLiteral("❌")) ? DesignColors::red() : DesignColors::orange());
        } else {
            status = n < 1 ? QStringLiteral("✅ Done! Ready for next") : "✅ Done! " + plural(n, "stream") + " active";
            answerStatus(status, DesignColors::primary());
        }
        say("📣 " + status);
    } else {
        if (r.audioResponse)
            m_services.voice.playSpokenAnswer(*r.audioResponse, [] { say(QStringLiteral("🔊 Voice response playback complete")); });
        m_services.windows.addHistoryEntry(r.mode, r.transcript, "🔊 " + r.text, "Voice Assistant");
        answerStatus(QStringLiteral("🔊 Speaking response..."), DesignColors::primary());
        if (r.shouldNavigate) {
            const QString tab = *r.shouldNavigate;
            Scheduler::shared().after(0.5, [self, tab] {
                if (self)
                    self->m_services.windows.navigateToTab(tab);
            });
        }
    }

    m_services.voice.clearVoiceProfileCache();
    scheduleReadyStatus();
}

void AppDelegate::showActionsOutcome(const QString &transcript, int ran, int failed, const QString &note)
{
    if (failed == 0) {
        m_services.windows.addHistoryEntry("command", transcript, "✅ " + plural(ran, "action") + " executed", "System");
        answerStatus("✅ " + plural(ran, "action") + " executed!", DesignColors::primary());
        say("📣 ✅ " + plural(ran, "action") + " executed!");
    } else {
        const QString line = "❌ " + QString::number(failed) + " of " + plural(ran, "action") + " failed";
        m_services.windows.addHistoryEntry("command", transcript, line, "System");
        answerStatus(line, DesignColors::red());
        say("📣 " + line);
    }
    // Text an action typed that did not land: the user is told where it is.
    if (!note.isEmpty())
        answerStatus(note, DesignColors::orange());
    scheduleReadyStatus();
}

void AppDelegate::actionAnswered(const QUuid &reply, bool ok, const QString &note)
{
    const auto it = m_replyActions.find(reply);
    if (it == m_replyActions.end())
        return;
    if (!ok)
        ++it->failed;
    if (!note.isEmpty())
        it->note = note;
    if (--it->pending > 0)
        return;
    if (auto settled = std::exchange(it->settled, nullptr)) {
        settled();
        return;
    }
    // A reply whose result never comes (it broke off) keeps no tally for long.
    constexpr int keptTallies = 32;
    if (m_replyActions.size() > keptTallies)
        for (auto i = m_replyActions.begin(); i != m_replyActions.end();)
            i = i->pending == 0 && i.key() != reply ? m_replyActions.erase(i) : std::next(i);
}

bool AppDelegate::isCommandReply(const TranscriptionResult &result)
{
    // A command with no text is no answer at all (or an answer of its stream's actions alone).
    return !result.isVoiceResponse && (result.isCommand || result.mode == u"command")
        && !QStringView(result.text).trimmed().isEmpty();
}

void AppDelegate::carryOutCommandReply(
    QPointer<AppDelegate> self, VoiceRoad *voice, const QUuid &requestId, const TranscriptionResult &result)
{
    // Each run is carried out on the main thread, where self is looked at.
    const QList<QVariantMap> actions = actionTags(result.text);
    if (actions.isEmpty()) {
        voice->runReplyAction(requestId,
            [self, requestId, reply = result.replyId, text = result.text, type = result.commandType](
                VoiceRoad::ActionDone done) {
                if (!self) {
                    done(false, QString());
                    return;
                }
                self->carryOutCommand(text, type, reply, requestId, std::move(done));
            });
        return;
    }
    for (const QVariantMap &action : actions)
        voice->runReplyAction(
            requestId, [self, requestId, action, reply = result.replyId](VoiceRoad::ActionDone done) {
                if (!self) {
                    done(false, QString());
                    return;
                }
                self->carryOutAction(action, reply, std::move(done), requestId);
            });
}

void AppDelegate::carryOutCommand(const QString &command, const std::optional<QString> &commandType,
    const QUuid &reply, const QUuid &requestId, VoiceRoad::ActionDone after)
{
    ReplyActions &tally = m_replyActions[reply];
    ++tally.ran;
    ++tally.pending;
    tally.command = true;
    QPointer<AppDelegate> self = weakSelf();
    m_services.voice.executeCommand(requestId, command, commandType, [self, reply, after = std::move(after)](bool ok) {
        if (self)
            self->actionAnswered(reply, ok, QString());
        if (after)
            after(ok, QString());
    });
}

void AppDelegate::finishActionReply(const TranscriptionResult &result, const QUuid &requestId, const QString &app)
{
    QPointer<AppDelegate> self = weakSelf();
    auto show = [self, result, requestId, app] {
        if (!self)
            return;
        const ReplyActions tally = self->m_replyActions.take(result.replyId);
        self->showReplyOutcome(result, tally, self->m_services.voice.isStopped(requestId), app);
    };
    const auto it = m_replyActions.find(result.replyId);
    if (it != m_replyActions.end() && it->pending > 0) {
        // A typed text lands seconds later; until then the line says what runs.
        if (!m_services.voice.isStopped(requestId))
            answerStatus("⚡ Carrying out " + plural(it->ran, "action") + "...", DesignColors::primary());
        it->settled = show;
        return;
    }
    show();
}

void AppDelegate::showReplyOutcome(
    const TranscriptionResult &result, const ReplyActions &tally, bool stopped, const QString &app)
{
    if (stopped) {
        // What ran before the Stop is told; the line said Stopped when it was pressed.
        const int carriedOut = std::max(0, tally.ran - tally.failed);
        m_services.windows.addHistoryEntry("command", result.transcript,
            carriedOut > 0 ? "🛑 Stopped after " + plural(carriedOut, "action") : QStringLiteral("🛑 Stopped"),
            "System");
        requestStopped(app, carriedOut);
        return;
    }
    if (tally.command) {
        const bool ok = tally.ran > 0 && tally.failed == 0;
        m_services.windows.addHistoryEntry(
            "command", result.transcript, ok ? "✅ " + result.text : "❌ Failed: " + result.text, "System");
        const QString line = ok ? QStringLiteral("✅ Command executed!") : QStringLiteral("❌ Command failed");
        answerStatus(line, ok ? DesignColors::primary() : DesignColors::red());
        say("📣 " + line);
        scheduleReadyStatus();
        return;
    }
    showActionsOutcome(result.transcript, tally.ran, tally.failed, tally.note);
}

void AppDelegate::requestStopped(const QString &app, int carriedOut)
{
    const QString line = StreamingRequest::stoppedNote(app, carriedOut);
    answerStatus(line, DesignColors::orange());
    say("📣 " + line);
    scheduleReadyStatus();
}

void AppDelegate::scheduleReadyStatus()
{
    QPointer<AppDelegate> self = weakSelf();
    Scheduler::shared().after(2.0, [self] {
        if (!self)
            return;
        const int n = self->m_services.voice.activeRequestCount();
        self->answerStatus(n < 1 ? readyText() : "Ready - " + plural(n, "stream") + " active",
            DesignColors::primary());
    });
}

void AppDelegate::answerStatus(const QString &text, const QColor &color)
{
    // A press being recorded owns the status line: an earlier answer's outcome, or "Ready", would
    // tell the user something else than what the pill shows.
    if (pressUnderWay())
        return;
    m_services.windows.updateStatus(text, color);
}

void AppDelegate::answerWaiting(const QString &app, bool waiting)
{
    // A press being recorded keeps the status line.
    if (pressUnderWay())
        return;
    if (waiting)
        m_services.windows.updateStatus(
            "⏳ Waiting for the earlier answer to land in " + app + "...", DesignColors::blue());
    else
        m_services.windows.updateStatus(QStringLiteral("📝 Streaming..."), DesignColors::primary());
}

void AppDelegate::pasteText(const QString &text, SyntheticInput::PasteKeys keys)
{
    // Whether the target took it cannot be seen here: the answer stays on the clipboard.
    m_services.voice.setClipboardText(text);
    m_services.voice.sendPasteKeystroke(keys);
}
