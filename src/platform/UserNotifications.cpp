/*
 * Hands out the notification service in use, the override or else a desktop one built on first
 * need, and escapes message bodies.
 */
#include "platform/UserNotifications.h"

#include "platform/DBusUserNotifications.h"

namespace {
UserNotifications *g_override = nullptr;
}

UserNotifications &UserNotifications::shared()
{
    if (g_override)
        return *g_override;
    static DBusUserNotifications desktop;
    return desktop;
}

void UserNotifications::setShared(UserNotifications *instance)
{
    g_override = instance;
}

QString UserNotifications::escapeBody(const QString &body)
{
    QString out;
    out.reserve(body.size());
    // One pass over the input, so the ampersand of an entity just written is not escaped again.
    for (const QChar c : body) {
        if (c == '&')
            out += QStringLiteral("&amp;");
        else if (c == '<')
            out += QStringLiteral("&lt;");
        else if (c == '>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}
