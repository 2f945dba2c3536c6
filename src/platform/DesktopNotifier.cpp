/*
 * Chooses between an installed notifier and the D-Bus one, and escapes body text for both senders.
 */
#include "platform/DesktopNotifier.h"

#include "platform/DBusDesktopNotifier.h"

#include <atomic>

namespace {
std::atomic<DesktopNotifier *> g_override{nullptr};
}

QString DesktopNotifier::escapeBody(const QString &body)
{
    QString out = body;
    // Ampersands go first, or the entities added below would be escaped again.
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    return out;
}

DesktopNotifier &DesktopNotifier::shared()
{
    static DBusDesktopNotifier desktop;
    DesktopNotifier *n = g_override.load();
    return n ? *n : desktop;
}

void DesktopNotifier::setShared(DesktopNotifier *notifier)
{
    g_override.store(notifier);
}
