/*
 * Carries out the call interface by forwarding to the process-wide call service, banner, outbox,
 * in-call panel and feedback service, so the state of a call lives in those and not here. The
 * video call and the answer failure are shown through hooks on the call service, which have to be
 * set beforehand.
 */
#include "app/LiveCallServices.h"

#include "calls/CallOutbox.h"
#include "calls/CallService.h"
#include "calls/IncomingCallWindow.h"
#include "incall/InCallAssistPanel.h"
#include "incall/RellumoService.h"

void LiveCallServices::showIncomingCallBanner(const IncomingCall &call, CallHandler onAnswer, CallHandler onDecline,
                                              CallHandler onTimeout)
{
    // The one shared banner holds a single set of handlers, replaced before it is shown so that
    // they belong to this call.
    auto &banner = IncomingCallWindow::shared();
    banner.onAnswer = std::move(onAnswer);
    banner.onDecline = std::move(onDecline);
    banner.onTimeout = std::move(onTimeout);
    banner.show(call);
}

std::optional<IncomingCall> LiveCallServices::currentIncomingCall()
{
    return IncomingCallWindow::shared().pendingCall();
}

void LiveCallServices::dismissIncomingCallBanner()
{
    IncomingCallWindow::shared().dismissBanner();
}

void LiveCallServices::answerCall(const QString &room, AnswerCompletion done)
{
    // The error is reduced to its description, empty when there is none; done runs on the thread
    // the call service answers on.
    CallService::shared().answerCall(room, [done](std::optional<QString> token, std::optional<CallError> error) {
        done(token, error ? error->description : QString());
    });
}

void LiveCallServices::endCall(const QString &reason)
{
    CallService::shared().endCall(reason);
}

void LiveCallServices::showVideoCall(const QString &token, const QString &room, const QString &caller)
{
    // With no hook set nothing opens, which is why callers switch to the Calls tab first.
    if (const auto &open = CallService::shared().onShowVideoCall)
        open(token, room, caller);
}

void LiveCallServices::showAnswerFailure(const QString &room, const QString &caller, const QString &reason)
{
    if (const auto &show = CallService::shared().onShowCallFailure)
        show(room, caller, reason);
}

void LiveCallServices::endCallInProgress()
{
    CallService &service = CallService::shared();
    // Without a current call no "ended" is sent, but the outbox is settled either way.
    if (service.currentCall())
        service.endCall(QStringLiteral("ended"));
    // At quit: the call's records on their way get a short moment, and what became of each is
    // written down for the next run.
    CallOutbox::shared().settleAtQuit();
}

void LiveCallServices::showInCallPanel(const QString &caller)
{
    InCallAssistPanel::shared().show(caller);
}

void LiveCallServices::dismissInCallPanel()
{
    InCallAssistPanel::shared().dismissPanel();
}

bool LiveCallServices::isInCallFeedbackRunning()
{
    return RellumoService::shared().isRunning();
}

void LiveCallServices::startInCallFeedback()
{
    RellumoService &service = RellumoService::shared();
    // Clearing comes before starting, and would also wipe a running conversation, so callers check
    // isInCallFeedbackRunning first.
    service.clearConversation();
    service.start();
}
