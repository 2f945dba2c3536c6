#pragma once

#include "calls/IncomingCall.h"
#include "core/Scheduler.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

#include "design/ElidingLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QVariantAnimation>

// The floating banner at the top centre of the screen that offers to answer or decline an incoming
// call: it slides in, rings every 3 s, posts a desktop notification with the same two actions and
// gives up after 30 s. One window for the process, created on first use. Main thread only.
class IncomingCallWindow {
public:
    static constexpr int bannerWidth = 380;
    static constexpr int bannerHeight = 82;
    static constexpr double ringInterval = 3.0;
    static constexpr double timeoutSeconds = 30.0;
    static constexpr double fadeOutSeconds = 0.25;
    static constexpr double slideInSeconds = 0.35;
    static constexpr int slideDistance = 40;

    static IncomingCallWindow &shared();
    IncomingCallWindow();
    ~IncomingCallWindow();
    IncomingCallWindow(const IncomingCallWindow &) = delete;
    IncomingCallWindow &operator=(const IncomingCallWindow &) = delete;

    // Shows the banner for the call, replacing any call shown.
    void show(const IncomingCall &incoming);
    // Stops ringing and fades the banner out; currentCall is unset once the fade is over.
    void dismissBanner();

    void answerClicked();
    void declineClicked();
    void handleTimeout();

    // The banner's place on a screen whose available area is `available`: centred, 12 below the top.
    static QPoint topCenterOrigin(const QRect &available);
    // Where the slide down into that place starts: up to slideDistance higher, never above the
    // available area.
    static QPoint slideStart(const QRect &available);

    // The call shown, from show() until a dismissal completes.
    std::optional<IncomingCall> currentCall;
    // The call shown while it still waits for an answer (not once its banner is on the way out).
    std::optional<IncomingCall> pendingCall() const { return isRinging() ? currentCall : std::nullopt; }
    std::function<void(const IncomingCall &)> onAnswer;
    std::function<void(const IncomingCall &)> onDecline;
    std::function<void(const IncomingCall &)> onTimeout;

    QWidget *window() const { return m_window; }
    QLabel *avatarLabel() const { return m_avatarLabel; }
    ElidingLabel *callerLabel() const { return m_callerLabel; }
    QLabel *subtitleLabel() const { return m_subtitleLabel; }
    QPushButton *answerButton() const { return m_answerButton; }
    QPushButton *declineButton() const { return m_declineButton; }
    bool isRinging() const { return m_ringtoneTimer && m_ringtoneTimer->isValid(); }
    // The identifier of the last notification posted.
    QString notificationIdentifier() const { return m_lastNotificationId; }

private:
    void setupUI();
    void positionTopCenter();
    void startPulse();
    void stopPulse();
    void sendSystemNotification(const IncomingCall &call);
    void finish(const QString &logPrefix, const std::function<void(const IncomingCall &)> &callback);

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_containerView;
    QPointer<QLabel> m_avatarLabel;
    QPointer<ElidingLabel> m_callerLabel;
    QPointer<QLabel> m_subtitleLabel;
    QPointer<QPushButton> m_answerButton;
    QPointer<QPushButton> m_declineButton;
    QPointer<QWidget> m_pulseView;
    QPointer<QVariantAnimation> m_pulse;
    Timer m_ringtoneTimer;
    Timer m_timeoutTimer;
    Timer m_fadeTimer;
    quint64 m_showGeneration = 0;
    QString m_notificationId; // posted and not withdrawn yet
    QString m_lastNotificationId;
    QPoint m_origin;
    QPoint m_slideStart;
    std::shared_ptr<IncomingCallWindow *> m_self;
};
