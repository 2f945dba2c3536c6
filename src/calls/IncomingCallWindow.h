#pragma once

#include "calls/IncomingCall.h"
#include "core/Scheduler.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// The banner at the top centre of the screen that offers to answer or decline an incoming call.
// It also posts a desktop notification with the same two actions and gives up after 30 s.
class IncomingCallWindow {
public:
    static IncomingCallWindow &shared();
    static constexpr double timeoutSeconds = 30.0;

    void show(const IncomingCall &incoming);
    void dismissBanner();

    std::optional<IncomingCall> currentCall;
    std::function<void(const IncomingCall &)> onAnswer;
    std::function<void(const IncomingCall &)> onDecline;
    std::function<void(const IncomingCall &)> onTimeout;

    QWidget *banner() const { return m_banner; }

private:
    void finish(const std::function<void(const IncomingCall &)> &callback);

    QPointer<QWidget> m_banner;
    Timer m_timeout;
};
