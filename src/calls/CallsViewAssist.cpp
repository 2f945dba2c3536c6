// In-call assistance for a call held in the Calls tab: the floating panel, the feedback loop in
// its meeting mode, and both sides of the call captured and transcribed into it.
#include "calls/CallsView.h"

#include "calls/CallService.h"
#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/GraphemeText.h"
#include "core/Logger.h"
#include "core/NotificationCenter.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/InCallAssistPanel.h"
#include "incall/RellumoAudioEngine.h"
#include "incall/RellumoService.h"
#include "incall/RellumoTranscriber.h"

namespace {

const QString kCalls = QStringLiteral("Calls");

void logCalls(LogLevel level, const QString &message)
{
    Logger::shared().log(kCalls, level, message);
}

bool present(const std::optional<QString> &label)
{
    return label && !label->isEmpty();
}

} // namespace

void CallsView::activateRellumoForCall()
{
    rellumoBadge->show();
    rellumoBadge->raise();
    logCalls(LogLevel::info, QStringLiteral("Rellumo activated for in-call assistance"));
    const QString callerName = m_calls.currentCallerName().value_or(QString());
    const auto call = m_calls.currentCall();
    m_assistedCall = AssistedCall{call ? call->roomName : QString(), callerName, m_otherPartyId};

    InCallAssistPanel &panel = InCallAssistPanel::shared();
    panel.show(callerName);
    RellumoService &service = RellumoService::shared();
    service.useCase = RLRellumoUseCase::meeting;
    if (!service.isRunning()) {
        // The call's words alone: nothing of an earlier conversation goes out with them.
        service.clearConversation();
        service.start();
    }
    // Showing the panel made it the service's floating delegate.

    // Asking the sound server whether there is a system side to capture may wait: off the main
    // thread, and the answer only counts for the call it was asked for.
    const quint64 generation = ++m_assistGeneration;
    QPointer<CallsView> self(this);
    Dispatch::waiting([self, generation] {
        const bool available = RellumoAudioEngine::isSystemAudioAvailable();
        Dispatch::main([self, generation, available] {
            if (!self || self->m_assistGeneration != generation || !self->isInCall)
                return;
            if (available)
                self->startInCallAudioCapture();
            else
                logCalls(LogLevel::info, QStringLiteral("No system audio to capture: in-call assistance without transcripts"));
        });
    });

    BehavioralProfileManager::shared().setOnProfileUpdate([self] {
        if (self)
            InCallAssistPanel::shared().refreshBehavioralProfile();
    });
    NotificationCenter::defaultCenter().post(QStringLiteral("CallStartedWithRellumo"));
}

void CallsView::startInCallAudioCapture()
{
    auto transcriber = std::make_shared<RellumoTranscriber>(Config::asrURL());
    transcriber->setDelegate(std::weak_ptr<RLTranscriberDelegate>(m_self));
    inCallTranscriber = transcriber;
    if (inCallAudioEngine && inCallAudioEngine->isCapturing())
        inCallAudioEngine->stopCapture();
    auto engine = std::make_shared<RellumoAudioEngine>();
    engine->setDelegate(std::weak_ptr<RLAudioEngineDelegate>(m_self));
    inCallAudioEngine = engine;
    std::weak_ptr<RellumoAudioEngine> weakEngine = engine;
    QPointer<CallsView> self(this);
    engine->startCapture([self, weakEngine](std::optional<ServiceError> error) {
        if (error) {
            logCalls(LogLevel::error, "In-call audio capture failed: " + error->description);
            return;
        }
        logCalls(LogLevel::info, QStringLiteral("In-call audio capture started"));
        // Only the capture of the call still running is listened to.
        const auto started = weakEngine.lock();
        if (self && started && started == self->inCallAudioEngine)
            InCallAssistPanel::shared().setCapturing(true);
    });
}

void CallsView::stopInCallAudioCapture()
{
    ++m_assistGeneration; // a capability answer still on its way starts nothing
    if (inCallAudioEngine)
        inCallAudioEngine->stopCapture();
    inCallAudioEngine.reset();
    inCallTranscriber.reset();
    InCallAssistPanel::shared().setCapturing(false);
    // What could not be heard was news of the capture that ended.
    InCallAssistPanel::shared().clearAudioNotice(RLAudioChannel::system);
    InCallAssistPanel::shared().clearAudioNotice(RLAudioChannel::microphone);
    logCalls(LogLevel::info, QStringLiteral("In-call audio capture stopped"));
}

void CallsView::audioEngineDidSegmentAudio(RellumoAudioEngine *engine, const QByteArray &segment, RLAudioChannel channel)
{
    // Segments of an engine from an earlier call are dropped with it.
    if (inCallTranscriber && engine == inCallAudioEngine.get())
        inCallTranscriber->transcribe(segment, channel);
}

void CallsView::audioEngineDidStartCapture(RellumoAudioEngine *engine, RLAudioChannel channel)
{
    logCalls(LogLevel::info, "In-call capture started: " + rawValue(channel));
    // A side that came back by itself can be heard again.
    if (engine == inCallAudioEngine.get())
        InCallAssistPanel::shared().clearAudioNotice(channel);
}

void CallsView::audioEngineDidLoseSystemAudio(RellumoAudioEngine *engine, const QString &reason)
{
    if (engine != inCallAudioEngine.get())
        return;
    logCalls(LogLevel::error, "In-call system audio lost: " + reason);
    InCallAssistPanel::shared().showAudioNotice(RLAudioChannel::system, RellumoAudioEngine::cannotHearNotice(reason));
}

void CallsView::audioEngineDidLoseMicrophone(RellumoAudioEngine *engine, const QString &reason)
{
    if (engine != inCallAudioEngine.get())
        return;
    logCalls(LogLevel::error, "In-call microphone lost: " + reason);
    InCallAssistPanel::shared().showAudioNotice(RLAudioChannel::microphone, RellumoAudioEngine::microphoneLostNotice(reason));
}

void CallsView::transcriberDidTranscribe(RellumoTranscriber *transcriber, const QString &text, RLAudioChannel channel,
    const RLTranscriptionMetadata &metadata)
{
    // A reply that arrives after its call ended belongs to no transcript.
    if (!transcriber || transcriber != inCallTranscriber.get())
        return;
    const QString turn = text.trimmed();
    if (!turn.isEmpty() && turn != QLatin1String(".")) {
        const QString label = channel == RLAudioChannel::microphone ? QStringLiteral("You") : QStringLiteral("Other");
        RellumoService::shared().appendTurn(label, turn);
        InCallAssistPanel::shared().addTranscriptLine(label, turn);
        if (present(metadata.emotion) && present(metadata.intent))
            BehavioralProfileManager::shared().updateSimple(channel, *metadata.emotion, *metadata.intent);
        logCalls(LogLevel::info, "In-call [" + label + "]: " + GraphemeText::prefix(turn, 60));
    }
    if (inCallAudioEngine)
        inCallAudioEngine->markTranscriptionComplete(channel);
}

void CallsView::transcriberDidFail(RellumoTranscriber *transcriber, RLAudioChannel channel, const QString &error)
{
    if (!transcriber || transcriber != inCallTranscriber.get())
        return;
    if (inCallAudioEngine)
        inCallAudioEngine->markTranscriptionComplete(channel);
    logCalls(LogLevel::error, "In-call ASR error (" + rawValue(channel) + "): " + error);
}
