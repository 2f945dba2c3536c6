/*
 * Posts notifications asynchronously and follows each through two states: its identifier waits in
 * m_pending until the server answers with a numeric id, then the request moves to m_shown under
 * that id. The server's signals carry only the numeric id, so clicks and closings are matched
 * through m_shown. A removal asked for before the id is known is noted in m_removeWhenShown and
 * carried out when the reply arrives.
 */
#include "platform/DBusUserNotifications.h"

#include "core/Dispatch.h"
#include "core/Logger.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kSource = QStringLiteral("Notifications");
} // namespace

DBusUserNotifications::DBusUserNotifications(QObject *parent)
    : QObject(parent)
{
}

void DBusUserNotifications::connectSignals()
{
    // The flag stays false while there is no bus, so the next add() or setNotificationCategories()
    // tries again.
    if (m_connected)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, "NotificationClosed", this, SLOT(onNotificationClosed(uint, uint)));
    m_connected = true;
}

void DBusUserNotifications::setNotificationCategories(const QList<Category> &categories)
{
    m_categories.clear();
    for (const Category &c : categories)
        m_categories.insert(c.identifier, c);
    connectSignals();
}

QStringList DBusUserNotifications::actionsFor(const QString &categoryIdentifier) const
{
    // The list is flat, key then label: a category with the one action "reply"/"Reply" gives the
    // click action's key, "Open", "reply", "Reply". An unknown category gets the click action
    // alone.
    QStringList actions{defaultActionIdentifier, QStringLiteral("Open")};
    const auto it = m_categories.constFind(categoryIdentifier);
    if (it == m_categories.constEnd())
        return actions;
    for (const Action &a : it->actions)
        actions << a.identifier << a.title;
    return actions;
}

void DBusUserNotifications::add(const Request &request, std::function<void(const QString &)> completion)
{
    auto finish = [completion](const QString &error) {
        // An empty error means success; the completion gets either outcome, but only failures are
        // logged.
        if (!error.isEmpty())
            Logger::shared().log(kSource, LogLevel::warning, "⚠️ Notification not shown: " + error);
        if (completion)
            Dispatch::main([completion, error] { completion(error); });
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        finish(QStringLiteral("no session bus"));
        return;
    }
    connectSignals();

    QVariantMap hints;
    hints.insert("desktop-entry", QStringLiteral("com.quovell.vesk"));
    if (!request.categoryIdentifier.isEmpty())
        hints.insert("x-quovell-category", request.categoryIdentifier);
    if (request.sound)
        hints.insert("sound-name", QStringLiteral("message-new-instant"));

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    call << QStringLiteral("Quovell") << uint(0) << QString() << request.title << escapeBody(request.body)
         << actionsFor(request.categoryIdentifier) << hints << int(-1);
    m_pending.insert(request.identifier);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request, finish](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        m_pending.remove(request.identifier);
        if (reply.isError()) {
            // A notification that was refused has nothing to withdraw, and a mark left behind
            // would close a later one posted under the same identifier.
            m_removeWhenShown.remove(request.identifier);
            finish(reply.error().name() + ": " + reply.error().message());
            return;
        }
        // remove() is true when the identifier was marked, so a notification withdrawn while
        // pending is closed as soon as its id is known and never enters m_shown. The completion
        // still reports success.
        if (m_removeWhenShown.remove(request.identifier)) {
            close(reply.value());
        } else {
            m_shown.insert(reply.value(), request);
        }
        finish(QString());
    });
}

void DBusUserNotifications::remove(const QString &identifier)
{
    for (auto it = m_shown.begin(); it != m_shown.end(); ++it) {
        if (it->identifier == identifier) {
            // The id is copied before the erase, which invalidates the iterator it is read from.
            const uint id = it.key();
            m_shown.erase(it);
            close(id);
            return;
        }
    }
    if (m_pending.contains(identifier))
        m_removeWhenShown.insert(identifier);
}

void DBusUserNotifications::close(uint id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
    call << id;
    QDBusConnection::sessionBus().asyncCall(call);
}

void DBusUserNotifications::onActionInvoked(uint id, const QString &actionKey)
{
    // Signals about other programs' notifications may arrive here too; an id not in m_shown is not
    // ours.
    const auto it = m_shown.constFind(id);
    if (it == m_shown.constEnd())
        return;
    Response response{actionKey, *it};
    if (onResponse)
        onResponse(response);
}

void DBusUserNotifications::onNotificationClosed(uint id, uint)
{
    m_shown.remove(id);
}
