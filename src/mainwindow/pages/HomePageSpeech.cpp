/*
 * Speaks text for the Home page, either with audio fetched from a TTS service or with the system's
 * own voice. speakText plays the reply and reports its progress on the status line, while
 * ttsToData only hands the bytes back. playLatestBriefing chooses between cached audio, cached
 * text and a refresh that may supply either. Callbacks hold the page through a QPointer, so one
 * that outlives the page skips the status updates.
 */
#include "mainwindow/pages/HomePage.h"

#include "calendar/AIPersonaService.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "design/DesignColors.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/home/TTSReply.h"
#include "platform/SpeechSynthesizer.h"
#include "platform/TriggerKey.h"
#include "voice/AudioPlayerService.h"
#include "core/ConsoleLine.h"

#include <QStringDecoder>

namespace {

// The agent speaks the answers on the Home screen.
const QString kSpeechPeer = QStringLiteral("the assistant");

// No reply at all: the peer was never reached or the exchange broke off.
bool isTransportFailure(const NetworkResult &result)
{
    // An error that comes with a status code still counts as a reply: an error with status 500
    // gives false here, and its body is parsed.
    return result.error && result.response.statusCode == 0;
}

} // namespace

// The completion tells whether playback was started, not whether it has ended: true follows
// directly on the call to play(), and false stands for a failure. Each outcome calls it once
// through Dispatch::main, and it may be empty.
void HomePage::speakText(const QString &text, std::function<void(bool)> completion)
{
    const NetworkRequest request = TTSReply::request(text, AIPersonaService::shared().currentPersona.voiceStyle);
    // The console line shows at most the first 50 characters; the request is built from the whole
    // text.
    printLine("🔊 Sending TTS request to: " + request.url.toString() + " with text: " + text.left(50) + "...");
    QPointer<HomePage> weak(this);
    auto finish = [completion](bool started) {
        Dispatch::main([completion, started] {
            if (completion)
                completion(started);
        });
    };
    context().networkSession().send(request, [weak, finish, completion](const NetworkResult &result) {
        if (isTransportFailure(result)) {
            printLine("❌ TTS request failed: " + result.error->description);
            Dispatch::main([weak, completion] {
                if (weak)
                    weak->context().updateStatus("❌ TTS failed - is Docker running?", DesignColors::red());
                if (completion)
                    completion(false);
            });
            return;
        }
        const QByteArray body = result.response.body;
        const TTSReply reply = TTSReply::parse(body);
        // Whatever gives no audio is told on the status line, with the reply's reason.
        const auto failed = [weak, completion](const QString &reason) {
            Dispatch::main([weak, completion, reason] {
                if (weak)
                    weak->context().updateStatus("❌ TTS failed: " + reason, DesignColors::red());
                if (completion)
                    completion(false);
            });
        };
        // Only the audio case counts as success. For an empty, non-JSON or unexpected reply the
        // reason comes from failureReason, with a short fallback text, while the error case shows
        // the message parsed from the reply itself.
        switch (reply.kind) {
        case TTSReply::Kind::noBody:
            printLine("❌ TTS returned no data");
            failed(result.failureReason(QStringLiteral("no data"), kSpeechPeer));
            return;
        case TTSReply::Kind::notJSON:
            printLine("❌ Could not parse TTS response as JSON");
            failed(result.failureReason(QStringLiteral("not JSON"), kSpeechPeer));
            return;
        case TTSReply::Kind::audio: {
            printLine(QStringLiteral("🔊 Received TTS audio: %1 bytes").arg(reply.audio.size()));
            // The bytes are captured by value below, because the queued lambda may run after this
            // callback and its reply object are gone.
            const QByteArray audio = reply.audio;
            Dispatch::main([weak, audio, completion] {
                if (weak)
                    weak->context().updateStatus("🔊 Speaking...", DesignColors::primary());
                // Playback isn't tied to the page: the audio is played even if the page has gone,
                // and only the status texts before and after it are left out.
                AudioPlayerService::shared().play(audio, [weak] {
                    Dispatch::main([weak] {
                        if (weak)
                            weak->context().updateStatus("Hold " + TriggerKey::name() + " to ask anything", DesignColors::primary());
                    });
                });
                if (completion)
                    completion(true);
            });
            return;
        }
        case TTSReply::Kind::error:
            printLine("❌ TTS error: " + reply.error);
            Dispatch::main([weak, completion, message = reply.error] {
                if (weak)
                    weak->context().updateStatus("❌ TTS: " + message, DesignColors::red());
                if (completion)
                    completion(false);
            });
            return;
        case TTSReply::Kind::unexpected:
            printLine("❌ Unexpected TTS response format");
            {
                // The body is printed only if it decodes as valid UTF-8, so binary data stays out
                // of the console, and then only its first 300 characters. hasError() means
                // something only after the decoding, so the order matters.
                QStringDecoder utf8(QStringDecoder::Utf8);
                const QString textBody = utf8.decode(body);
                if (!utf8.hasError())
                    printLine("Response: " + textBody.left(300));
            }
            failed(result.failureReason(QStringLiteral("no audio"), kSpeechPeer));
            return;
        }
    });
}

// Gives the audio bytes, or nullopt on failure, without touching the status line. The completion
// runs directly in the network callback, not through Dispatch::main as in speakText, and it runs
// even if the page has gone, since nothing here refers to the page. A caller that updates widgets
// has to arrange for both.
void HomePage::ttsToData(const QString &text, std::function<void(std::optional<QByteArray>)> completion)
{
    const NetworkRequest request = TTSReply::request(text, AIPersonaService::shared().currentPersona.voiceStyle);
    context().networkSession().send(request, [completion](const NetworkResult &result) {
        // An empty body fails here before any parsing. If it came without an error, as with status
        // 200 and no content, the reason logged is "unknown".
        if (isTransportFailure(result) || result.response.body.isEmpty()) {
            const QString reason = result.error ? result.error->description : QStringLiteral("unknown");
            printLine("⚠️ TTS failed for briefing: " + reason);
            if (completion)
                completion(std::nullopt);
            return;
        }
        const TTSReply reply = TTSReply::parse(result.response.body);
        if (reply.kind == TTSReply::Kind::audio) {
            if (completion)
                completion(reply.audio);
            return;
        }
        printLine("⚠️ TTS response parse failed for briefing");
        if (completion)
            completion(std::nullopt);
    });
}

void HomePage::playLatestBriefing()
{
    silenceSpokenAnswer();
    QPointer<HomePage> weak(this);
    const auto ready = [weak] {
        Dispatch::main([weak] {
            if (weak)
                weak->context().updateStatus("Ready — hold " + TriggerKey::name() + " to speak", DesignColors::primary());
        });
    };
    // Updates the status line directly, so it has to be called on the main thread; the refresh
    // callback below goes through Dispatch::main for that.
    const auto playAudio = [weak, ready](const QByteArray &audio) {
        if (weak)
            weak->context().updateStatus("🔊 Here's your latest...", DesignColors::primary());
        AudioPlayerService::shared().play(audio, ready);
    };
    // Cached audio comes first because it can be played without another request, whereas cached
    // text still has to go through the TTS service.
    if (cachedLatestBriefingAudio) {
        playAudio(*cachedLatestBriefingAudio);
        return;
    }
    if (cachedLatestBriefingText) {
        context().updateStatus("🔊 Speaking your latest...", DesignColors::blue());
        speakText(*cachedLatestBriefingText, [ready](bool) { ready(); });
        return;
    }
    context().updateStatus("🎙️ Preparing your latest update...", DesignColors::blue());
    // The refresh callback receives no result. What it achieved is read from the two cache
    // members: audio is preferred, text is the second choice, and neither one set means that no
    // briefing could be made.
    refreshLatestBriefingCache([weak, playAudio, ready] {
        if (!weak)
            return;
        if (weak->cachedLatestBriefingAudio) {
            // Copied before the hop, so a cache that is replaced or cleared in the meantime
            // doesn't change what is played.
            const QByteArray audio = *weak->cachedLatestBriefingAudio;
            Dispatch::main([playAudio, audio] { playAudio(audio); });
        } else if (weak->cachedLatestBriefingText) {
            weak->speakText(*weak->cachedLatestBriefingText, [ready](bool) { ready(); });
        } else {
            Dispatch::main([weak] {
                if (weak)
                    weak->context().updateStatus("Could not generate briefing", DesignColors::textMuted());
            });
        }
    });
}

// An empty speakingLine means quiet operation: no status job is begun and success leaves the
// status line alone. Failures are shown in either case.
void HomePage::speakWithSystemVoice(const QString &text, const QString &speakingLine)
{
    // Being static, the key can be used in the completion lambda without a capture.
    static const QString kSpeechJob = QStringLiteral("speech");
    const auto unavailable = [](const QString &reason) { return QStringLiteral("⚠️ Speech is unavailable: ") + reason; };
    std::unique_ptr<SpeechSynthesizer> synthesizer = SpeechSynthesizer::create();
    const QString reason = synthesizer->unavailableReason();
    // Checked before the status job begins, so an unavailable voice can't leave a job open. It
    // also has to precede the std::move below, which gives the synthesizer away.
    if (!reason.isEmpty()) {
        context().updateStatus(unavailable(reason), DesignColors::orange());
        return;
    }
    const bool showsLine = !speakingLine.isEmpty();
    if (showsLine)
        context().beginStatusJob(kSpeechJob, speakingLine, DesignColors::primary());
    QPointer<HomePage> weak(this);
    SpeechSynthesizer::speakWith(std::move(synthesizer), text, {}, 1.0, 1.0,
        [weak, showsLine, unavailable](const QString &failure) {
            if (!weak)
                return;
            // Ended on failure as well as on success, so the job doesn't stay open once speaking
            // is over.
            if (showsLine)
                weak->context().endStatusJob(kSpeechJob);
            if (!failure.isEmpty())
                weak->context().updateStatus(unavailable(failure), DesignColors::orange());
            else if (showsLine)
                weak->context().updateStatus("Ready — hold " + TriggerKey::name() + " to speak", DesignColors::primary());
        });
}
