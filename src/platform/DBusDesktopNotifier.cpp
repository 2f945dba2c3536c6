/*
 * Posts a notification as a one-way D-Bus call, so the result tells only whether the message could
 * be queued on the session bus, not whether anything was displayed.
 */
#include "platform/DBusDesktopNotifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

bool DBusDesktopNotifier::notify(const QString &title, const QString &body)
{
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    const QVariantMap hints{{"sound-name", QStringLiteral("message-new-instant")}};
    // The zero replaces no earlier notification, and -1 leaves the expiry to the server.
    call << QCoreApplication::applicationName() << uint(0) << QString() << title << escapeBody(body)
         << QStringList() << hints << int(-1);
    // No reply is awaited: a missing notification server must not hold the caller.
    return QDBusConnection::sessionBus().send(call);
}
