/*
 * Builds one floating banner for an incoming call and runs it from slide-in to fade-out. The
 * constructor lays out the window once; show() then fills it in for a call and starts the pulse,
 * the notification, the repeated beep and the time limit. Answer, Decline and the timeout all meet
 * in finish(), which takes the banner down through dismissBanner() and then runs the matching
 * callback. A set m_timeoutTimer means the call can still be answered; it is null once the banner
 * is leaving, although currentCall stays set until the fade ends.
 */
#include "calls/IncomingCallWindow.h"

#include "core/GraphemeText.h"
#include "core/Logger.h"
#include "design/ElidingLabel.h"
#include "design/FocusMark.h"
#include "design/Geometry.h"
#include "design/RoundedMask.h"
#include "platform/Attention.h"
#include "platform/UserNotifications.h"
#include "platform/WindowSystem.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QVariantAnimation>

#include <utility>

namespace {

const QString kCalls = QStringLiteral("Calls");
constexpr int kAvatarSize = 44;
// Used by both the window mask and the container's style sheet, so that the two cut the corners
// alike.
constexpr int kCornerRadius = 18;
// Room between the texts and the Answer button.
constexpr int kTextButtonGap = 8;
// One way of the pulse, out or back; a full cycle takes twice as long, 2.4 s.
constexpr double kPulseSeconds = 1.2;
constexpr double kPulseScale = 1.4;
constexpr double kPulseOpacity = 0.15;

// Keeps the application's default family. The size is in pixels because the texts sit in frames of
// fixed pixel size.
QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

void styleButton(QPushButton *button, const QString &bgColor, const QRect &frame)
{
    button->setGeometry(frame);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Reached by Tab once the banner has the keyboard, never by a click (the banner does not take
    // the focus from what the user types in).
    button->setFocusPolicy(Qt::TabFocus);
    FocusMark::attach(button);
    button->setFont(systemFont(12, QFont::DemiBold));
    // arg() fills in both %1 markers, so a pressed button keeps its colour and only the padding
    // marks the press.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px; }"
                                         "QPushButton:pressed { background: %1; padding-top: 1px; }")
                              .arg(bgColor));
}

// The seconds since 1970 as the shortest decimal text that reads back as the same double, with a
// fraction always written.
QString epochText(const QDateTime &now)
{
    // For example, 1700000000250 ms becomes "1700000000.25", while 1700000000000 ms first becomes
    // "1700000000" and gets its ".0" below.
    const double seconds = double(now.toMSecsSinceEpoch()) / 1000.0;
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

IncomingCallWindow &IncomingCallWindow::shared()
{
    // Never deleted, so no widget is destroyed at exit after the application object has gone.
    static auto *window = new IncomingCallWindow;
    return *window;
}

// m_self holds a pointer to this object without owning it. Timer and click callbacks keep a
// weak_ptr to it, so their lock() fails once this object is destroyed.
IncomingCallWindow::IncomingCallWindow()
    : m_self(std::make_shared<IncomingCallWindow *>(this))
{
    // Together with WA_ShowWithoutActivating below, these flags let the banner appear on top while
    // the keyboard stays with the window the user is typing in.
    m_window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                        | Qt::WindowDoesNotAcceptFocus);
    m_window->setObjectName(QStringLiteral("IncomingCallWindow"));
    m_window->setWindowTitle(QStringLiteral("Incoming Call"));
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    m_window->setFixedSize(bannerWidth, bannerHeight);
    // The container's rounded corners, also where no compositor blends the translucent ones.
    RoundedMask::apply(m_window, kCornerRadius);
    setupUI();
}

// The timers do not belong to m_window and are ended separately; child widgets, animations and
// click connections go with the window.
IncomingCallWindow::~IncomingCallWindow()
{
    for (const Timer &t : {m_ringtoneTimer, m_timeoutTimer, m_fadeTimer}) {
        if (t)
            t->invalidate();
    }
    delete m_window;
}

void IncomingCallWindow::setupUI()
{
    const int h = bannerHeight;
    m_containerView = new QWidget(m_window);
    m_containerView->setObjectName(QStringLiteral("containerView"));
    m_containerView->setGeometry(0, 0, bannerWidth, bannerHeight);
    m_containerView->setAttribute(Qt::WA_StyledBackground);
    m_containerView->setStyleSheet(
        QStringLiteral("#containerView { background: rgba(31, 143, 255, 245); border-radius: %1px; }").arg(kCornerRadius));

    // Centred vertically: (82 - 44) / 2 leaves 19 above and below. The halo and the circle start
    // from this same frame.
    const QRect avatarFrame = flipFrame(14, (h - kAvatarSize) / 2.0, kAvatarSize, kAvatarSize, h);
    // Created before the circle, because later siblings are stacked on top: the halo must grow out
    // from behind the avatar.
    m_pulseView = new QWidget(m_containerView);
    m_pulseView->setObjectName(QStringLiteral("pulseView"));
    m_pulseView->setAttribute(Qt::WA_StyledBackground);
    m_pulseView->setGeometry(avatarFrame);

    auto *circle = new QWidget(m_containerView);
    circle->setObjectName(QStringLiteral("avatarCircle"));
    circle->setAttribute(Qt::WA_StyledBackground);
    circle->setGeometry(avatarFrame);
    circle->setStyleSheet(QStringLiteral("#avatarCircle { background: rgba(255, 255, 255, 64); border-radius: 22px; }"));
    m_avatarLabel = new QLabel(QStringLiteral("📞"), circle);
    // Plain text, since the label later shows a character of the caller's name, which must not be
    // read as markup.
    m_avatarLabel->setTextFormat(Qt::PlainText);
    m_avatarLabel->setGeometry(0, 0, kAvatarSize, kAvatarSize);
    m_avatarLabel->setAlignment(Qt::AlignCenter);
    m_avatarLabel->setFont(systemFont(22, QFont::Normal));
    m_avatarLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    m_callerLabel = new ElidingLabel(m_containerView);
    // The texts end before the Answer button, which starts at 228.
    const int textWidth = bannerWidth - 132 - 20 - kTextButtonGap - 68;
    // textWidth is 380 - 132 - 20 - 8 - 68 = 152, so the texts run from 68 to 220.
    m_callerLabel->setGeometry(flipFrame(68, 48, textWidth, 20, h));
    m_callerLabel->setFont(systemFont(15, QFont::Bold));
    m_callerLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    m_subtitleLabel = new QLabel(QStringLiteral("Incoming call…"), m_containerView);
    m_subtitleLabel->setTextFormat(Qt::PlainText);
    m_subtitleLabel->setGeometry(flipFrame(68, 28, textWidth, 18, h));
    m_subtitleLabel->setFont(systemFont(12, QFont::Medium));
    m_subtitleLabel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 204); background: transparent;"));

    // Answer spans 228 to 294 and Decline 302 to 368, which leaves 8 between them and 12 at the
    // right edge. A y of 25 centres the height of 32 in 82.
    const int buttonY = (h - 32) / 2;
    m_answerButton = new QPushButton(QStringLiteral("✓ Answer"), m_containerView);
    styleButton(m_answerButton, QStringLiteral("rgb(52, 199, 89)"),
        flipFrame(bannerWidth - 132 - 20, buttonY, 66, 32, h));
    m_declineButton = new QPushButton(QStringLiteral("✕ Decline"), m_containerView);
    styleButton(m_declineButton, QStringLiteral("rgb(255, 59, 48)"), flipFrame(bannerWidth - 66 - 12, buttonY, 66, 32, h));

    std::weak_ptr<IncomingCallWindow *> weak = m_self;
    QObject::connect(m_answerButton, &QPushButton::clicked, m_window, [weak] {
        if (auto self = weak.lock())
            (*self)->answerClicked();
    });
    QObject::connect(m_declineButton, &QPushButton::clicked, m_window, [weak] {
        if (auto self = weak.lock())
            (*self)->declineClicked();
    });

    // The halo: 1.0 → 1.4 times the avatar and 0.15 → 0 opacity, and back, without end.
    m_pulse = new QVariantAnimation(m_window);
    // The value runs 0 to 1 to 0 within one loop, so the jump from the loop's end to its start is
    // not visible.
    m_pulse->setStartValue(0.0);
    m_pulse->setKeyValueAt(0.5, 1.0);
    m_pulse->setEndValue(0.0);
    m_pulse->setDuration(int(kPulseSeconds * 2000));
    m_pulse->setLoopCount(-1);
    const QRect base = avatarFrame;
    QPointer<QWidget> halo = m_pulseView;
    QObject::connect(m_pulse, &QVariantAnimation::valueChanged, m_window, [halo, base](const QVariant &v) {
        if (!halo)
            return;
        // Eased here rather than on the animation, whose curve would act on the whole loop instead
        // of on each half.
        const double t = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(v.toDouble());
        const double scale = 1.0 + (kPulseScale - 1.0) * t;
        // Halfway out t is 0.5: the scale is 1.2, the side int(52.8) = 52 and the alpha
        // int(19.125) = 19. Fully out the side is 61 and the alpha 0.
        const int side = int(kAvatarSize * scale);
        const QPoint c = base.center();
        halo->setGeometry(c.x() - side / 2, c.y() - side / 2, side, side);
        const int alpha = int(255 * kPulseOpacity * (1.0 - t));
        halo->setStyleSheet(QStringLiteral("#pulseView { background: rgba(255, 255, 255, %1); border-radius: %2px; }")
                                .arg(alpha)
                                .arg(side / 2));
    });
    stopPulse();
}

QPoint IncomingCallWindow::topCenterOrigin(const QRect &available)
{
    // On an available area 1920 wide with its corner at (0, 25) this gives (770, 37).
    return QPoint(available.x() + available.width() / 2 - bannerWidth / 2, available.y() + 12);
}

QPoint IncomingCallWindow::slideStart(const QRect &available)
{
    // For the same area, 37 - 40 = -3 lies above the top at 25, so the slide starts at 25 and
    // covers 12 pixels.
    const QPoint origin = topCenterOrigin(available);
    return QPoint(origin.x(), std::max(available.top(), origin.y() - slideDistance));
}

void IncomingCallWindow::positionTopCenter()
{
    // Worked out anew for each show(), so a changed screen layout is picked up. Without a primary
    // screen the previous positions stay in use.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        m_origin = topCenterOrigin(screen->availableGeometry());
        m_slideStart = slideStart(screen->availableGeometry());
    }
}

void IncomingCallWindow::show(const IncomingCall &incoming)
{
    // Also true while an earlier banner is still fading. The replaced call gets none of the three
    // callbacks; its timers and its notification are dropped.
    if (currentCall)
        dismissBanner();
    // Raised after the dismissal above, so the fade-out that it scheduled carries the old number
    // and cannot hide the new banner.
    ++m_showGeneration;
    if (m_fadeTimer)
        m_fadeTimer->invalidate();
    currentCall = incoming;

    const QString &name = incoming.callerName;
    // "anna" gives "A"; a caller without a name gets the phone symbol.
    m_avatarLabel->setText(name.isEmpty() ? QStringLiteral("📞") : GraphemeText::prefix(name, 1).toUpper());
    m_callerLabel->setText(name);
    m_subtitleLabel->setText(QStringLiteral("Incoming call…"));

    positionTopCenter();
    // Position and opacity are set before the animations start, because neither animation has a
    // start value and each takes the property's current one.
    m_window->move(m_slideStart);
    m_window->setWindowOpacity(0.0);
    m_window->show();
    m_window->raise();
    WindowSystem::shared().showOnAllDesktops(m_window->winId());

    auto *slide = new QPropertyAnimation(m_window, "pos", m_window);
    slide->setDuration(int(slideInSeconds * 1000));
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setEndValue(m_origin);
    auto *fade = new QPropertyAnimation(m_window, "windowOpacity", m_window);
    fade->setDuration(int(slideInSeconds * 1000));
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setEndValue(1.0);
    // Starting these also stops a running animation of the same property, such as the fade-out of
    // a call just replaced.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    fade->start(QAbstractAnimation::DeleteWhenStopped);

    startPulse();
    // The first ring comes at once; the ringtone timer below adds the later ones.
    Attention::shared().beep();
    Attention::shared().requestAttention();
    sendSystemNotification(incoming);

    std::weak_ptr<IncomingCallWindow *> weak = m_self;
    if (m_timeoutTimer)
        m_timeoutTimer->invalidate();
    m_timeoutTimer = Scheduler::shared().after(timeoutSeconds, [weak] {
        if (auto self = weak.lock())
            (*self)->handleTimeout();
    });
    if (m_ringtoneTimer)
        m_ringtoneTimer->invalidate();
    m_ringtoneTimer = Scheduler::shared().every(ringInterval, [] { Attention::shared().beep(); });

    Logger::shared().log(kCalls, LogLevel::info, "📞 Incoming call banner shown: " + name);
}

void IncomingCallWindow::startPulse()
{
    // A pulse already running is left alone, so it does not jump back to its start.
    if (m_pulse && m_pulse->state() != QAbstractAnimation::Running)
        m_pulse->start();
}

// Returns the halo to its resting look. setupUI() relies on this too, for the look before the
// first call.
void IncomingCallWindow::stopPulse()
{
    if (!m_pulse)
        return;
    m_pulse->stop();
    m_pulse->setCurrentTime(0);
    // Written directly because rewinding reports no change if the value was already 0. The alpha
    // 38 is int(255 * 0.15), the same as the animation's first step.
    if (m_pulseView)
        m_pulseView->setStyleSheet(QStringLiteral("#pulseView { background: rgba(255, 255, 255, 38); border-radius: 22px; }"));
}

void IncomingCallWindow::dismissBanner()
{
    if (m_timeoutTimer)
        m_timeoutTimer->invalidate();
    if (m_ringtoneTimer)
        m_ringtoneTimer->invalidate();
    // Reset and not just invalidated: finish() takes a null m_timeoutTimer as the sign that this
    // call is already settled.
    m_timeoutTimer.reset();
    m_ringtoneTimer.reset();
    stopPulse();
    // The notification offers the same call: it goes with the banner.
    if (!m_notificationId.isEmpty())
        UserNotifications::shared().remove(std::exchange(m_notificationId, QString()));
    // With no call on the banner there is nothing to fade; the steps above do no harm when
    // repeated.
    if (!currentCall)
        return;

    auto *fade = new QPropertyAnimation(m_window, "windowOpacity", m_window);
    fade->setDuration(int(fadeOutSeconds * 1000));
    fade->setEndValue(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);

    // Remembered by value, so the callback can compare it with the number current when it runs.
    const quint64 generation = m_showGeneration;
    std::weak_ptr<IncomingCallWindow *> weak = m_self;
    if (m_fadeTimer)
        m_fadeTimer->invalidate();
    m_fadeTimer = Scheduler::shared().after(fadeOutSeconds, [weak, generation] {
        auto self = weak.lock();
        if (!self)
            return;
        IncomingCallWindow &w = **self;
        if (w.m_showGeneration != generation)
            return; // a newer call is on the banner
        w.m_window->hide();
        // Restored only after hide(), otherwise the faded banner would flash up once more.
        w.m_window->setWindowOpacity(1.0);
        w.currentCall.reset();
    });
}

// The one way out for click and timeout. Whichever comes first wins: its dismissBanner() clears
// m_timeoutTimer, and a second click during the 0.25 s fade returns at the check.
void IncomingCallWindow::finish(const QString &logPrefix, const std::function<void(const IncomingCall &)> &callback)
{
    // A banner already on its way out answers no more clicks.
    if (!currentCall || !m_timeoutTimer)
        return;
    // Copied, because the callback may call show(), which overwrites currentCall.
    const IncomingCall call = *currentCall;
    Logger::shared().log(kCalls, LogLevel::info, logPrefix + call.callerName);
    // Dismissed before the callback runs; the other way round, a new call shown by the callback
    // would be taken down at once.
    dismissBanner();
    if (callback)
        callback(call);
}

void IncomingCallWindow::answerClicked()
{
    finish(QStringLiteral("✅ Call answered from global banner: "), onAnswer);
}

void IncomingCallWindow::declineClicked()
{
    finish(QStringLiteral("❌ Call declined from global banner: "), onDecline);
}

void IncomingCallWindow::handleTimeout()
{
    finish(QStringLiteral("⏰ Call timed out: "), onTimeout);
}

void IncomingCallWindow::sendSystemNotification(const IncomingCall &call)
{
    UserNotifications::Request request;
    request.identifier = "incoming-call-" + epochText(Scheduler::shared().now());
    request.title = QStringLiteral("📞 Incoming Call");
    request.body = call.callerName + " is calling you";
    request.categoryIdentifier = QStringLiteral("INCOMING_CALL");
    // Carries all three fields of the call, so that whoever handles the notification can tell
    // which call it stands for.
    request.userInfo = {{"callerName", call.callerName}, {"roomName", call.roomName}, {"callerId", call.callerId}};
    // dismissBanner() clears this one when it withdraws the notification; m_lastNotificationId
    // keeps its value for notificationIdentifier().
    m_notificationId = request.identifier;
    m_lastNotificationId = request.identifier;
    // A failure is only logged: the banner goes on ringing without the notification.
    UserNotifications::shared().add(request, [](const QString &error) {
        if (!error.isEmpty())
            Logger::shared().log(kCalls, LogLevel::error, "Incoming call notification error: " + error);
    });
}
