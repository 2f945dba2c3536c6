#pragma once

#include "app/CallServices.h"

// Calls in the running application: forwards to the incoming-call window, the call service, the
// in-call panel and the in-call feedback service.
class LiveCallServices : public CallServices {
public:
    void showIncomingCallBanner(const IncomingCall &call, CallHandler onAnswer, CallHandler onDecline,
                                CallHandler onTimeout) override;
    std::optional<IncomingCall> currentIncomingCall() override;
    void dismissIncomingCallBanner() override;
    void answerCall(const QString &room, AnswerCompletion done) override;
    void endCall(const QString &reason) override;
    void showVideoCall(const QString &token, const QString &room, const QString &caller) override;
    void showAnswerFailure(const QString &room, const QString &caller, const QString &reason) override;
    void endCallInProgress() override;
    void showInCallPanel(const QString &caller) override;
    void dismissInCallPanel() override;
    bool isInCallFeedbackRunning() override;
    void startInCallFeedback() override;
};
