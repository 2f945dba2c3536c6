/*
 * Runs the notification client over the session bus, first with no server and then against a fake
 * one that owns the org.freedesktop.Notifications name on its own named connection. A request
 * added by a test travels to the fake's Notify slot, which records it and returns an id, and the
 * completion callback tells the test that the outcome is known. Choices travel the other way, from
 * invoke() as a bus signal to onResponse. Replies and signals arrive asynchronously, so the tests
 * wait on conditions before checking. The failure test needs the name to be unowned, which is why
 * the other tests give it up at their end.
 */
#include "core/Logger.h"
#include "platform/DBusUserNotifications.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

namespace {

// A notification server on its own bus connection, recording what it was asked to show.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotificationServer(QDBusConnection bus) : m_bus(bus) {}

    struct Shown {
        QString summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Shown> shown;

    // Takes any id, including one Notify never returned, so a test can also play a choice made on
    // another program's notification.
    void invoke(uint id, const QString &key)
    {
        QDBusMessage sig = QDBusMessage::createSignal("/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "ActionInvoked");
        sig << id << key;
        m_bus.send(sig);
    }

public slots:
    // The parameter types make up the D-Bus signature by which QtDBus finds this slot, so the
    // unnamed ones must stay although nothing reads them.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
        const QStringList &actions, const QVariantMap &hints, int)
    {
        shown.append({summary, body, actions, hints});
        // The id is the count after appending: the first notification gets 1, the next 2. It is
        // never 0, which the protocol does not allow as an id.
        return uint(shown.size());
    }
    QStringList GetCapabilities() { return {"actions", "body"}; }
    void CloseNotification(uint id) { closed.append(id); }

public:
    QList<uint> closed;

private:
    // The same connection that registers the service name, so signals come from the name's owner.
    QDBusConnection m_bus;
};

bool logged(const QString &text)
{
    for (const LogEntry &e : Logger::shared().getEntries())
        if (e.message.contains(text))
            return true;
    return false;
}

} // namespace

TEST(DBusUserNotifications, WithoutAServerTheFailureIsLoggedAndReported)
{
    DBusUserNotifications notifications;
    QString error;
    bool done = false;
    notifications.add({"n1", "📞 Incoming Call", "Ann is calling you", "INCOMING_CALL", {}}, [&](const QString &e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(logged("⚠️ Notification not shown: "));
}

TEST(DBusUserNotifications, ShowsEscapedBodyWithCategoryActionsAndRoutesTheChosenAction)
{
    QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notification-server");
    ASSERT_TRUE(serverBus.isConnected());
    FakeNotificationServer server(serverBus);
    // The object is registered before the name is claimed, so whoever sees the name appear already
    // finds something answering at the path.
    ASSERT_TRUE(serverBus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService("org.freedesktop.Notifications"));

    DBusUserNotifications notifications;
    notifications.setNotificationCategories({
        {"INCOMING_CALL", {{"ANSWER_CALL", "Answer", UserNotifications::ActionOption::foreground},
                              {"DECLINE_CALL", "Decline", UserNotifications::ActionOption::destructive}}},
        {"POST_CALL_SUMMARY", {{"VIEW_SUMMARY", "View Summary", UserNotifications::ActionOption::foreground}}},
    });
    QList<UserNotifications::Response> responses;
    notifications.onResponse = [&](const UserNotifications::Response &r) { responses.append(r); };

    bool done = false;
    QString error = "unset";
    notifications.add({"n2", "📞 Incoming Call", "<b>Tom & Jerry</b> is calling you", "INCOMING_CALL",
                          {{"callerName", "Tom & Jerry"}}},
        [&](const QString &e) {
            error = e;
            done = true;
        });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(server.shown.size(), 1);
    EXPECT_EQ(server.shown[0].summary, "📞 Incoming Call");
    EXPECT_EQ(server.shown[0].body, "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; is calling you");
    // A flat list of key and label pairs: the default action comes first, then the category's two
    // in the order they were declared, six strings in all.
    EXPECT_EQ(server.shown[0].actions,
        (QStringList{"default", "Open", "ANSWER_CALL", "Answer", "DECLINE_CALL", "Decline"}));
    EXPECT_EQ(server.shown[0].hints.value("x-quovell-category").toString(), "INCOMING_CALL");

    // Id 1 is what Notify returned for n2, the first notification shown.
    server.invoke(1, "ANSWER_CALL");
    server.invoke(77, "ANSWER_CALL"); // not ours: ignored
    ASSERT_TRUE(waitUntil([&] { return !responses.isEmpty(); }));
    // The wait above ends at the first response. Draining lets a second one, wrongly raised for id
    // 77, arrive before the count is checked.
    drainMainQueue();
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses[0].actionIdentifier, "ANSWER_CALL");
    EXPECT_EQ(responses[0].request.userInfo.value("callerName").toString(), "Tom & Jerry");

    // Withdrawn: the server is asked to close it, by its id; an unknown identifier asks nothing.
    notifications.remove("n2");
    notifications.remove("never-posted");
    ASSERT_TRUE(waitUntil([&] { return !server.closed.isEmpty(); }));
    // Only n2's id is here; the list holds no entry for the identifier that was never posted.
    EXPECT_EQ(server.closed, QList<uint>{1});
    // Withdrawn before the server answered: closed as soon as its id is known.
    notifications.add({"n3", "📞 Incoming Call", "Bo is calling you", "INCOMING_CALL", {}});
    // Called with no wait after add, so the client cannot have handled the reply carrying the id
    // yet.
    notifications.remove("n3");
    ASSERT_TRUE(waitUntil([&] { return server.closed.size() == 2; }));
    EXPECT_EQ(server.closed.last(), 2u);
    // A later notification reaches the server after anything sent before it.
    done = false;
    notifications.add({"n4", "Later", "After the withdrawals", "POST_CALL_SUMMARY", {}}, [&](const QString &) {
        done = true;
    });
    // Three shown are n2, n3 and n4. Once n4 has arrived, a stray close sent earlier would have
    // arrived too, so a count still at 2 proves there was none.
    ASSERT_TRUE(waitUntil([&] { return done && server.shown.size() == 3; }));
    EXPECT_EQ(server.closed.size(), 2);

    serverBus.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("fake-notification-server");
}

TEST(DBusUserNotifications, TheSoundFlagAsksForTheDesktopsMessageSound)
{
    QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notification-sound");
    ASSERT_TRUE(serverBus.isConnected());
    FakeNotificationServer server(serverBus);
    ASSERT_TRUE(serverBus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService("org.freedesktop.Notifications"));

    DBusUserNotifications notifications;
    int done = 0;
    // Both requests here have an empty identifier and an empty category, yet each must be shown
    // and completed on its own.
    UserNotifications::Request loud{QString(), "Standup", "in 5 minutes", QString(), {}};
    loud.sound = true;
    notifications.add(loud, [&](const QString &) { ++done; });
    notifications.add({QString(), "Quovell", "quiet", QString(), {}}, [&](const QString &) { ++done; });
    ASSERT_TRUE(waitUntil([&] { return done == 2; }));
    ASSERT_EQ(server.shown.size(), 2);
    EXPECT_EQ(server.shown[0].hints.value("sound-name").toString(), "message-new-instant");
    // The quiet request leaves the sound flag untouched, so this also pins its default to off.
    EXPECT_FALSE(server.shown[1].hints.contains("sound-name"));
    EXPECT_FALSE(server.shown[1].hints.contains("x-quovell-category"));

    serverBus.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("fake-notification-sound");
}

#include "DBusUserNotificationsX11Test.moc"
