#include "calls/IncomingCallWindow.h"

#include "platform/UserNotifications.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

IncomingCallWindow &IncomingCallWindow::shared()
{
    static IncomingCallWindow window;
    return window;
}

void IncomingCallWindow::show(const IncomingCall &incoming)
{
    if (m_banner)
        dismissBanner();
    currentCall = incoming;

    m_banner = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_banner->setAttribute(Qt::WA_DeleteOnClose);
    m_banner->setWindowTitle(QStringLiteral("Incoming Call"));
    auto *layout = new QHBoxLayout(m_banner);
    auto *label = new QLabel("📞 " + incoming.callerName + " is calling you", m_banner);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label, 1);
    auto *answer = new QPushButton(QStringLiteral("Answer"), m_banner);
    auto *decline = new QPushButton(QStringLiteral("Decline"), m_banner);
    layout->addWidget(answer);
    layout->addWidget(decline);
    QObject::connect(answer, &QPushButton::clicked, m_banner, [this] { finish(onAnswer); });
    QObject::connect(decline, &QPushButton::clicked, m_banner, [this] { finish(onDecline); });
    m_banner->resize(420, 72);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        m_banner->move(area.center().x() - m_banner->width() / 2, area.top() + 20);
    }
    m_banner->show();

    UserNotifications::Request request;
    request.identifier = "incoming-" + incoming.roomName;
    request.title = QStringLiteral("📞 Incoming Call");
    request.body = incoming.callerName + " is calling you";
    request.categoryIdentifier = QStringLiteral("INCOMING_CALL");
    request.userInfo = {{"callerName", incoming.callerName}};
    UserNotifications::shared().add(request);

    if (m_timeout)
        m_timeout->invalidate();
    m_timeout = Scheduler::shared().after(timeoutSeconds, [this] { finish(onTimeout); });
}

void IncomingCallWindow::finish(const std::function<void(const IncomingCall &)> &callback)
{
    const std::optional<IncomingCall> call = currentCall;
    dismissBanner();
    if (call && callback)
        callback(*call);
}

void IncomingCallWindow::dismissBanner()
{
    if (m_timeout)
        m_timeout->invalidate();
    currentCall.reset();
    if (m_banner)
        m_banner->close();
}
