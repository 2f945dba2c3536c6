/*
 * Stands in for the call screens and the answering service: each operation turns into one line of
 * text for the log callback, and what a test wants answered is read from public fields. A test
 * sets those fields first, runs the code under test, then calls the stored banner handlers itself
 * to play the user's answer, decline or timeout.
 */
#pragma once

#include "app/CallServices.h"

// Call services that record each operation through `log` and keep the banner's handlers; the
// answer to a call is `answerToken` (nullopt: the answer fails with `answerError`).
class FakeCallServices : public CallServices {
public:
    explicit FakeCallServices(std::function<void(const QString &)> log = {}) : m_log(std::move(log)) {}

    std::optional<QString> answerToken = QStringLiteral("video-token");
    QString answerError;
    std::optional<IncomingCall> incomingCall;
    bool feedbackRunning = false;

    std::optional<IncomingCall> bannerCall;
    CallHandler onAnswer, onDecline, onTimeout;

    void showIncomingCallBanner(const IncomingCall &call, CallHandler answer, CallHandler decline,
                                CallHandler timeout) override
    {
        // Logged before the fields change, so a log callback that looks at bannerCall still sees
        // the previous banner.
        log("banner:" + call.callerName);
        bannerCall = call;
        onAnswer = std::move(answer);
        onDecline = std::move(decline);
        onTimeout = std::move(timeout);
    }
    // Answers from the field the test sets; showing a banner fills bannerCall and leaves this one
    // alone.
    std::optional<IncomingCall> currentIncomingCall() override { return incomingCall; }
    void dismissIncomingCallBanner() override { log("dismissBanner"); }
    void answerCall(const QString &room, AnswerCompletion done) override
    {
        log("answerCall:" + room);
        // Completes before answerCall() returns, so a caller's completion runs inside its own
        // call.
        done(answerToken, answerError);
    }
    void endCall(const QString &reason) override { log("endCall:" + reason); }
    void showVideoCall(const QString &token, const QString &room, const QString &caller) override
    {
        log("video:" + token + "|" + room + "|" + caller);
    }
    void showAnswerFailure(const QString &room, const QString &caller, const QString &reason) override
    {
        log("answerFailure:" + room + "|" + caller + "|" + reason);
    }
    void endCallInProgress() override { log("endCallInProgress"); }
    void showInCallPanel(const QString &caller) override { log("panel:" + caller); }
    void dismissInCallPanel() override { log("dismissPanel"); }
    bool isInCallFeedbackRunning() override { return feedbackRunning; }
    // Only logged: isInCallFeedbackRunning() keeps answering feedbackRunning, which the test sets.
    void startInCallFeedback() override { log("startFeedback"); }

private:
    void log(const QString &call)
    {
        if (m_log)
            m_log(call);
    }
    std::function<void(const QString &)> m_log;
};
