#pragma once

#include "calls/IncomingCall.h"

#include <QString>

#include <functional>
#include <optional>

// What the application delegate asks of calls: the incoming-call banner, answering and ending a
// call, the video call, and the in-call panel with its feedback service.
class CallServices {
public:
    using CallHandler = std::function<void(const IncomingCall &)>;
    using AnswerCompletion = std::function<void(std::optional<QString> token, QString error)>;

    virtual ~CallServices() = default;

    virtual void showIncomingCallBanner(const IncomingCall &call, CallHandler onAnswer, CallHandler onDecline,
                                        CallHandler onTimeout) = 0;
    // The incoming call still ringing; nullopt once it was answered, declined or timed out.
    virtual std::optional<IncomingCall> currentIncomingCall() = 0;
    virtual void dismissIncomingCallBanner() = 0;
    // done (any thread) with the video token, or nullopt and the error.
    virtual void answerCall(const QString &room, AnswerCompletion done) = 0;
    virtual void endCall(const QString &reason) = 0;
    virtual void showVideoCall(const QString &token, const QString &room, const QString &caller) = 0;
    // Shows where the call would have run (Home) that answering it failed, and why.
    virtual void showAnswerFailure(const QString &room, const QString &caller, const QString &reason) = 0;
    // At quit: ends the call in progress as its end button does, so the other side is not left in
    // the room, and gives the call records on their way a short, bounded moment to be answered.
    virtual void endCallInProgress() = 0;
    virtual void showInCallPanel(const QString &caller) = 0;
    virtual void dismissInCallPanel() = 0;
    virtual bool isInCallFeedbackRunning() = 0;
    // Starts the feedback loop on the call's conversation alone: whatever an earlier conversation
    // left in it (the Rellumo tab's words, documents, pins) is emptied first.
    virtual void startInCallFeedback() = 0;
};
